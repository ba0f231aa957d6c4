#include "image/BmpWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "image/BmpRow.h"
#include "platform/Files.h"

namespace {

constexpr std::uint32_t BmpHeaderBytes = 14 + 40;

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

// Asks for the next source row while this one is converted: rows are taken bottom-up, which the
// processor's own prefetch does not follow from one row to the next.
void Prefetch(const std::uint8_t* row, std::size_t bytes) {
  for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(row + at, 0, 3);
}

bool WriteAll(WFILE* file, const void* data, std::size_t bytes) {
  return fwrite(data, 1, bytes, file) == bytes;
}

// Rows are converted into blocks of whole rows, the header at the start of the first, each
// handed to the stream with one call. A block larger than the stream's 64 KB buffer goes straight
// to the system instead of being copied into it. Each call to the system costs more than the
// cache misses of a block larger than the processor's second-level cache, so the blocks are as few
// as 2 MB allows, the rows shared out evenly between them.
bool WriteRows(const ImageBuffer& image, bool topDown, WFILE* file) {
  const int width = std::max(image.header.width, 0);
  const int height = std::max(image.header.height, 0);
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  constexpr std::size_t BlockBytes = 2 * 1024 * 1024;
  const std::size_t rowsPerFullBlock = std::max<std::size_t>(1, BlockBytes / std::max<std::size_t>(rowBytes, 1));
  const std::size_t blocks = std::max<std::size_t>(1, (height + rowsPerFullBlock - 1) / rowsPerFullBlock);
  const int rowsPerBlock = static_cast<int>((std::max(height, 1) + blocks - 1) / blocks);
  const std::size_t blockBytes = BmpHeaderBytes + rowBytes * rowsPerBlock;
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[blockBytes]);

  FillBmpHeader(image, static_cast<std::uint32_t>(rowBytes), block.get());
  std::size_t used = BmpHeaderBytes;
  const BmpRowKernels& kernels = simd::Active(BmpRowDispatch);
  const std::size_t sourceRowBytes = static_cast<std::size_t>(image.header.width) * 2;
  const std::size_t colourBytes = static_cast<std::size_t>(width / 2) * 6;
  bool ok = true;
  for (int y = 0; ok && y < height; y += rowsPerBlock) {
    const int rows = std::min(rowsPerBlock, height - y);
    for (int r = 0; r < rows; ++r) {
      const int source = topDown ? height - 1 - (y + r) : y + r;
      std::uint8_t* row = block.get() + used + static_cast<std::size_t>(r) * rowBytes;
      const std::uint8_t* from = image.pixels + static_cast<std::size_t>(source) * sourceRowBytes;
      if (y + r + 1 < height) Prefetch(topDown ? from - sourceRowBytes : from + sourceRowBytes, sourceRowBytes);
      kernels.convert(from, width, row);
      std::memset(row + colourBytes, 0, rowBytes - colourBytes);
    }
    ok = WriteAll(file, block.get(), used + rowBytes * rows);
    used = 0;
  }
  return ok && (height > 0 || WriteAll(file, block.get(), BmpHeaderBytes));
}

}  // namespace

namespace image {

bool writeBmp(const ImageBuffer& image, const WCHAR* path) {
  WFILE* file = _wfopen(path, u"w+b");
  if (!file) return false;
  const bool written = writeBmp(image, file);
  return fclose(file) == 0 && written;
}

bool writeBmp(const ImageBuffer& image, WFILE* file) { return WriteRows(image, false, file); }

bool writeFrameAsBmp(const ImageBuffer& frame, WFILE* file) { return WriteRows(frame, true, file); }

}  // namespace image
