// A 16-bit picture in memory with its bitmap information header; image/BmpWriter.h stores one.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct BitmapInfoHeader {  // 40 bytes, the BMP information header
  std::uint32_t size;
  std::int32_t width;
  std::int32_t height;
  std::uint16_t planes;
  std::uint16_t bitCount;
  std::uint32_t compression;
  std::uint32_t sizeImage;
  std::int32_t xPelsPerMeter;
  std::int32_t yPelsPerMeter;
  std::uint32_t clrUsed;
  std::uint32_t clrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BitmapInfoHeader) == 40);

struct ImageBuffer {
  BitmapInfoHeader header;
  std::uint8_t* storage;  // owned memory, or none
  std::uint8_t* pixels;   // first pixel: 32-byte aligned inside storage, or borrowed
  bool external;          // pixels are borrowed: never freed or replaced
};

namespace image {

void init(ImageBuffer& image);
// Without the memory for the new size, the image is left with none (pixels null, size 0).
void resize(ImageBuffer& image, int width, int height);
void release(ImageBuffer& image);
void flipVertical(ImageBuffer& image);

// Where every image's storage comes from: memory of new[], or null when there is none to be had.
// A test puts one in place that runs out; nullptr puts the default (a new[] that does not throw)
// back.
using StorageAllocation = std::uint8_t* (*)(std::size_t bytes);
void setStorageAllocation(StorageAllocation allocate);

}  // namespace image
