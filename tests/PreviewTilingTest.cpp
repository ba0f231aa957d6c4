// The converters' one loop: whole blocks, then the edges they leave, every pixel once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preview/PreviewTiling.h"

namespace {

using preview::Order;
using preview::Rect;
using preview::Tile;

struct Visits {
  std::vector<int> count;  // per pixel of a 80 x 40 plane
  std::vector<std::pair<int, int>> blocks;
  std::vector<Rect> edges;
  int at(int x, int y) const { return count[y * 80 + x]; }
};

template <int W, int H, Order order>
Visits TileOnce(Rect area) {
  Visits v{std::vector<int>(80 * 40, 0), {}, {}};
  auto mark = [&](Rect r) {
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x) ++v.count[y * 80 + x];
  };
  Tile<W, H, order>(
      area,
      [&](int x, int y) {
        v.blocks.emplace_back(x, y);
        mark(Rect{x, x + W, y, y + H});
      },
      [&](Rect edge) {
        v.edges.push_back(edge);
        mark(edge);
      });
  return v;
}

struct Case {
  Rect area;
  int blocks;  // whole 16 x 8 blocks expected
  int edges;   // non-empty edge strips expected
};

constexpr Case Cases[] = {
    {{0, 64, 0, 32}, 16, 0},   // whole blocks only
    {{0, 70, 0, 32}, 16, 1},   // a strip at the right
    {{0, 64, 0, 35}, 16, 1},   // a strip at the bottom
    {{0, 70, 0, 35}, 16, 2},   // both
    {{0, 15, 0, 7}, 0, 1},     // smaller than one block: all of it to the edge
    {{0, 15, 0, 20}, 0, 2},    // narrower than a block: the rows of whole blocks, then the rest
    {{0, 40, 0, 5}, 0, 1},     // lower than a block
    {{5, 60, 3, 29}, 9, 2},    // not at the origin, as a nested tiling hands it on
    {{10, 10, 0, 8}, 0, 0},    // empty
    {{0, 16, 4, 4}, 0, 0},     // empty
};

TEST(PreviewTiling, EveryPixelOnceWholeBlocksInsideAndEdgesOnlyWhenNeeded) {
  for (const Case& c : Cases) {
    const std::string what = std::to_string(c.area.x0) + ".." + std::to_string(c.area.x1) + " x " +
                             std::to_string(c.area.y0) + ".." + std::to_string(c.area.y1);
    for (const Visits& v : {TileOnce<16, 8, Order::Rows>(c.area), TileOnce<16, 8, Order::Columns>(c.area)}) {
      EXPECT_EQ(static_cast<int>(v.blocks.size()), c.blocks) << what;
      EXPECT_EQ(static_cast<int>(v.edges.size()), c.edges) << what;
      for (const Rect& e : v.edges) EXPECT_TRUE(e.x0 < e.x1 && e.y0 < e.y1) << what;
      for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 80; ++x) {
          const bool inside = x >= c.area.x0 && x < c.area.x1 && y >= c.area.y0 && y < c.area.y1;
          ASSERT_EQ(v.at(x, y), inside ? 1 : 0) << what << " pixel " << x << "," << y;
        }
      }
    }
  }
}

TEST(PreviewTiling, RowsGoAcrossFirstAndColumnsDownFirst) {
  const Rect area{0, 48, 0, 16};  // 3 by 2 blocks
  const std::vector<std::pair<int, int>> rows = {{0, 0}, {16, 0}, {32, 0}, {0, 8}, {16, 8}, {32, 8}};
  const std::vector<std::pair<int, int>> columns = {{0, 0}, {0, 8}, {16, 0}, {16, 8}, {32, 0}, {32, 8}};
  EXPECT_EQ((TileOnce<16, 8, Order::Rows>(area).blocks), rows);
  EXPECT_EQ((TileOnce<16, 8, Order::Columns>(area).blocks), columns);
}

}  // namespace
