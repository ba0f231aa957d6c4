// The screen's geometry, against the worked examples of the display's layout.
#include <gtest/gtest.h>

#include "platform/Screen.h"

namespace {

TEST(ScreenGeometry, LandscapePixelsMapIntoThePortraitBuffer) {
  struct Case {
    int x, y, index;
  };
  // Left column at the buffer's last row, top row at its first column.
  for (Case c : {Case{0, 0, 76560}, Case{319, 0, 0}, Case{0, 239, 76799}, Case{319, 239, 239},
                 Case{1, 0, 76320}, Case{0, 1, 76561}}) {
    EXPECT_EQ(LandscapeIndex(c.x, c.y), c.index) << c.x << "," << c.y;
  }
}

}  // namespace
