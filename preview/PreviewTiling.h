// The one loop of every converter path: whole vector blocks over a rectangle, and what they leave
// over to the scalar code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace preview {

struct Rect {
  int x0, x1;  // columns x0 to x1 - 1
  int y0, y1;  // rows y0 to y1 - 1
};

enum class Order {
  Rows,     // row of blocks after row: for pictures stored as they are read
  Columns,  // column strip after strip: a turned picture's destination rows fill front to back
};

// Calls block(x, y) for the top-left corner of every whole BlockWidth x BlockHeight block of
// area, in the given order, then edge(Rect) for the strip at the right and the strip at the
// bottom that the blocks leave (each only when it is not empty). Every pixel of area is handed
// out exactly once.
template <int BlockWidth, int BlockHeight, Order order, typename Block, typename Edge>
[[gnu::always_inline]] inline void Tile(Rect area, Block&& block, Edge&& edge) {
  const int x1 = area.x0 + (area.x1 - area.x0) / BlockWidth * BlockWidth;
  const int y1 = area.y0 + (area.y1 - area.y0) / BlockHeight * BlockHeight;
  if (order == Order::Rows) {
    for (int y = area.y0; y < y1; y += BlockHeight) {
      for (int x = area.x0; x < x1; x += BlockWidth) block(x, y);
    }
  } else {
    for (int x = area.x0; x < x1; x += BlockWidth) {
      for (int y = area.y0; y < y1; y += BlockHeight) block(x, y);
    }
  }
  if (x1 < area.x1 && area.y0 < y1) edge(Rect{x1, area.x1, area.y0, y1});
  if (y1 < area.y1 && area.x0 < area.x1) edge(Rect{area.x0, area.x1, y1, area.y1});
}

// A frame fresh from the camera is in no cache, and the processor does not foresee the order of
// a column strip: each row of a block asks ahead for the row it will read in the next block,
// BlockHeight rows down or at the top of the next strip (`lines` cache lines from its column).
template <int BlockWidth, int BlockHeight>
[[gnu::always_inline]] inline void PrefetchNextBlock(const std::uint8_t* picture, std::ptrdiff_t rowStep,
                                                     int bytesPerColumn, int x, int row, int width,
                                                     int height, int lines) {
  int nextX = x, nextRow = row + BlockHeight;
  if (nextRow >= height) {
    nextX += BlockWidth;
    nextRow -= height;
    if (nextX >= width) return;
  }
  const std::uint8_t* at = picture + nextRow * rowStep + static_cast<std::ptrdiff_t>(nextX) * bytesPerColumn;
  for (int line = 0; line < lines; ++line) __builtin_prefetch(at + 64 * line);
}

}  // namespace preview
