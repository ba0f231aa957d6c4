/*
 * Checks the text renderer on a screen held in memory: LoadFont reads the bitmap font,
 * SetFontGeometry ties it to a pixel buffer, and DrawText puts cells of 10 by 16 dots on a grid of
 * 32 columns and 15 rows. The fixture takes these steps in that order and sets the colour before a
 * test draws. Expected pixels come either from the glyph rows read straight from the resource or
 * from a second screen drawn with the same renderer. The cursor lives in the renderer, so drawing
 * on the second screen moves it too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/ImageBuffer.h"
#include "platform/Resources.h"
#include "platform/Screen.h"
#include "ui/Font.h"
#include "ui/ScreenDump.h"

namespace {

// Must differ from the text colours used with InkCount, which takes a pixel of any other value as
// ink.
constexpr std::uint16_t Background = 0x1234;
constexpr int Pixels = ScreenWidth * ScreenHeight;

// The buffer is stored in portrait, 240 pixels to a row, while at() takes landscape coordinates, x
// 0 to 319 and y 0 to 239.
struct Screen {
  std::vector<std::uint16_t> pixels = std::vector<std::uint16_t>(Pixels, Background);
  std::uint16_t at(int x, int y) const { return pixels[LandscapeIndex(x, y)]; }
};

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LoadFont(font_, FontResourceId), 1);
    SetFontGeometry(font_, screen_.pixels.data());
    font_.colour = ColourGreen;
  }
  // Draws into another screen with the same renderer settings, for comparison.
  int DrawElsewhere(Screen& other, const char* text, int column, int row) {
    // Only the geometry is switched and then put back; the cursor stays where this text leaves it,
    // so a test that reads font_.column or font_.row must do so before calling this.
    SetFontGeometry(font_, other.pixels.data());
    int count = DrawText(font_, text, column, row);
    SetFontGeometry(font_, screen_.pixels.data());
    return count;
  }
  int InkCount(const Screen& s) const {
    return static_cast<int>(std::count_if(s.pixels.begin(), s.pixels.end(),
                                          [](std::uint16_t p) { return p != Background; }));
  }

  FontRenderer font_{};
  Screen screen_;
};

// The resource's glyph row (0..15) of character c, as the bitmap stores it: bit set is ink.
std::uint16_t ResourceInk(int c, int row) {
  // The rows start after 40 header and 8 palette bytes, 4 bytes each, the bottom row first. For
  // 'A' (65), row 0, the row from the top is 33 * 16 = 528, so the stored row is 1519 - 528 = 991,
  // at byte 3964. Palette entry 0 is black, so ink is stored as 0 and the bits are inverted; the
  // leftmost dot ends up in bit 15.
  const ResourceData resource = FindResourceData(RT_BITMAP, FontResourceId);
  const auto* rows = static_cast<const std::uint8_t*>(resource.data) + 48;
  const int stored = 1519 - ((c - 32) * 16 + row);
  return static_cast<std::uint16_t>(~(rows[stored * 4] << 8 | rows[stored * 4 + 1]));
}

TEST_F(FontTest, ResourceIsAOneBitBottomUpBitmapOf95Glyphs) {
  const ResourceData resource = FindResourceData(RT_BITMAP, FontResourceId);
  ASSERT_NE(resource.data, nullptr);
  // 6080 is 1520 rows of 4 bytes, and 1520 is 95 glyphs of 16 rows.
  ASSERT_EQ(resource.size, 40u + 8u + 6080u);
  BitmapInfoHeader header{};
  std::memcpy(&header, resource.data, sizeof header);
  EXPECT_EQ(header.size, 40u);
  EXPECT_EQ(header.width, 32);
  EXPECT_EQ(header.height, 1520);
  EXPECT_EQ(header.planes, 1);
  EXPECT_EQ(header.bitCount, 1);
  EXPECT_EQ(header.compression, 0u);
  EXPECT_EQ(header.sizeImage, 6080u);
  EXPECT_EQ(header.clrUsed, 2u);
  EXPECT_EQ(header.clrImportant, 2u);
  const auto* palette = static_cast<const std::uint8_t*>(resource.data) + 40;
  EXPECT_EQ(std::vector<std::uint8_t>(palette, palette + 8),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}));

  for (int c = 32; c < 127; ++c) {
    SCOPED_TRACE(c);
    int ink = 0;
    for (int row = 0; row < 16; ++row) {
      const std::uint16_t bits = ResourceInk(c, row);
      if (row < 3) {
        EXPECT_EQ(bits, 0) << "row " << row;
      }
      // The low six bits are dots 10 to 15, outside the 10 dot cell; ink there would be lost or
      // run into the next cell.
      EXPECT_EQ(bits & 0x003F, 0) << "ink right of dot 9 in row " << row;
      ink += __builtin_popcount(bits);
    }
    if (c == ' ') {
      EXPECT_EQ(ink, 0);
    } else {
      EXPECT_GT(ink, 2);
    }
  }
  EXPECT_EQ(FindNamedResource("CEUX", "HI_RES_AWARE").size, 2u);
  EXPECT_EQ(FindResourceData(RT_BITMAP, 140).data, nullptr);
}

TEST_F(FontTest, LoadFontAndGeometryFollowTheBitmap) {
  EXPECT_EQ(font_.cellHeight, 16);
  EXPECT_EQ(font_.cellWidth, 10);
  EXPECT_EQ(font_.firstChar, 32);
  EXPECT_EQ(font_.glyphCount, 95);
  EXPECT_EQ(font_.bitmapWidth, 32);
  EXPECT_EQ(font_.bitmapHeight, 1520);
  EXPECT_EQ(font_.columns, 32u);
  EXPECT_EQ(font_.rows, 15u);
  // Landscape (0,0) is the first pixel of the last stored row: 319 * 240 = 76560. One step right
  // goes back a stored row (-240), one step down goes to the next pixel (+1).
  EXPECT_EQ(font_.origin, screen_.pixels.data() + 76560);
  EXPECT_EQ(font_.xStep, -240);
  EXPECT_EQ(font_.yStep, 1);
}

// Every glyph, drawn in the grid, inks exactly the dots its bitmap rows hold, in its cell.
TEST_F(FontTest, GlyphsLandInTheirCellsDotForDot) {
  // Room for a full row of 32 characters and the terminator. The three lines go to grid rows 1, 5
  // and 9, so ink that leaves its cell upwards or downwards falls on background and is noticed.
  char line[33] = {};
  for (int first = 32, row = 0; first < 127; first += 32, ++row) {
    int n = 0;
    for (int c = first; c < std::min(first + 32, 127); ++c) line[n++] = static_cast<char>(c);
    line[n] = 0;
    EXPECT_EQ(DrawText(font_, line, 0, row * 4 + 1), n);
  }
  // Optional picture for looking at by eye; the checks below read the pixels and do not depend on
  // it.
  if (const char* folder = std::getenv("LUMEKO_SCREEN_DUMP")) {
    ImageBuffer image{};
    image.pixels = reinterpret_cast<std::uint8_t*>(screen_.pixels.data());
    WriteScreenPng(image, std::string(folder) + "/glyphs.png", 2);
  }
  for (int c = 32; c < 127; ++c) {
    // The inverse of the layout above: 'A' is 33 places after the space, so column 1, row 5, with
    // its cell starting at x 10, y 80.
    const int column = (c - 32) % 32, row = (c - 32) / 32 * 4 + 1;
    for (int dy = 0; dy < 16; ++dy) {
      const std::uint16_t bits = ResourceInk(c, dy);
      for (int dx = 0; dx < 10; ++dx) {
        const bool ink = bits & (0x8000 >> dx);
        ASSERT_EQ(screen_.at(column * 10 + dx, row * 16 + dy), ink ? ColourGreen : Background)
            << "char " << c << " dot " << dx << "," << dy;
      }
    }
  }
}

// Column 31 covers x 310 to 319, which are stored rows 9 down to 0, and y 0 to 15 are the stored
// columns.
TEST_F(FontTest, XInTheLastColumnStaysInStoredRows0To9) {
  EXPECT_EQ(DrawText(font_, "X", 31, 0), 1);
  int ink = 0;
  for (int i = 0; i < Pixels; ++i) {
    if (screen_.pixels[i] == Background) continue;
    ++ink;
    EXPECT_LE(i / ScreenWidth, 9) << "stored row";
    EXPECT_LE(i % ScreenWidth, 15) << "stored column";
    EXPECT_EQ(screen_.pixels[i], ColourGreen);
  }
  EXPECT_GT(ink, 10);
  // The cursor rests one past the last column; the break to the next row waits until another
  // character comes.
  EXPECT_EQ(font_.column, 32);
  EXPECT_EQ(font_.row, 0);
}

TEST_F(FontTest, RowPastTheLastDrawsNothing) {
  EXPECT_EQ(DrawText(font_, "Hello", 0, 15), 0);
  EXPECT_EQ(InkCount(screen_), 0);
}

TEST_F(FontTest, CarriageReturnStartsTheNextRow) {
  // The carriage return is not counted in the result: two characters drawn, and B lands in column
  // 0 of row 4.
  EXPECT_EQ(DrawText(font_, "A\rB", 7, 3), 2);
  EXPECT_EQ(font_.column, 1);
  EXPECT_EQ(font_.row, 4);
  Screen expected;
  DrawElsewhere(expected, "A", 7, 3);
  DrawElsewhere(expected, "B", 0, 4);
  EXPECT_EQ(screen_.pixels, expected.pixels);
}

TEST_F(FontTest, CursorContinuesWhereTheLastTextEnded) {
  EXPECT_EQ(DrawText(font_, "fps", 20, 5), 3);
  // -1 keeps the cursor's own coordinate, so the three calls join into one text: 20 + 3 + 1 + 2 =
  // 26.
  EXPECT_EQ(DrawText(font_, ":", -1, -1), 1);
  EXPECT_EQ(DrawFormatted(font_, "%u", 42), 2);
  EXPECT_EQ(font_.column, 26);
  EXPECT_EQ(font_.row, 5);
  EXPECT_STREQ(font_.text, "42");
  Screen expected;
  EXPECT_EQ(DrawElsewhere(expected, "fps:42", 20, 5), 6);
  EXPECT_EQ(screen_.pixels, expected.pixels);

  // Only one coordinate given: the other is the cursor's.
  Screen moved;
  // Set by hand because the comparison drawing above has moved the cursor. The row given, 9, must
  // win over the cursor's 2.
  font_.column = 4;
  font_.row = 2;
  DrawElsewhere(moved, "A", -1, 9);
  Screen direct;
  DrawElsewhere(direct, "A", 4, 9);
  EXPECT_EQ(moved.pixels, direct.pixels);
}

TEST_F(FontTest, CharactersWithoutGlyphsTakeACellAndDrawNothing) {
  // Unlike '\\r', the '\\n' does not break the row. Bytes from 0x80 up are negative where char is
  // signed, and must not pick a glyph from outside the bitmap.
  const char text[] = {'\x7f', '\n', '\x80', '\xff', '\x1f', 0};
  EXPECT_EQ(DrawText(font_, text, 2, 2), 5);
  EXPECT_EQ(font_.column, 7);
  EXPECT_EQ(InkCount(screen_), 0);
  EXPECT_EQ(DrawText(font_, " ", 0, 0), 1);
  EXPECT_EQ(InkCount(screen_), 0);
}

TEST_F(FontTest, InkHasExactlyTheColourAndTheRestKeepsThePicture) {
  // A picture under the text: every pixel different.
  for (int i = 0; i < Pixels; ++i) screen_.pixels[i] = static_cast<std::uint16_t>(i * 7919);
  const std::vector<std::uint16_t> picture = screen_.pixels;
  // Black and white are the extremes: ink merged into the picture with OR would lose black, and
  // with AND would lose white.
  for (std::uint16_t colour : {ColourGreen, ColourRed, std::uint16_t{0x0000}, std::uint16_t{0xFFFF}}) {
    screen_.pixels = picture;
    SetFontGeometry(font_, screen_.pixels.data());
    font_.colour = colour;
    DrawText(font_, "W@g", 10, 7);
    // Serves as a mask: whatever is no longer Background here is where the text has ink.
    Screen clean;
    font_.colour = 0x0001;  // a colour the background test screen does not hold
    DrawElsewhere(clean, "W@g", 10, 7);
    int changed = 0;
    for (int i = 0; i < Pixels; ++i) {
      if (clean.pixels[i] == Background) {
        ASSERT_EQ(screen_.pixels[i], picture[i]) << i;
      } else {
        ASSERT_EQ(screen_.pixels[i], colour) << i;
        ++changed;
      }
    }
    EXPECT_GT(changed, 30);
  }
}

TEST_F(FontTest, AFullRowBreaksBeforeTheNextCharacter) {
  const std::string row(33, 'M');
  // 32 characters fill row 13 and the 33rd goes to row 14, column 0, which leaves the cursor in
  // column 1.
  EXPECT_EQ(DrawText(font_, row.c_str(), 0, 13), 33);
  EXPECT_EQ(font_.column, 1);
  EXPECT_EQ(font_.row, 14);
  Screen expected;
  DrawElsewhere(expected, std::string(32, 'M').c_str(), 0, 13);
  DrawElsewhere(expected, "M", 0, 14);
  EXPECT_EQ(screen_.pixels, expected.pixels);

  // On the bottom row the text stops at the edge of the grid.
  EXPECT_EQ(DrawText(font_, row.c_str(), 0, 14), 32);
}

TEST_F(FontTest, MissingFontDrawsNothing) {
  FontRenderer none{};
  LoadFont(none, 999);
  SetFontGeometry(none, screen_.pixels.data());
  none.colour = ColourGreen;
  EXPECT_EQ(none.glyphCount, 0);
  // Without glyphs the characters still count and take their cells, as those outside the font do.
  EXPECT_EQ(DrawText(none, "Text", 0, 0), 4);
  EXPECT_EQ(InkCount(screen_), 0);
}

}  // namespace
