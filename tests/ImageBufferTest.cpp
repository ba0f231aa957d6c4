/*
 * Checks the life of a 16-bit image: init, resize, release and the vertical flip. An image either
 * owns storage, with its pixels starting at an aligned place inside it, or borrows pixels from
 * elsewhere and is marked external. The tests follow how resize moves between these states, what
 * it leaves when it gets no memory, and that release frees only what is owned. Every image needs
 * init before its first resize.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "image/ImageBuffer.h"

namespace {

TEST(ImageBuffer, InitDescribesAnEmptySixteenBitPicture) {
  ImageBuffer image;
  // The garbage fill makes any field that init forgets show up, since 0x5A bytes match none of the
  // expected values.
  std::memset(&image, 0x5A, sizeof image);
  image::init(image);
  EXPECT_EQ(image.header.size, 40u);
  EXPECT_EQ(image.header.width, 0);
  EXPECT_EQ(image.header.height, 0);
  EXPECT_EQ(image.header.planes, 1);
  EXPECT_EQ(image.header.bitCount, 16);
  EXPECT_EQ(image.header.compression, 0u);
  EXPECT_EQ(image.header.sizeImage, 0u);
  EXPECT_EQ(image.header.xPelsPerMeter, 3780);
  EXPECT_EQ(image.header.yPelsPerMeter, 3780);
  EXPECT_EQ(image.header.clrUsed, 0u);
  EXPECT_EQ(image.header.clrImportant, 0u);
  EXPECT_EQ(image.storage, nullptr);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_FALSE(image.external);
}

TEST(ImageBuffer, ResizeGivesAlignedPixelsInsideItsStorage) {
  for (auto [w, h] : {std::pair{1280, 960}, {240, 320}, {3, 1}, {1, 1}}) {
    ImageBuffer image;
    image::init(image);
    image::resize(image, w, h);
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.pixels) % 32, 0u);
    EXPECT_GE(image.pixels, image.storage);
    // Moving the start up to the next multiple of 32 skips at most 31 bytes, so the pixels begin
    // less than 32 bytes into the storage.
    EXPECT_LT(image.pixels, image.storage + 32);
    EXPECT_EQ(image.header.sizeImage, static_cast<std::uint32_t>(w * h * 2));
    EXPECT_EQ(image.header.width, w);
    EXPECT_EQ(image.header.height, h);
    std::memset(image.pixels, 0xEE, static_cast<std::size_t>(w) * h * 2);  // all of it is usable
    image::release(image);
    EXPECT_EQ(image.storage, nullptr);
  }
}

// Without the memory for the new size the image has no picture at all, not a stale or a
// smaller one, and the next resize tries again.
TEST(ImageBuffer, WithoutTheMemoryResizeLeavesNoPicture) {
  ImageBuffer image;
  image::init(image);
  image::resize(image, 320, 240);
  // From here each allocation fails. The larger size needs 2,457,600 bytes against the 153,600
  // held, so the old storage cannot serve it.
  image::setStorageAllocation([](std::size_t) -> std::uint8_t* { return nullptr; });
  image::resize(image, 1280, 960);
  // Null brings the normal allocation back, which the last resize of this test relies on. The hook
  // is shared by all images, so leaving it set would break later tests.
  image::setStorageAllocation(nullptr);
  EXPECT_EQ(image.storage, nullptr);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.header.sizeImage, 0u);
  EXPECT_EQ(image.header.width, 0);
  EXPECT_EQ(image.header.height, 0);
  image::resize(image, 1280, 960);
  ASSERT_NE(image.pixels, nullptr);
  EXPECT_EQ(image.header.sizeImage, 1280u * 960 * 2);
  image::release(image);
}

TEST(ImageBuffer, ResizeToTheSameSizeKeepsTheStorage) {
  ImageBuffer image;
  image::init(image);
  image::resize(image, 320, 240);
  std::uint8_t* storage = image.storage;
  std::uint8_t* pixels = image.pixels;
  image.pixels[0] = 0x42;
  image::resize(image, 320, 240);
  EXPECT_EQ(image.storage, storage);
  EXPECT_EQ(image.pixels, pixels);
  EXPECT_EQ(image.pixels[0], 0x42);
  image::resize(image, 240, 320);  // same byte count: kept, dimensions change
  EXPECT_EQ(image.storage, storage);
  EXPECT_EQ(image.header.width, 240);
  EXPECT_EQ(image.header.height, 320);
  image::release(image);
}

TEST(ImageBuffer, ResizingABorrowedBufferTakesOwnStorage) {
  // The borrowed frame has 64 * 8 * 2 = 1024 bytes, exactly what the resize asks for. A matching
  // size must not be enough to keep pixels that belong to someone else.
  std::vector<std::uint8_t> frame(64 * 8 * 2, 7);
  ImageBuffer image;
  image::init(image);
  image.header.width = 64;
  image.header.height = 8;
  image.header.sizeImage = static_cast<std::uint32_t>(frame.size());
  image.pixels = frame.data();
  image.external = true;
  image::resize(image, 64, 8);
  EXPECT_FALSE(image.external);
  EXPECT_NE(image.pixels, frame.data());
  EXPECT_NE(image.storage, nullptr);
  EXPECT_EQ(frame[0], 7);
  image::release(image);
}

TEST(ImageBuffer, ResizeToNothingLeavesNoStorage) {
  ImageBuffer image;
  image::init(image);
  image::resize(image, 16, 16);
  image::resize(image, 0, 16);
  // Storage is already gone here, so this test needs no release.
  EXPECT_EQ(image.storage, nullptr);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.header.sizeImage, 0u);
}

TEST(ImageBuffer, ReleaseNeverFreesBorrowedPixels) {
  std::vector<std::uint8_t> frame(16, 1);
  ImageBuffer image;
  image::init(image);
  image.pixels = frame.data();
  image.external = true;
  image::release(image);  // ASan would report a bad free
  EXPECT_EQ(frame[0], 1);
}

TEST(ImageBuffer, FlipSwapsRows) {
  struct Case { int width, height; };
  // One row must stay as it is, and the odd heights have a middle row that keeps its place.
  for (const Case c : {Case{2, 1}, Case{2, 2}, Case{4, 3}, Case{1000, 5}}) {
    ImageBuffer image;
    image::init(image);
    image::resize(image, c.width, c.height);
    const std::size_t row = static_cast<std::size_t>(c.width) * 2;
    // Rows differ by 31 to 124 at each byte, which does not vanish when the value is cut to eight
    // bits, so a row in the wrong place is noticed.
    for (int y = 0; y < c.height; ++y)
      for (std::size_t i = 0; i < row; ++i) image.pixels[y * row + i] = static_cast<std::uint8_t>(y * 31 + i);
    image::flipVertical(image);
    for (int y = 0; y < c.height; ++y) {
      // With three rows, row 0 now holds old row 2, row 1 its own, and row 2 old row 0.
      const int from = c.height - 1 - y;
      for (std::size_t i = 0; i < row; ++i)
        ASSERT_EQ(image.pixels[y * row + i], static_cast<std::uint8_t>(from * 31 + i)) << c.height << " row " << y;
    }
    image::release(image);
  }
}

}  // namespace
