/*
 * Wraps hand-made camera frames as borrowed image buffers, has the BMP writer put them in a
 * temporary device root, then reads the files back as raw bytes and compares header fields,
 * colours, fill bytes and row order with worked-out values. Frames hold two pixels in four bytes,
 * in the order U, Y0, V, Y1, so a photo takes width * height * 2 bytes. The failure test steers
 * the file layer through a process-wide fault plan, which has to be cleared again before other
 * tests write files.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/BmpWriter.h"
#include "image/ImageBuffer.h"
#include "platform/Files.h"
#include "platform/test/FaultyFileSystem.h"
#include "tests/TempDeviceRoot.h"

namespace {

namespace fs = std::filesystem;

class BmpWriter : public ::testing::Test {
 protected:
  void SetUp() override {
  }
  void TearDown() override {
    // An empty plan ends fault injection, even when a test stopped at a failed assertion while its
    // plan was in force.
    SetFileFaultPlan({});
  }

  // A file that cannot be opened comes back as an empty vector, so a size check has to come before
  // indexing.
  std::vector<std::uint8_t> Read(const char* name) {
    std::ifstream in(root_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // A camera frame wrapped as a photo does it: borrowed and written from its top-down rows.
  bool WritePhoto(std::vector<std::uint8_t>& frame, int width, int height, const WCHAR* path) {
    ImageBuffer image;
    image::init(image);
    image.header.width = width;
    image.header.height = height;
    image.header.sizeImage = static_cast<std::uint32_t>(width * height * 2);
    image.pixels = frame.data();
    image.external = true;
    WFILE* file = _wfopen(path, u"w+b");
    if (!file) return false;
    const bool written = image::writeFrameAsBmp(image, file);
    // fclose comes first in the condition so that the file is closed even after a failed write.
    // Its result counts too, because buffered bytes may reach the disk only then.
    return fclose(file) == 0 && written;
  }

  // Has to stay above root_, whose initialiser calls path() on it; members are initialised in
  // declaration order.
  TempDeviceRoot deviceRoot_{"bmp"};
  const fs::path root_ = deviceRoot_.path();
};

// The top byte is widened to unsigned before the shift, since a byte of 0x80 or more moved up by
// 24 does not fit a signed int. The bytes 36 84 03 00 give 0x38436, which is 230454.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// U and V of 128 are neutral, so the three colour bytes of each pixel come out equal to y.
std::vector<std::uint8_t> Grey(int width, int height, std::uint8_t y) {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 2);
  for (std::size_t i = 0; i < frame.size(); i += 2) {
    frame[i] = 128;
    frame[i + 1] = y;
  }
  return frame;
}

TEST_F(BmpWriter, FileSizeAndHeader) {
  struct Case { int width, height; std::uint32_t rowBytes, fileSize; };
  // Rows are padded to a multiple of 4 bytes: width 2 needs 6 and takes 8, width 6 needs 18 and
  // takes 20, width 320 needs 960 and gets no fill. The file size is 54 + rowBytes * height, so
  // 2x3 gives 54 + 24 = 78.
  const Case cases[] = {{320, 240, 960, 230454}, {2, 1, 8, 62}, {2, 3, 8, 78}, {6, 2, 20, 94}};
  for (const Case& c : cases) {
    auto frame = Grey(c.width, c.height, 90);
    ASSERT_TRUE(WritePhoto(frame, c.width, c.height, u"\\photo.bmp"));
    const auto file = Read("photo.bmp");
    ASSERT_EQ(file.size(), c.fileSize) << c.width;
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Le32(file, 2), c.fileSize);
    EXPECT_EQ(Le32(file, 6), 0u);
    EXPECT_EQ(Le32(file, 10), 54u);
    EXPECT_EQ(Le32(file, 14), 40u);
    EXPECT_EQ(Le32(file, 18), static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(Le32(file, 22), static_cast<std::uint32_t>(c.height));
    EXPECT_EQ(Le16(file, 26), 1);
    EXPECT_EQ(Le16(file, 28), 24);
    EXPECT_EQ(Le32(file, 30), 0u);
    EXPECT_EQ(Le32(file, 34), c.rowBytes * c.height);
    EXPECT_EQ(Le32(file, 38), 3780u);
    EXPECT_EQ(Le32(file, 42), 3780u);
    EXPECT_EQ(Le32(file, 46), 0u);
    EXPECT_EQ(Le32(file, 50), 0u);
    // Colour bytes, then zero fill up to the row length.
    for (int y = 0; y < c.height; ++y) {
      const std::size_t row = 54 + y * c.rowBytes;
      for (std::uint32_t i = 0; i < c.rowBytes; ++i) {
        EXPECT_EQ(file[row + i], i < static_cast<std::uint32_t>(c.width * 3) ? 90 : 0) << i;
      }
    }
  }
}

TEST_F(BmpWriter, ConvertsFullRangeYCbCr) {
  struct Case { std::uint8_t u, y0, v, y1; std::uint8_t bgr0[3], bgr1[3]; };
  const Case cases[] = {
      {128, 77, 128, 200, {77, 77, 77}, {200, 200, 200}},   // grey keeps Y
      {255, 200, 128, 0, {255, 156, 200}, {224, 0, 0}},      // blue clamped from 424; db = 224
      {128, 100, 255, 100, {100, 9, 255}, {100, 9, 255}},    // dg = -183*127>>8 = -91, dr = 178
      {0, 10, 0, 250, {0, 145, 0}, {23, 255, 70}},           // db = -227, dg = 135, dr = -180
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> frame = {c.u, c.y0, c.v, c.y1};
    ASSERT_TRUE(WritePhoto(frame, 2, 1, u"\\c.bmp"));
    const auto file = Read("c.bmp");
    ASSERT_EQ(file.size(), 62u);
    for (int i = 0; i < 3; ++i) {
      // The first pixel fills bytes 54 to 56 and the second 57 to 59, in the order blue, green,
      // red. Both use the same U and V, so only Y tells them apart.
      EXPECT_EQ(file[54 + i], c.bgr0[i]) << int(c.u) << " " << int(c.v) << " byte " << i;
      EXPECT_EQ(file[57 + i], c.bgr1[i]) << int(c.u) << " " << int(c.v) << " byte " << i;
    }
  }
}

TEST_F(BmpWriter, FirstRowOfTheFileIsTheBottomOfThePicture) {
  const int width = 4, height = 3;
  std::vector<std::uint8_t> frame;
  // Each picture row gets its own grey, 10, 11 and 12 from the top, so the first row in the file
  // must hold 12.
  for (int y = 0; y < height; ++y)
    for (int p = 0; p < width / 2; ++p) frame.insert(frame.end(), {128, std::uint8_t(10 + y), 128, std::uint8_t(10 + y)});
  const auto original = frame;
  ASSERT_TRUE(WritePhoto(frame, width, height, u"\\flip.bmp"));
  EXPECT_EQ(frame, original);  // only read
  const auto file = Read("flip.bmp");
  const std::size_t rowBytes = 12;
  for (int fileRow = 0; fileRow < height; ++fileRow)
    EXPECT_EQ(file[54 + fileRow * rowBytes], 10 + (height - 1 - fileRow)) << fileRow;
}

TEST_F(BmpWriter, ReplacesAnOlderFile) {
  // Far longer than the new photo, so a tail left from the old file would show in the size.
  std::ofstream(root_ / "old.bmp") << std::string(100000, 'x');
  auto frame = Grey(2, 1, 5);
  ASSERT_TRUE(WritePhoto(frame, 2, 1, u"\\old.bmp"));
  EXPECT_EQ(Read("old.bmp").size(), 62u);
}

TEST_F(BmpWriter, FailuresReturnFalse) {
  auto frame = Grey(320, 240, 5);
  EXPECT_FALSE(WritePhoto(frame, 320, 240, u"\\no such folder\\x.bmp"));
  // A 1280x960 photo reaches the system in 2 writes, each passing the stream's buffer: the header
  // with the first 480 rows of 3,840 bytes, then the other 480.
  auto large = Grey(1280, 960, 5);
  for (long long failing : {1, 2}) {
    FileFaultPlan plan;
    plan.failWrite = failing;
    SetFileFaultPlan(plan);
    EXPECT_FALSE(WritePhoto(large, 1280, 960, u"\\fail.bmp")) << failing;
    // Together with the next check this pins the count to exactly the failing write. It relies on
    // the count starting again when a plan is installed.
    EXPECT_GE(FileWriteCount(), failing);
    EXPECT_LE(FileWriteCount(), failing);  // no write after the failed one
  }
  // Room for nothing, for one byte less than the 54-byte header, for part of the pixels, and for
  // one byte less than the whole file of 230454.
  for (long long room : {0LL, 53LL, 1000LL, 230453LL}) {
    FileFaultPlan full;
    full.diskFullAt = room;
    fs::remove(root_ / "full.bmp");
    SetFileFaultPlan(full);
    EXPECT_FALSE(WritePhoto(frame, 320, 240, u"\\full.bmp")) << room;
  }
  // The same frame must succeed once the plan is gone, which shows that the earlier failures came
  // from the plan and left nothing behind.
  SetFileFaultPlan({});
  EXPECT_TRUE(WritePhoto(frame, 320, 240, u"\\fine.bmp"));
  EXPECT_EQ(Read("fine.bmp").size(), 230454u);
}

}  // namespace
