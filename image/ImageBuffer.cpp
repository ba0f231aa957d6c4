/*
 * Creates, resizes, frees and flips the memory of a 16-bit picture. An image must pass through
 * init first, because resize and release read its fields to decide what to free. After that,
 * sizeImage records the bytes usable from pixels, and resize allocates only when that number
 * changes or the pixels are borrowed.
 */
#include "image/ImageBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr std::int32_t PixelsPerMetre = 3780;  // 96 dots per inch

// Moves forward by 0 to 31 bytes: an address ending in 5 modulo 32 gains 27, and the outer mask
// turns 32 into 0 for an aligned one.
std::uint8_t* AlignTo32(std::uint8_t* p) {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  return p + ((32 - (address & 31)) & 31);
}

std::size_t RowBytesOf(const ImageBuffer& image) {
  return static_cast<std::size_t>(image.header.width) * 2;
}

std::uint8_t* NewStorage(std::size_t bytes) { return new (std::nothrow) std::uint8_t[bytes]; }

std::atomic<image::StorageAllocation> Allocate{NewStorage};

}  // namespace

namespace image {

void init(ImageBuffer& image) {
  image.header = BitmapInfoHeader{40, 0, 0, 1, 16, 0, 0, PixelsPerMetre, PixelsPerMetre, 0, 0};
  image.storage = nullptr;
  image.pixels = nullptr;
  image.external = false;
}

void resize(ImageBuffer& image, int width, int height) {
  const std::size_t pixels = static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0);
  const std::size_t bytes = pixels * 2;
  // Only the byte count matters: going from 640x480 to 480x640 keeps the memory and its old
  // contents.
  if (image.header.sizeImage != bytes || image.external) {
    if (!image.external) delete[] image.storage;
    image.storage = nullptr;
    image.pixels = nullptr;
    // The 62 bytes beyond the pixels leave room for the alignment step of at most 31.
    if (bytes > 0) image.storage = Allocate.load()(2 * (pixels + 31));
    if (image.storage) image.pixels = AlignTo32(image.storage);
    image.header.sizeImage = image.storage ? static_cast<std::uint32_t>(bytes) : 0;
  }
  image.external = false;
  const bool none = bytes > 0 && !image.storage;
  image.header.width = none ? 0 : width;
  image.header.height = none ? 0 : height;
}

void setStorageAllocation(StorageAllocation allocate) { Allocate = allocate ? allocate : NewStorage; }

// The zeroed size makes the next resize to a non-empty picture allocate again; a second release
// deletes null, which does nothing.
void release(ImageBuffer& image) {
  if (!image.external) delete[] image.storage;
  image.storage = nullptr;
  image.pixels = nullptr;
  image.header.sizeImage = 0;
}

void flipVertical(ImageBuffer& image) {
  const int height = image.header.height;
  if (height < 2 || !image.pixels) return;
  const std::size_t rowBytes = RowBytesOf(image);
  constexpr std::size_t Chunk = 1024;
  std::uint8_t swap[Chunk];
  // With an odd height the middle row stays where it is.
  for (int i = 0; i < height / 2; ++i) {
    std::uint8_t* top = image.pixels + static_cast<std::size_t>(i) * rowBytes;
    std::uint8_t* bottom = image.pixels + static_cast<std::size_t>(height - 1 - i) * rowBytes;
    for (std::size_t done = 0; done < rowBytes; done += Chunk) {
      // A row of 1280 bytes goes in pieces of 1024 and 256.
      const std::size_t n = std::min(Chunk, rowBytes - done);
      std::memcpy(swap, top + done, n);
      std::memcpy(top + done, bottom + done, n);
      std::memcpy(bottom + done, swap, n);
    }
  }
}

}  // namespace image
