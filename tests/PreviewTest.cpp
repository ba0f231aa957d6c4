/*
 * Checks the preview from a single YUV sample up to the whole rotated screen. YuvToRgb565 is
 * pinned to worked values first and then serves as the reference for the row, scaled and
 * full-screen converters, whose frames are laid out as U Y V Y, four bytes for two pixels. The
 * converter path is state shared by the whole program: a test picks one with UsePath before
 * converting, and the fastest is put back either at the end of the test or by the screen fixture's
 * TearDown. Frames are often copied before rendering, since a 320x240 frame is overwritten with
 * its own picture.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Screen.h"
#include "preview/Preview.h"
#include "tests/PreviewFixture.h"

namespace {

// One sample and the pixel it must give, with red in the top 5 bits, green in the middle 6 and
// blue in the low 5.
struct ColourCase {
  std::uint8_t y, u, v;
  std::uint16_t pixel;
  const char* what;
};

// The greys from 22 to 24 pin down the truncation. 0x0841 is R 1, G 2, B 1, while 0x0020 is G 1
// alone: green has 6 bits, so its steps are half as large as those of red and blue and it leaves
// zero earlier. The Y values 0, 15 and 255 lie outside the range from black at 16 to white at 235
// and must not wrap round.
constexpr ColourCase ColourCases[] = {
    {16, 128, 128, 0x0000, "black"},
    {235, 128, 128, 0xFFFF, "white"},
    {255, 128, 128, 0xFFFF, "above white is clamped"},
    {0, 128, 128, 0x0000, "below black is clamped"},
    {15, 128, 128, 0x0000, "just below black"},
    {128, 128, 128, 0x8410, "mid grey: R 16, G 32, B 16"},
    {23, 128, 128, 0x0841, "truncated, not rounded"},
    {24, 128, 128, 0x0841, "same pixel one step up"},
    {22, 128, 128, 0x0020, "green reaches 1 first"},
    {81, 90, 240, 0xF800, "red"},
    {145, 54, 34, 0x07E0, "green"},
    {41, 240, 110, 0x001F, "blue"},
};

TEST(YuvToRgb565, WorkedExamples) {
  for (const ColourCase& c : ColourCases) {
    EXPECT_EQ(YuvToRgb565(c.y, c.u, c.v), c.pixel) << c.what;
  }
}

// The converters on every path give the worked examples too (pairs share U and V, so each case
// is one pair whose two Y are the case's).
TEST(ConvertYuvToRgb565, WorkedExamplesOnEveryPath) {
  std::vector<std::uint8_t> row;
  for (const ColourCase& c : ColourCases) row.insert(row.end(), {c.u, c.y, c.v, c.y});
  // Two bytes make a pixel: the 12 cases give 48 bytes, so 24 pixels.
  const int width = static_cast<int>(row.size() / 2);
  for (const char* path : SupportedPreviewPaths()) {
    ASSERT_TRUE(simd::UsePath(PreviewDispatch, path));
    std::vector<std::uint16_t> out(width);
    ConvertYuvToRgb565(row.data(), width * 2, out.data(), width * 2, width, 1);
    // Case i fills pixels 2i and 2i + 1. Both are checked because they take their Y from different
    // bytes of the pair.
    for (std::size_t i = 0; i < std::size(ColourCases); ++i) {
      EXPECT_EQ(out[2 * i], ColourCases[i].pixel) << path << " " << ColourCases[i].what;
      EXPECT_EQ(out[2 * i + 1], ColourCases[i].pixel) << path << " " << ColourCases[i].what;
    }
  }
  simd::UseFastestPath(PreviewDispatch);
}

// Every (Y, U, V) through every vector path matches the scalar definition.
TEST(ConvertYuvToRgb565, AllSamplesOnEveryPathMatchTheFormula) {
  std::vector<const char*> paths = SupportedPreviewPaths();
  paths.pop_back();  // "scalar" is YuvToRgb565 itself
  // One row per U: pairs (U, Y0, V, Y1) for every V and Y, the second Y the first one reversed.
  constexpr int Width = 256 * 128 * 2;
  // The first Y runs from 0 to 127 and the second from 255 down to 128, so 128 pairs cover all 256
  // values of Y for one V. A row then holds 65,536 pixels in 131,072 bytes, and 256 rows, one for
  // each U, cover every combination.
  std::vector<std::uint8_t> row(Width * 2);
  std::vector<std::uint16_t> expected(Width), out(Width);
  int wrongRows = 0;
  for (int u = 0; u < 256; ++u) {
    for (int v = 0; v < 256; ++v) {
      for (int y = 0; y < 128; ++y) {
        // The pair number v * 128 + y counts 4 bytes in the source but 2 pixels in the output,
        // hence the different factors here and in expected.
        std::uint8_t* pair = &row[(v * 128 + y) * 4];
        pair[0] = static_cast<std::uint8_t>(u);
        pair[1] = static_cast<std::uint8_t>(y);
        pair[2] = static_cast<std::uint8_t>(v);
        pair[3] = static_cast<std::uint8_t>(255 - y);
        // The arguments go Y, U, V although the bytes are stored U, Y, V.
        expected[(v * 128 + y) * 2] = YuvToRgb565(pair[1], pair[0], pair[2]);
        expected[(v * 128 + y) * 2 + 1] = YuvToRgb565(pair[3], pair[0], pair[2]);
      }
    }
    for (const char* path : paths) {
      ASSERT_TRUE(simd::UsePath(PreviewDispatch, path));
      ConvertYuvToRgb565(row.data(), Width * 2, out.data(), Width * 2, Width, 1);
      // One message for a whole row: reporting single pixels could print up to 65,536 lines for
      // each path and U.
      if (out != expected) ADD_FAILURE() << path << " U " << u, ++wrongRows;
    }
    // Looked at after all paths have had this U, so a broken path stops the run early while the
    // others still get their comparison for the same row.
    if (wrongRows > 3) break;
  }
  simd::UseFastestPath(PreviewDispatch);
}

TEST(ConvertYuvToRgb565, InPlaceEqualsSeparate) {
  for (const char* path : SupportedPreviewPaths()) {
    ASSERT_TRUE(simd::UsePath(PreviewDispatch, path));
    // Made afresh for each path, since the second conversion below overwrites it.
    std::vector<std::uint8_t> frame = RandomBytes(320 * 240 * 2, 7);
    std::vector<std::uint16_t> separate(320 * 240);
    // The separate conversion must come first, while the frame still holds YUV samples. Pixels and
    // samples both take 2 bytes, so the two strides are the same 640 and each pair is replaced by
    // its own two pixels.
    ConvertYuvToRgb565(frame.data(), 640, separate.data(), 640, 320, 240);
    ConvertYuvToRgb565(frame.data(), 640, reinterpret_cast<std::uint16_t*>(frame.data()), 640, 320, 240);
    EXPECT_EQ(std::memcmp(frame.data(), separate.data(), frame.size()), 0) << path;
  }
  simd::UseFastestPath(PreviewDispatch);
}

TEST(ConvertYuvToRgb565, OddWidthLeavesTheUnpairedLastPixel) {
  const std::vector<std::uint8_t> row = {128, 235, 128, 16, 128, 235};  // one pair and a half
  for (const char* path : SupportedPreviewPaths()) {
    ASSERT_TRUE(simd::UsePath(PreviewDispatch, path));
    std::vector<std::uint16_t> out = {0x1234, 0x1234, 0x1234};
    ConvertYuvToRgb565(row.data(), 6, out.data(), 6, 3, 1);
    // The first pair gives white and black. The third pixel has a U and a Y but no V within the
    // row, so its destination has to keep the 0x1234 put there before.
    EXPECT_EQ(out, (std::vector<std::uint16_t>{0xFFFF, 0x0000, 0x1234})) << path;
  }
  simd::UseFastestPath(PreviewDispatch);
}

// Factor 2 on a frame of 4 by 2 pixels (2 by 1 output pixels): which output columns each
// source byte can change.
TEST(ConvertYuvToRgb565Scaled, ChromaIsSharedByOutputPairsAtFactorTwo) {
  struct ByteReach {
    int byte;
    bool column0, column1;
  };
  // At factor 2 only source row 0 counts, and in it pixels 0 and 2. Their Y are bytes 1 and 5, one
  // for each output column; both columns take U and V from bytes 0 and 2. Byte 3 is the Y of a
  // skipped pixel, bytes 4 and 6 are the chroma of the second source pair, and bytes 8 to 15 are
  // row 1.
  constexpr ByteReach Reach[] = {
      {0, true, true},    {1, true, false},   {2, true, true},    {3, false, false},
      {4, false, false},  {5, false, true},   {6, false, false},  {7, false, false},
      {8, false, false},  {9, false, false},  {10, false, false}, {11, false, false},
      {12, false, false}, {13, false, false}, {14, false, false}, {15, false, false},
  };
  const std::vector<std::uint8_t> frame = {100, 120, 140, 160, 180, 200, 60, 80,
                                           90,  110, 130, 150, 170, 190, 70, 50};
  for (const char* path : SupportedPreviewPaths()) {
    ASSERT_TRUE(simd::UsePath(PreviewDispatch, path));
    // Output column x is stored at destination index W - 1 - x: column 0 at index 1.
    std::vector<std::uint16_t> base(2);
    // The output is one pixel high, so each output column is a destination row of a single pixel
    // and the destination stride is 2 bytes.
    ConvertYuvToRgb565Scaled(frame.data(), 8, base.data(), 2, 4, 2, 2);
    for (const ByteReach& reach : Reach) {
      // Large changes in both directions, because a small one can vanish when the colours are cut
      // to 5 and 6 bits, as Y 23 and 24 show among the worked examples.
      for (int delta : {-60, 50}) {
        std::vector<std::uint8_t> changed = frame;
        changed[reach.byte] = static_cast<std::uint8_t>(changed[reach.byte] + delta);
        std::vector<std::uint16_t> out(2);
        ConvertYuvToRgb565Scaled(changed.data(), 8, out.data(), 2, 4, 2, 2);
        EXPECT_EQ(out[1] != base[1], reach.column0) << "byte " << reach.byte << " " << path;
        EXPECT_EQ(out[0] != base[0], reach.column1) << "byte " << reach.byte << " " << path;
      }
    }
  }
  simd::UseFastestPath(PreviewDispatch);
}

TEST(ConvertYuvToRgb565Scaled, FactorTableOffsets) {
  // Output pair m at factor f: Y at bytes 2fm*2+1 and (2m+1)*2f+1, U at 4fm, V at 4fm + 2.
  for (int factor : {2, 4}) {
    const int width = 4 * factor;  // 4 output columns
    std::vector<std::uint8_t> row = RandomBytes(width * 2, 40 + factor);
    std::vector<std::uint16_t> out(4);
    // A height equal to the factor leaves one output row, so the 4 output columns are 4
    // destination rows of one pixel each, the last column first.
    ConvertYuvToRgb565Scaled(row.data(), width * 2, out.data(), 2, width, factor, factor);
    for (int m = 0; m < 2; ++m) {
      const int u = row[4 * factor * m], v = row[4 * factor * m + 2];
      // For m = 1 at factor 2, U and V are bytes 8 and 10 and the two Y are bytes 9 and 13; at
      // factor 4 they are 16 and 18, then 17 and 25.
      const int y0 = factor == 2 ? row[8 * m + 1] : row[16 * m + 1];
      const int y1 = factor == 2 ? row[8 * m + 5] : row[16 * m + 9];
      // Column 2m is stored at index 3 - 2m and column 2m + 1 just before it: pair 1 goes to
      // indexes 1 and 0.
      EXPECT_EQ(out[3 - 2 * m], YuvToRgb565(y0, u, v)) << factor;
      EXPECT_EQ(out[2 - 2 * m], YuvToRgb565(y1, u, v)) << factor;
    }
  }
}

TEST(ConvertYuvToRgb565Scaled, OddOutputWidthTakesItsOwnPairsChroma) {
  // Width 10 at factor 2: output columns 0 to 4; column 4 is the single last one and takes the
  // chroma of the pair holding source pixel 8 (bytes 16 and 18), and the Y of pixel 8.
  std::vector<std::uint8_t> row = RandomBytes(20, 3);
  std::vector<std::uint16_t> out(5, 0);
  for (const char* path : SupportedPreviewPaths()) {
    ASSERT_TRUE(simd::UsePath(PreviewDispatch, path));
    ConvertYuvToRgb565Scaled(row.data(), 20, out.data(), 2, 10, 2, 2);
    // With 5 output columns, column 4 is stored at index 5 - 1 - 4 = 0.
    EXPECT_EQ(out[0], YuvToRgb565(row[17], row[16], row[18])) << path;
  }
  simd::UseFastestPath(PreviewDispatch);
}

TEST(ConvertYuvToRgb565Scaled, RotationOfTheFullPicture) {
  // 640x480 at factor 2 into a 480-byte stride: output (0, 0) at 76,560, (319, 239) at 239.
  std::vector<std::uint8_t> frame = RandomBytes(640 * 480 * 2, 11);
  std::vector<std::uint16_t> out(240 * 320);
  ConvertYuvToRgb565Scaled(frame.data(), 1280, out.data(), 480, 640, 480, 2);
  // Output row 239 comes from source row 2 * 239 = 478, and a source row is 1280 bytes long.
  const std::uint8_t* last = &frame[478 * 1280];
  // Output (x, y) is stored at (319 - x) * 240 + y, so the top left point is at 319 * 240 =
  // 76,560.
  EXPECT_EQ(out[76560], YuvToRgb565(frame[1], frame[0], frame[2]));
  // Output column 319 takes its Y from source pixel 638, but shares its chroma with column 318,
  // which is source pixel 636.
  EXPECT_EQ(out[239], YuvToRgb565(last[638 * 2 + 1], last[636 * 2], last[636 * 2 + 2]));
}

using RenderPreviewTest = PreviewScreenTest;

// The picture pixel each landscape point shows, from the frame by the preview's rule.
std::uint16_t ExpectedPixel(const std::vector<std::uint8_t>& frame, int width, int factor, int x, int y) {
  // Picture row y is frame row factor * y. At width 640 and factor 2, row 3 starts at byte 2 * 3 *
  // 1280 = 7680.
  const std::uint8_t* row = &frame[static_cast<std::size_t>(factor) * y * width * 2];
  // The integer division joins columns 2m and 2m + 1 to one chroma pair. For x = 5 at factor 2
  // this is pixel 2 * 2 * 2 = 8, so U and V are bytes 16 and 18 of the row, while Y is byte 21.
  const int chromaPixel = 2 * factor * (x / 2);
  return YuvToRgb565(row[2 * factor * x + 1], row[2 * chromaPixel], row[2 * chromaPixel + 2]);
}

TEST_F(RenderPreviewTest, EveryLandscapePixelAtEverySize) {
  struct Size {
    int width, height, factor;
  };
  for (const char* path : SupportedPreviewPaths()) {
    ASSERT_TRUE(simd::UsePath(PreviewDispatch, path));
    for (Size size : {Size{320, 240, 1}, Size{640, 480, 2}, Size{1280, 960, 4}}) {
      const std::vector<std::uint8_t> original = RandomBytes(size.width * size.height * 2, size.factor);
      std::vector<std::uint8_t> frame = original;
      RenderPreview(frame.data(), size.width, size.height, screen_);
      int wrong = 0;
      for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
          // Compared with the untouched original, because at 320x240 the frame itself holds pixels
          // by now.
          wrong += screen()[LandscapeIndex(x, y)] != ExpectedPixel(original, size.width, size.factor, x, y);
        }
      }
      EXPECT_EQ(wrong, 0) << size.width << "x" << size.height << " " << path;
    }
  }
}

TEST_F(RenderPreviewTest, CornersLandWhereTheScreenShowsThem) {
  struct Corner {
    int width, height, frameX, frameY, index;
  };
  // A frame position divided by the factor gives the landscape point (x, y), and the index is (319
  // - x) * 240 + y. Frame pixel (1276, 956) at factor 4 is point (319, 239), so index 239. The
  // larger frames use 638 and 1276 rather than their last column because the columns after those
  // are skipped.
  constexpr Corner Corners[] = {
      {320, 240, 0, 0, 76560},    {320, 240, 319, 0, 0},    {320, 240, 0, 239, 76799},
      {320, 240, 319, 239, 239},  {640, 480, 0, 0, 76560},  {640, 480, 638, 478, 239},
      {1280, 960, 0, 0, 76560},   {1280, 960, 1276, 956, 239},
  };
  for (const Corner& c : Corners) {
    // A grey frame with one white pixel pair: the pair holding the corner pixel.
    std::vector<std::uint8_t> frame(c.width * c.height * 2);
    // Neutral chroma with a Y of 100 is a grey well below white, so 0xFFFF can come only from the
    // pixel changed next.
    for (std::size_t i = 0; i < frame.size(); i += 2) frame[i] = 128, frame[i + 1] = 100;
    std::uint8_t* pixel = &frame[(static_cast<std::size_t>(c.frameY) * c.width + c.frameX) * 2];
    // Only this Y is raised; the other pixel of the pair stays grey, which is why exactly one
    // white pixel is expected on the screen.
    pixel[1] = 235;
    RenderPreview(frame.data(), c.width, c.height, screen_);
    EXPECT_EQ(screen()[c.index], 0xFFFF) << c.width << " (" << c.frameX << ", " << c.frameY << ")";
    int white = 0;
    for (int i = 0; i < ScreenPixelCount; ++i) white += screen()[i] == 0xFFFF;
    EXPECT_EQ(white, 1) << c.width << " (" << c.frameX << ", " << c.frameY << ")";
  }
}

TEST_F(RenderPreviewTest, SamplesThatNeverReachTheScreen) {
  // 640x480: the Y of odd columns and every sample of odd rows; 1280x960: likewise for
  // columns and rows that are not multiples of 4 (and chroma of pairs not at 8m).
  struct Size {
    int width, height, factor;
  };
  // 320x240 cannot be part of this test: every sample counts there, and the first render would
  // replace the samples with pixels.
  for (Size size : {Size{640, 480, 2}, Size{1280, 960, 4}}) {
    std::vector<std::uint8_t> frame = RandomBytes(size.width * size.height * 2, 5);
    RenderPreview(frame.data(), size.width, size.height, screen_);
    const std::vector<std::uint16_t> before = Screen();
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        std::uint8_t* sample = &frame[(static_cast<std::size_t>(y) * size.width + x) * 2];
        const bool rowUsed = y % size.factor == 0;
        const bool lumaUsed = rowUsed && x % size.factor == 0;
        // Chroma is read once for two output columns: at factor 2 from pixels 0, 4, 8 and so on.
        // Pixel 2 therefore has a Y that counts and a U and V that do not.
        const bool chromaUsed = rowUsed && x % (2 * size.factor) == 0;
        // An exclusive or with a value other than zero changes every byte it is applied to, so no
        // unused sample keeps its old value by chance.
        if (!lumaUsed) sample[1] ^= 0x5A;
        // U and V belong to the even pixel of a pair, at its own first byte and the one after its
        // Y, so odd columns are passed over.
        if (!chromaUsed && x % 2 == 0) sample[0] ^= 0x3C, sample[2] ^= 0xC3;
      }
    }
    RenderPreview(frame.data(), size.width, size.height, screen_);
    EXPECT_TRUE(Screen() == before) << size.width << "x" << size.height;
  }
}

TEST_F(RenderPreviewTest, OtherSizesChangeNothing) {
  struct Size {
    int width, height;
  };
  // Large enough for the biggest size below, 1280x480, so one buffer serves them all.
  const std::vector<std::uint8_t> original = RandomBytes(1280 * 480 * 2, 9);
  // The first three mix a width and a height that are each valid in some other size, so both have
  // to be checked together. -320 by -240 has the same product as 320x240 and would pass a test of
  // the pixel count alone.
  for (Size size : {Size{640, 240}, Size{320, 480}, Size{1280, 480}, Size{160, 120}, Size{0, 0},
                    Size{-320, -240}}) {
    FillScreen(0x1234);
    std::vector<std::uint8_t> frame = original;
    RenderPreview(frame.data(), size.width, size.height, screen_);
    EXPECT_TRUE(Screen() == std::vector<std::uint16_t>(ScreenPixelCount, 0x1234))
        << size.width << "x" << size.height;
    EXPECT_TRUE(frame == original) << size.width << "x" << size.height;
  }
}

TEST_F(RenderPreviewTest, EachSizeWritesTheWholeScreen) {
  struct Size {
    int width, height;
  };
  for (const char* path : SupportedPreviewPaths()) {
    ASSERT_TRUE(simd::UsePath(PreviewDispatch, path));
    for (Size size : {Size{320, 240}, Size{640, 480}, Size{1280, 960}}) {
      // A pixel left unwritten would keep the fill, which differs between the two runs.
      std::vector<std::vector<std::uint16_t>> results;
      const std::vector<std::uint8_t> original = RandomBytes(size.width * size.height * 2, 21);
      // With one fill, an unwritten pixel could equal the right colour by chance; it cannot do so
      // for both 0x0000 and 0xFFFF.
      for (std::uint16_t fill : {0x0000, 0xFFFF}) {
        FillScreen(fill);
        std::vector<std::uint8_t> frame = original;
        RenderPreview(frame.data(), size.width, size.height, screen_);
        results.push_back(Screen());
      }
      EXPECT_TRUE(results[0] == results[1]) << size.width << "x" << size.height << " " << path;
    }
  }
}

TEST_F(RenderPreviewTest, SmallFrameIsLeftAsItsPictureInFrameOrder) {
  for (const char* path : SupportedPreviewPaths()) {
    ASSERT_TRUE(simd::UsePath(PreviewDispatch, path));
    const std::vector<std::uint8_t> original = RandomBytes(320 * 240 * 2, 13);
    std::vector<std::uint16_t> expected(320 * 240);
    // The expected picture is row by row as in the frame, not turned like the screen, and comes
    // from the original samples because RenderPreview overwrites its copy.
    ConvertYuvToRgb565(original.data(), 640, expected.data(), 640, 320, 240);
    std::vector<std::uint8_t> frame = original;
    RenderPreview(frame.data(), 320, 240, screen_);
    EXPECT_EQ(std::memcmp(frame.data(), expected.data(), frame.size()), 0) << path;
  }
}

TEST_F(RenderPreviewTest, RotateIntoScreenWalksRowsBackwards) {
  // Each pixel holds its own index, cut to 16 bits: from row 204, column 256 on, the values start
  // again at 0. Equal values are thus more than 200 rows apart, and a mix-up of neighbours still
  // shows.
  std::vector<std::uint16_t> picture(320 * 240);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) picture[y * 320 + x] = static_cast<std::uint16_t>(y * 320 + x);
  }
  for (const char* path : SupportedPreviewPaths()) {
    ASSERT_TRUE(simd::UsePath(PreviewDispatch, path));
    FillScreen(0);
    RotateIntoScreen(picture.data(), screen_);
    int wrong = 0;
    for (int k = 0; k < 320; ++k) {
      // Screen row k shows picture column 319 - k from top to bottom: screen pixel 0 is picture
      // pixel 319, the top right one.
      for (int i = 0; i < 240; ++i) wrong += screen()[k * 240 + i] != picture[i * 320 + 319 - k];
    }
    EXPECT_EQ(wrong, 0) << path;
  }
}

// A screen record without pixels or of another shape (a landscape one, rows and pixels the other
// way round) is not written, nor is the frame converted.
TEST_F(RenderPreviewTest, ScreenThatCannotTakeThePictureIsLeftAlone) {
  struct Case {
    const char* what;
    bool pixels;
    int width, height;
  };
  // The landscape case has as many pixels as the real screen, so only a look at width and height
  // themselves can tell it apart.
  constexpr Case Cases[] = {{"no pixels", false, ScreenWidth, ScreenHeight},
                            {"landscape", true, ScreenHeight, ScreenWidth},
                            {"empty", true, 0, 0},
                            {"one row short", true, ScreenWidth, ScreenHeight - 1}};
  std::uint8_t* pixels = screen_.pixels;
  for (const Case& c : Cases) {
    screen_.pixels = c.pixels ? pixels : nullptr;
    screen_.header.width = c.width;
    screen_.header.height = c.height;
    FillScreen(0x1234);
    for (int factor : {1, 2, 4}) {
      std::vector<std::uint8_t> frame = RandomBytes(320 * 240 * 2 * factor * factor, 1);
      const std::vector<std::uint8_t> original = frame;
      RenderPreview(frame.data(), 320 * factor, 240 * factor, screen_);
      // Matters most at factor 1, where the picture is made inside the frame: the screen has to be
      // checked before the conversion starts, not just before the rotation.
      EXPECT_TRUE(frame == original) << c.what << " factor " << factor;
      // Screen() and FillScreen() go through the fixture's own pointer and not screen_.pixels, so
      // they work in the case without pixels too.
      EXPECT_TRUE(Screen() == std::vector<std::uint16_t>(ScreenPixelCount, 0x1234)) << c.what << " factor " << factor;
    }
  }
  screen_.pixels = pixels;
}

}  // namespace
