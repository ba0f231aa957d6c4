#include "ui/ScreenDump.h"

#include <cstdint>
#include <fstream>
#include <vector>

#include "app/Display.h"

bool WriteScreenPpm(const ImageBuffer& screen, const std::filesystem::path& path) {
  if (!screen.pixels) return false;
  const auto* pixels = reinterpret_cast<const std::uint16_t*>(screen.pixels);
  std::vector<std::uint8_t> rgb;
  rgb.reserve(320 * 240 * 3);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const std::uint16_t p = pixels[LandscapeIndex(x, y)];
      const int r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
      rgb.push_back(static_cast<std::uint8_t>(r << 3 | r >> 2));
      rgb.push_back(static_cast<std::uint8_t>(g << 2 | g >> 4));
      rgb.push_back(static_cast<std::uint8_t>(b << 3 | b >> 2));
    }
  }
  std::ofstream out(path, std::ios::binary);
  out << "P6\n320 240\n255\n";
  out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  return static_cast<bool>(out);
}
