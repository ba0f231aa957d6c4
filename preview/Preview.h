// Camera frames to the RGB565 ScreenBuffer: colour conversion, decimation and the quarter turn.
#pragma once

#include <cstdint>

std::uint16_t YuvToRgb565(std::uint8_t y, std::uint8_t u, std::uint8_t v);
void ConvertYuvToRgb565(const std::uint8_t* src, int srcStride, std::uint16_t* dst, int dstStride,
                        int width, int height);
void ConvertYuvToRgb565Scaled(const std::uint8_t* src, int srcStride, std::uint16_t* dst,
                              int dstStride, int width, int height, int factor);
// Fills the ScreenBuffer from a 1280x960, 640x480 or 320x240 frame; any other size changes nothing.
// A 320x240 frame is overwritten with its RGB565 picture on the way.
void RenderPreview(std::uint8_t* frame, int width, int height);
void RotateIntoScreen(const std::uint16_t* picture);
