// Saves the ScreenBuffer's landscape picture (320 by 240, turned back from the buffer's
// portrait layout) as an image file, for screenshots and for looking at test output.
#pragma once

#include <filesystem>

#include "image/ImageBuffer.h"

// Binary PPM (P6), 8 bits a channel.
bool WriteScreenPpm(const ImageBuffer& screen, const std::filesystem::path& path);
// PNG, 8-bit RGB, each pixel repeated scale times across and down (uncompressed data).
bool WriteScreenPng(const ImageBuffer& screen, const std::filesystem::path& path, int scale = 1);
