#include "image/ImageBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "image/BmpRow.h"
#include "platform/Files.h"

namespace {

constexpr std::int32_t PixelsPerMetre = 3780;  // 96 dots per inch
constexpr std::uint32_t BmpHeaderBytes = 14 + 40;

std::uint8_t* AlignTo32(std::uint8_t* p) {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  return p + ((32 - (address & 31)) & 31);
}

std::size_t RowBytesOf(const ImageBuffer& image) {
  return static_cast<std::size_t>(image.header.width) * 2;
}

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

// "BM", file size, reserved, pixel offset and the 40-byte information header for 24 bits.
void FillBmpHeader(const ImageBuffer& image, std::uint32_t rowBytes, std::uint8_t* out) {
  const std::uint32_t height = static_cast<std::uint32_t>(std::max(image.header.height, 0));
  const std::uint32_t imageBytes = rowBytes * height;
  out[0] = 'B';
  out[1] = 'M';
  Put32(out + 2, BmpHeaderBytes + imageBytes);     // bfSize
  Put32(out + 6, 0);                               // bfReserved1, bfReserved2
  Put32(out + 10, BmpHeaderBytes);                 // bfOffBits
  std::uint8_t* info = out + 14;
  Put32(info + 0, 40);                             // biSize
  Put32(info + 4, static_cast<std::uint32_t>(image.header.width));   // biWidth
  Put32(info + 8, height);                         // biHeight (bottom-up)
  Put16(info + 12, 1);                             // biPlanes
  Put16(info + 14, 24);                            // biBitCount
  Put32(info + 16, image.header.compression);      // biCompression
  Put32(info + 20, imageBytes);                    // biSizeImage
  Put32(info + 24, static_cast<std::uint32_t>(image.header.xPelsPerMeter));  // biXPelsPerMeter
  Put32(info + 28, static_cast<std::uint32_t>(image.header.yPelsPerMeter));  // biYPelsPerMeter
  Put32(info + 32, image.header.clrUsed);          // biClrUsed
  Put32(info + 36, image.header.clrImportant);     // biClrImportant
}

bool WriteAll(WFILE* file, const void* data, std::size_t bytes) {
  return fwrite(data, 1, bytes, file) == bytes;
}

}  // namespace

void init(ImageBuffer& image) {
  image.header = BitmapInfoHeader{40, 0, 0, 1, 16, 0, 0, PixelsPerMetre, PixelsPerMetre, 0, 0};
  image.storage = nullptr;
  image.pixels = nullptr;
  image.external = false;
}

void resize(ImageBuffer& image, int width, int height) {
  const std::size_t pixels = static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0);
  const std::size_t bytes = pixels * 2;
  if (image.header.sizeImage != bytes || image.external) {
    if (!image.external) delete[] image.storage;
    image.storage = nullptr;
    image.pixels = nullptr;
    if (bytes > 0) {
      image.storage = new std::uint8_t[2 * (pixels + 31)];
      image.pixels = AlignTo32(image.storage);
    }
    image.header.sizeImage = static_cast<std::uint32_t>(bytes);
  }
  image.external = false;
  image.header.width = width;
  image.header.height = height;
}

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
  for (int i = 0; i < height / 2; ++i) {
    std::uint8_t* top = image.pixels + static_cast<std::size_t>(i) * rowBytes;
    std::uint8_t* bottom = image.pixels + static_cast<std::size_t>(height - 1 - i) * rowBytes;
    for (std::size_t done = 0; done < rowBytes; done += Chunk) {
      const std::size_t n = std::min(Chunk, rowBytes - done);
      std::memcpy(swap, top + done, n);
      std::memcpy(top + done, bottom + done, n);
      std::memcpy(bottom + done, swap, n);
    }
  }
}

bool writeBmp(const ImageBuffer& image, const WCHAR* path) {
  WFILE* file = _wfopen(path, u"w+b");
  if (!file) return false;
  const bool written = writeBmp(image, file);
  return fclose(file) == 0 && written;
}

bool writeBmp(const ImageBuffer& image, WFILE* file) {
  const int width = std::max(image.header.width, 0);
  const int height = std::max(image.header.height, 0);
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};

  // Whole rows are converted into a block of about 64 KB and written with one call: row-sized
  // writes would each pass the stream's small buffer and cost a system call apiece.
  constexpr std::size_t BlockBytes = 64 * 1024;
  const int rowsPerBlock = static_cast<int>(std::max<std::size_t>(1, BlockBytes / std::max<std::size_t>(rowBytes, 1)));
  const std::size_t blockBytes = rowBytes * std::min(rowsPerBlock, std::max(height, 1));
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[std::max<std::size_t>(blockBytes, 1)]);

  std::uint8_t header[BmpHeaderBytes];
  FillBmpHeader(image, static_cast<std::uint32_t>(rowBytes), header);
  bool ok = WriteAll(file, header, sizeof header);
  const BmpRowConverter convert = FastestBmpRowConverter();
  const std::size_t colourBytes = static_cast<std::size_t>(width / 2) * 6;
  for (int y = 0; ok && y < height; y += rowsPerBlock) {
    const int rows = std::min(rowsPerBlock, height - y);
    for (int r = 0; r < rows; ++r) {
      std::uint8_t* row = block.get() + static_cast<std::size_t>(r) * rowBytes;
      convert(image.pixels + static_cast<std::size_t>(y + r) * RowBytesOf(image), width, row);
      std::memset(row + colourBytes, 0, rowBytes - colourBytes);
    }
    ok = WriteAll(file, block.get(), rowBytes * rows);
  }
  return ok;
}
