// Saves the ScreenBuffer's landscape picture as a binary PPM (P6, 320 by 240, 8 bits a
// channel) for screenshots and for looking at test output.
#pragma once

#include <filesystem>

#include "image/ImageBuffer.h"

bool WriteScreenPpm(const ImageBuffer& screen, const std::filesystem::path& path);
