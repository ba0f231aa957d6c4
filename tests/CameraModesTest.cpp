// The choice of a camera mode for the asked picture, on the mode lists of real cameras; the centred
// crop to the asked shape; the descriptions of modes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/CameraModes.h"

namespace {

CameraMode Raw(const char* format, int width, int height, int rateNumerator, int rateDenominator = 1) {
  return {CameraMode::Coding::Raw, format, width, height, rateNumerator, rateDenominator};
}
CameraMode Yuy2(int width, int height, int rateNumerator, int rateDenominator = 1) {
  return Raw("YUY2", width, height, rateNumerator, rateDenominator);
}
CameraMode Nv12(int width, int height, int rateNumerator, int rateDenominator = 1) {
  return Raw("NV12", width, height, rateNumerator, rateDenominator);
}
CameraMode Jpeg(int width, int height, int rateNumerator, int rateDenominator = 1) {
  return {CameraMode::Coding::Jpeg, "", width, height, rateNumerator, rateDenominator};
}

// The mode lists of real cameras, in the order the cameras give them.
const std::vector<CameraMode> UsbWebcam{Yuy2(160, 120, 30),  Yuy2(320, 240, 30),   Yuy2(640, 480, 30),
                                        Yuy2(1280, 720, 10), Jpeg(640, 480, 30),   Jpeg(1280, 720, 30),
                                        Jpeg(1920, 1080, 30)};
const std::vector<CameraMode> WideLaptop{Jpeg(1280, 720, 30), Yuy2(320, 180, 30), Yuy2(640, 360, 30),
                                         Yuy2(1280, 720, 10)};
const std::vector<CameraMode> Nv12Only{Nv12(640, 480, 30), Nv12(1280, 720, 30), Nv12(1920, 1080, 30)};
const std::vector<CameraMode> SlowCamera{Yuy2(320, 240, 15), Yuy2(640, 480, 15), Yuy2(1280, 1024, 15, 2)};
const std::vector<CameraMode> VgaOnly{Yuy2(640, 480, 30)};

bool SameCrop(const PictureCrop& a, const PictureCrop& b) {
  return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

std::string CropText(const PictureCrop& crop) {
  return std::to_string(crop.width) + "x" + std::to_string(crop.height) + " at " + std::to_string(crop.left) +
         "," + std::to_string(crop.top);
}

void ExpectChoice(const std::vector<CameraMode>& modes, int askedWidth, int askedHeight, const CameraMode& mode,
                  PictureCrop crop, bool scaledUp) {
  const std::optional<ModeChoice> choice = ChooseCameraMode(modes, askedWidth, askedHeight);
  ASSERT_TRUE(choice.has_value());
  EXPECT_TRUE(choice->mode == mode) << DescribeMode(choice->mode) << ", not " << DescribeMode(mode);
  EXPECT_TRUE(SameCrop(choice->crop, crop)) << CropText(choice->crop) << ", not " << CropText(crop);
  EXPECT_EQ(choice->scaledUp, scaledUp);
}

struct ChoiceCase {
  const char* camera;
  const std::vector<CameraMode>* modes;
  int askedWidth, askedHeight;
  CameraMode mode;
  PictureCrop crop;  // left, top, width, height
  bool scaledUp;
};

TEST(CameraModeChoice, RealCamerasForEachAskedSize) {
  const ChoiceCase cases[] = {
      // 1280x720 gives 960x720 at 4:3, short of 960 lines; 1920x1080 gives 1440x1080.
      {"USB webcam", &UsbWebcam, 1280, 960, Jpeg(1920, 1080, 30), {240, 0, 1440, 1080}, false},
      // Both 640x480@30 cover it whole: the raw one.
      {"USB webcam", &UsbWebcam, 640, 480, Yuy2(640, 480, 30), {0, 0, 640, 480}, false},
      // 320x240 gives 292x240 at 11:9 (293 down to even); 640x480 gives 586x480, left 27 -> 26.
      {"USB webcam", &UsbWebcam, 352, 288, Yuy2(640, 480, 30), {26, 0, 586, 480}, false},
      {"USB webcam", &UsbWebcam, 320, 240, Yuy2(320, 240, 30), {0, 0, 320, 240}, false},
      // 4:3 crops: 1280x720 -> 960x720, 640x360 -> 480x360, 320x180 -> 240x180; none is 960 high,
      // the largest is scaled up.
      {"16:9 laptop", &WideLaptop, 1280, 960, Jpeg(1280, 720, 30), {160, 0, 960, 720}, true},
      {"16:9 laptop", &WideLaptop, 640, 480, Jpeg(1280, 720, 30), {160, 0, 960, 720}, false},
      // 11:9 crops: 320x180 -> 220x180, 640x360 -> 440x360 at left 100.
      {"16:9 laptop", &WideLaptop, 352, 288, Yuy2(640, 360, 30), {100, 0, 440, 360}, false},
      {"16:9 laptop", &WideLaptop, 320, 240, Yuy2(640, 360, 30), {80, 0, 480, 360}, false},
      {"NV12 camera", &Nv12Only, 1280, 960, Nv12(1920, 1080, 30), {240, 0, 1440, 1080}, false},
      {"NV12 camera", &Nv12Only, 640, 480, Nv12(640, 480, 30), {0, 0, 640, 480}, false},
      {"NV12 camera", &Nv12Only, 352, 288, Nv12(640, 480, 30), {26, 0, 586, 480}, false},
      {"NV12 camera", &Nv12Only, 320, 240, Nv12(640, 480, 30), {0, 0, 640, 480}, false},
      // Nothing at 25: among the modes at 15 only; 1280x1024@7.5 would cover 1280x960 but is slower.
      {"slow camera", &SlowCamera, 1280, 960, Yuy2(640, 480, 15), {0, 0, 640, 480}, true},
      {"slow camera", &SlowCamera, 640, 480, Yuy2(640, 480, 15), {0, 0, 640, 480}, false},
      {"slow camera", &SlowCamera, 352, 288, Yuy2(640, 480, 15), {26, 0, 586, 480}, false},
      {"slow camera", &SlowCamera, 320, 240, Yuy2(320, 240, 15), {0, 0, 320, 240}, false},
      {"640x480 only", &VgaOnly, 1280, 960, Yuy2(640, 480, 30), {0, 0, 640, 480}, true},
      {"640x480 only", &VgaOnly, 640, 480, Yuy2(640, 480, 30), {0, 0, 640, 480}, false},
      {"640x480 only", &VgaOnly, 352, 288, Yuy2(640, 480, 30), {26, 0, 586, 480}, false},
      {"640x480 only", &VgaOnly, 320, 240, Yuy2(640, 480, 30), {0, 0, 640, 480}, false},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(std::string(c.camera) + " asked " + std::to_string(c.askedWidth) + "x" +
                 std::to_string(c.askedHeight));
    ExpectChoice(*c.modes, c.askedWidth, c.askedHeight, c.mode, c.crop, c.scaledUp);
  }
}

TEST(CameraModeChoice, RateComesBeforeRawCoding) {
  // Raw 1280x720@10 covers 1280x720 whole as JPEG 1280x720@30 does, but is under 25 a second.
  ExpectChoice(UsbWebcam, 1280, 720, Jpeg(1280, 720, 30), {0, 0, 1280, 720}, false);
}

TEST(CameraModeChoice, RawBeforeJpegAtEqualSizeAndRate) {
  const std::vector<CameraMode> modes{Jpeg(640, 480, 30), Yuy2(640, 480, 30)};
  ExpectChoice(modes, 640, 480, Yuy2(640, 480, 30), {0, 0, 640, 480}, false);
  ExpectChoice(modes, 1280, 960, Yuy2(640, 480, 30), {0, 0, 640, 480}, true);
}

TEST(CameraModeChoice, HigherRateBeforeRawAtEqualSize) {
  const std::vector<CameraMode> modes{Yuy2(640, 480, 30), Jpeg(640, 480, 60)};
  ExpectChoice(modes, 640, 480, Jpeg(640, 480, 60), {0, 0, 640, 480}, false);
}

TEST(CameraModeChoice, ListOrderAtEqualSizeRateAndCoding) {
  ExpectChoice({Yuy2(640, 480, 30), Nv12(640, 480, 30)}, 320, 240, Yuy2(640, 480, 30), {0, 0, 640, 480}, false);
  ExpectChoice({Nv12(640, 480, 30), Yuy2(640, 480, 30)}, 320, 240, Nv12(640, 480, 30), {0, 0, 640, 480}, false);
}

TEST(CameraModeChoice, SmallestIsFewestPixelsNotSmallestCrop) {
  // Asked 640x480: 1280x720 (921600 pixels, crop 960x720) and 800x600 (480000, crop 800x600) cover
  // it; the fewer pixels win though the crop is smaller.
  ExpectChoice({Yuy2(1280, 720, 30), Yuy2(800, 600, 30)}, 640, 480, Yuy2(800, 600, 30), {0, 0, 800, 600}, false);
}

TEST(CameraModeChoice, RatesCompareExactly) {
  // 50/2 is 25 exactly, 2499/100 is under: only 50/2 counts as smooth.
  ExpectChoice({Yuy2(1280, 960, 2499, 100), Yuy2(640, 480, 50, 2)}, 1280, 960, Yuy2(640, 480, 50, 2),
               {0, 0, 640, 480}, true);
  // 30000/1001 (29.97) is at least 25.
  ExpectChoice({Yuy2(640, 480, 15), Nv12(1280, 960, 30000, 1001)}, 1280, 960, Nv12(1280, 960, 30000, 1001),
               {0, 0, 1280, 960}, false);
  // 15/2 and 30/4 are the same highest rate: both are in the choice, the larger covers.
  ExpectChoice({Yuy2(640, 480, 15, 2), Yuy2(1280, 1024, 30, 4)}, 1280, 960, Yuy2(1280, 1024, 30, 4),
               {0, 32, 1280, 960}, false);
}

TEST(CameraModeChoice, NoRateCountsAsBelow25) {
  ExpectChoice({Yuy2(1920, 1080, 0), Yuy2(640, 480, 30)}, 1280, 960, Yuy2(640, 480, 30), {0, 0, 640, 480}, true);
  // No mode has a rate: 0/1 is the highest, and all of them are in the choice.
  ExpectChoice({Yuy2(640, 480, 0), Yuy2(1280, 960, 0)}, 1280, 960, Yuy2(1280, 960, 0), {0, 0, 1280, 960}, false);
}

TEST(CameraModeChoice, IgnoresModesWithoutSize) {
  // The 30 a second modes have no size: they do not make 25 the floor.
  ExpectChoice({Yuy2(0, 480, 30), Yuy2(640, -480, 30), Yuy2(640, 480, 15)}, 640, 480, Yuy2(640, 480, 15),
               {0, 0, 640, 480}, false);
  EXPECT_FALSE(ChooseCameraMode(std::vector<CameraMode>{Yuy2(0, 0, 30)}, 640, 480).has_value());
}

TEST(CameraModeChoice, NoneForAnEmptyListOrNoAskedSize) {
  EXPECT_FALSE(ChooseCameraMode({}, 640, 480).has_value());
  EXPECT_FALSE(ChooseCameraMode(UsbWebcam, 0, 480).has_value());
  EXPECT_FALSE(ChooseCameraMode(UsbWebcam, 640, -1).has_value());
}

struct CropCase {
  int width, height, shapeWidth, shapeHeight;
  PictureCrop crop;  // left, top, width, height
};

TEST(CameraModeCrop, CentredCrops) {
  const CropCase cases[] = {
      {1280, 720, 4, 3, {160, 0, 960, 720}},
      {1920, 1080, 4, 3, {240, 0, 1440, 1080}},
      {640, 480, 11, 9, {26, 0, 586, 480}},    // 5280/9 = 586.7 -> 586; left 27 -> 26
      {320, 240, 11, 9, {14, 0, 292, 240}},    // 2640/9 = 293.3 -> 293 -> 292; left 14
      {640, 480, 4, 3, {0, 0, 640, 480}},      // already of the shape
      {640, 480, 640, 480, {0, 0, 640, 480}},  // the shape as the asked size, unreduced
      {1280, 1024, 4, 3, {0, 32, 1280, 960}},  // taller than the shape
      {640, 480, 16, 9, {0, 60, 640, 360}},
      {176, 144, 4, 3, {0, 6, 176, 132}},
      {100, 100, 3, 2, {0, 16, 100, 66}},       // 200/3 = 66.7 -> 66; top 34/2 = 17 -> 16
      {1000, 999, 1, 1, {0, 0, 998, 998}},      // 999 -> 998 each way; left 1 -> 0
      {1000, 997, 1, 1, {2, 0, 996, 996}},      // width 997 -> 996, left 2; height 997 -> 996
      {60000, 50000, 59999, 50000, {0, 0, 59998, 50000}},  // products past 32 bits
  };
  for (const CropCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " + std::to_string(c.shapeWidth) +
                 ":" + std::to_string(c.shapeHeight));
    const PictureCrop crop = CentredCrop(c.width, c.height, c.shapeWidth, c.shapeHeight);
    EXPECT_TRUE(SameCrop(crop, c.crop)) << CropText(crop) << ", not " << CropText(c.crop);
  }
}

TEST(CameraModeDescribe, Modes) {
  EXPECT_EQ(DescribeMode(Yuy2(640, 480, 30)), "YUY2 640x480@30");
  EXPECT_EQ(DescribeMode(Jpeg(1280, 720, 30)), "JPEG 1280x720@30");
  EXPECT_EQ(DescribeMode(Nv12(1920, 1080, 60, 2)), "NV12 1920x1080@30");
  EXPECT_EQ(DescribeMode(Yuy2(1280, 1024, 15, 2)), "YUY2 1280x1024@7.5");
  EXPECT_EQ(DescribeMode(Jpeg(640, 480, 25, 2)), "JPEG 640x480@12.5");
  EXPECT_EQ(DescribeMode(Nv12(1920, 1080, 30000, 1001)), "NV12 1920x1080@29.97");
  EXPECT_EQ(DescribeMode(Nv12(1920, 1080, 60000, 1001)), "NV12 1920x1080@59.94");
  EXPECT_EQ(DescribeMode(Yuy2(640, 480, 10, 3)), "YUY2 640x480@3.33");
  EXPECT_EQ(DescribeMode(Yuy2(640, 480, 2, 3)), "YUY2 640x480@0.67");     // 0.666 rounds up
  EXPECT_EQ(DescribeMode(Yuy2(640, 480, 29999, 1000)), "YUY2 640x480@30");  // 29.999 rounds to 30
  EXPECT_EQ(DescribeMode(Yuy2(640, 480, 0)), "YUY2 640x480");
}

TEST(CameraModeDescribe, ModesJoined) {
  EXPECT_EQ(DescribeModes(WideLaptop), "JPEG 1280x720@30, YUY2 320x180@30, YUY2 640x360@30, YUY2 1280x720@10");
  EXPECT_EQ(DescribeModes(std::vector<CameraMode>{Yuy2(640, 480, 15, 2)}), "YUY2 640x480@7.5");
  EXPECT_EQ(DescribeModes({}), "");
}

}  // namespace
