/*
 * Converts a 16-bit 5-6-5 screen buffer to 8-bit RGB rows and writes them as a PPM or a hand-built
 * PNG. Both writers refuse a null pixel pointer, build the whole file in memory and pass it to
 * Save. The PNG also needs a filter byte before each row, a zlib stream around the rows, and
 * chunks that carry their length and checksum.
 */
#include "ui/ScreenDump.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Screen.h"

namespace {

// The landscape picture as 8-bit RGB rows, top to bottom.
std::vector<std::uint8_t> LandscapeRgb(const ImageBuffer& screen, int scale) {
  const auto* pixels = reinterpret_cast<const std::uint16_t*>(screen.pixels);
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(LandscapeWidth) * LandscapeHeight * 3 * scale * scale);
  for (int y = 0; y < LandscapeHeight * scale; ++y) {
    for (int x = 0; x < LandscapeWidth * scale; ++x) {
      // Integer division repeats each source pixel: at scale 2, x 0 and 1 both read column 0.
      const std::uint16_t p = pixels[LandscapeIndex(x / scale, y / scale)];
      const int r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
      // Copying the high bits into the empty low ones lets full scale reach 255: 31 gives 248 | 7,
      // and 0 stays 0.
      rgb.push_back(static_cast<std::uint8_t>(r << 3 | r >> 2));
      rgb.push_back(static_cast<std::uint8_t>(g << 2 | g >> 4));
      rgb.push_back(static_cast<std::uint8_t>(b << 3 | b >> 2));
    }
  }
  return rgb;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The subtraction gives all ones or zero, so the polynomial is applied just when the low bit
    // is set.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void PutBig32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the data alone, while the checksum covers the type as well; type must have at
// least four characters.
void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBig32(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  out += typed;
  PutBig32(out, Crc32(reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size()));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string StoredZlib(const std::string& raw) {
  std::string out = "\x78\x01";
  std::size_t at = 0;
  // A stored block holds at most 65535 bytes, so the 230640 bytes of an unscaled picture take
  // four. The test comes last so that empty input still gets the final block a stream must end
  // with.
  do {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + n == raw.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  // Adler-32 of the uncompressed bytes, stored high byte first, unlike the block lengths.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  PutBig32(out, b << 16 | a);
  return out;
}

bool Save(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

bool WriteScreenPpm(const ImageBuffer& screen, const std::filesystem::path& path) {
  if (!screen.pixels) return false;
  const std::vector<std::uint8_t> rgb = LandscapeRgb(screen, 1);
  const std::string header =
      "P6\n" + std::to_string(LandscapeWidth) + " " + std::to_string(LandscapeHeight) + "\n255\n";
  return Save(path, header + std::string(rgb.begin(), rgb.end()));
}

bool WriteScreenPng(const ImageBuffer& screen, const std::filesystem::path& path, int scale) {
  if (!screen.pixels || scale < 1 || scale > 8) return false;
  const std::vector<std::uint8_t> rgb = LandscapeRgb(screen, scale);
  const std::size_t rowBytes = static_cast<std::size_t>(LandscapeWidth) * scale * 3;
  std::string raw;
  raw.reserve(rgb.size() + LandscapeHeight * scale);
  for (std::size_t row = 0; row < static_cast<std::size_t>(LandscapeHeight) * scale; ++row) {
    raw += '\0';  // filter: none
    raw.append(reinterpret_cast<const char*>(rgb.data()) + row * rowBytes, rowBytes);
  }
  std::string header;
  PutBig32(header, static_cast<std::uint32_t>(LandscapeWidth * scale));
  PutBig32(header, static_cast<std::uint32_t>(LandscapeHeight * scale));
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", StoredZlib(raw));
  PutChunk(png, "IEND", "");
  return Save(path, png);
}
