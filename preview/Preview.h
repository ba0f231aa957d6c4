// Camera frames to the RGB565 ScreenBuffer: colour conversion, decimation and the quarter turn.
#pragma once

#include <cstdint>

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
// Fills the ScreenBuffer from a 1280x960, 640x480 or 320x240 frame; any other size changes nothing.
// A 320x240 frame is overwritten with its RGB565 picture on the way.
void RenderPreview(std::uint8_t* frame, int width, int height);
void RotateIntoScreen(const std::uint16_t* picture);

// The instruction sets the converters can run on. Every path gives the same bits as Scalar,
// which is the definition; the fastest one this processor has is used unless one is forced.
enum class PreviewPath { Scalar, Sse2, Avx2, Avx512, Neon };
bool PreviewPathSupported(PreviewPath path);
PreviewPath BestPreviewPath();
PreviewPath CurrentPreviewPath();
// For tests and benchmarks; false (and nothing changed) when this processor lacks the path.
bool UsePreviewPath(PreviewPath path);
const char* PreviewPathName(PreviewPath path);
