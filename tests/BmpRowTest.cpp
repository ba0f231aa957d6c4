// The BMP row converter's vector paths against the definition.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "image/BmpRow.h"

namespace {

// Every row converter this processor runs against the definition, on widths around its blocks.
TEST(BmpRow, EveryPathEqualsTheDefinition) {
  std::mt19937 random(17);
  for (const char* path : simd::SupportedPaths(BmpRowDispatch)) {
    ASSERT_TRUE(simd::UsePath(BmpRowDispatch, path));
    for (int width :
         {1, 2, 3, 14, 15, 16, 17, 18, 30, 31, 32, 33, 34, 46, 48, 62, 63, 64, 65, 66, 126, 127, 640, 1280}) {
      for (int round = 0; round < 20; ++round) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 2);
        for (auto& b : row) b = static_cast<std::uint8_t>(round < 2 ? (round ? 255 : 0) : random());
        std::vector<std::uint8_t> expected(width * 3 + 16, 0xCC), actual(width * 3 + 16, 0xCC);
        ConvertRowToBgr(row.data(), width, expected.data());
        simd::Active(BmpRowDispatch).convert(row.data(), width, actual.data());
        ASSERT_EQ(actual, expected) << path << " width " << width << " round " << round;
      }
    }
  }
  simd::UseFastestPath(BmpRowDispatch);
}

}  // namespace
