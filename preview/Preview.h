// Camera frames to the RGB565 screen: colour conversion, decimation and the quarter turn.
#pragma once

#include <cstdint>

#include "image/ImageBuffer.h"
#include "platform/KernelDispatch.h"

std::uint16_t YuvToRgb565(std::uint8_t y, std::uint8_t u, std::uint8_t v);
// Converts whole pixel pairs; with an odd width the last pixel of each row is left as it was.
// dst may equal src when the strides are equal.
void ConvertYuvToRgb565(const std::uint8_t* src, int srcStride, std::uint16_t* dst, int dstStride,
                        int width, int height);
// Keeps every factor-th pixel of every factor-th row (any factor from 1 up) and writes the
// width/factor by height/factor result turned a quarter turn: output pixel (x, y) goes to
// destination pixel (W - 1 - x) * (dstStride / 2) + y. dst must not overlap src.
void ConvertYuvToRgb565Scaled(const std::uint8_t* src, int srcStride, std::uint16_t* dst,
                              int dstStride, int width, int height, int factor);
// Fills screen, the 240 by 320 screen buffer, with the landscape picture of a 1280x960, 640x480
// or 320x240 frame; any other frame size, or a screen of another size or without pixels, changes
// nothing. A 320x240 frame is overwritten with its RGB565 picture on the way.
void RenderPreview(std::uint8_t* frame, int width, int height, ImageBuffer& screen);
// Copies a picture of screen.width rows of screen.height pixels into screen, turned.
void RotateIntoScreen(const std::uint16_t* picture, ImageBuffer& screen);

// The converters' kernel sets ("avx512", "avx2", "sse2", "neon", "scalar"), chosen through the
// hooks of platform/KernelDispatch.h.
struct PreviewKernels;
extern simd::Dispatch<PreviewKernels> PreviewDispatch;
