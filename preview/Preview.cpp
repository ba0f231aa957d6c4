#include "preview/Preview.h"

std::uint16_t YuvToRgb565(std::uint8_t, std::uint8_t, std::uint8_t) { return 0; }
void ConvertYuvToRgb565(const std::uint8_t*, int, std::uint16_t*, int, int, int) {}
void ConvertYuvToRgb565Scaled(const std::uint8_t*, int, std::uint16_t*, int, int, int, int) {}
void RenderPreview(std::uint8_t*, int, int) {}
void RotateIntoScreen(const std::uint16_t*) {}
