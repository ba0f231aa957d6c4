#include "image/ImageBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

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

std::uint8_t Clamp255(int x) { return static_cast<std::uint8_t>(std::clamp(x, 0, 255)); }

// One row of packed U Y0 V Y1 pairs to blue-green-red, full-range YCbCr.
void ConvertRow(const std::uint8_t* src, int width, std::uint8_t* dst) {
  for (int x = 0; x + 1 < width; x += 2, src += 4, dst += 6) {
    const int u = src[0] - 128, v = src[2] - 128;
    const int db = (453 * u) >> 8, dg = (-88 * u - 183 * v) >> 8, dr = (359 * v) >> 8;
    const int y0 = src[1], y1 = src[3];
    dst[0] = Clamp255(y0 + db);
    dst[1] = Clamp255(y0 + dg);
    dst[2] = Clamp255(y0 + dr);
    dst[3] = Clamp255(y1 + db);
    dst[4] = Clamp255(y1 + dg);
    dst[5] = Clamp255(y1 + dr);
  }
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
  const int width = std::max(image.header.width, 0);
  const int height = std::max(image.header.height, 0);
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;

  WFILE* file = _wfopen(path, u"w+b");
  if (!file) return false;

  // Rows of the capture sizes fit the stack; wider ones take one heap row.
  constexpr std::size_t StackRow = 4096;
  std::uint8_t stackRow[StackRow];
  std::unique_ptr<std::uint8_t[]> heapRow;
  std::uint8_t* row = stackRow;
  if (rowBytes > StackRow) {
    heapRow.reset(new std::uint8_t[rowBytes]);
    row = heapRow.get();
  }

  std::uint8_t header[BmpHeaderBytes];
  FillBmpHeader(image, rowBytes, header);
  bool ok = WriteAll(file, header, sizeof header);
  const std::size_t colourBytes = static_cast<std::size_t>(width / 2) * 6;
  std::memset(row + colourBytes, 0, rowBytes - colourBytes);
  for (int y = 0; ok && y < height; ++y) {
    ConvertRow(image.pixels + static_cast<std::size_t>(y) * RowBytesOf(image), width, row);
    ok = WriteAll(file, row, rowBytes);
  }
  if (fclose(file) != 0) ok = false;
  return ok;
}
