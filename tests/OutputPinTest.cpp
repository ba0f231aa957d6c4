// The bytes of everything the program writes, pinned: JPEG at every capture size, quality and
// decimation on every implementation, BMP, the preview on every path, a movie with repeated slots
// and sound, and the settings text. Each output is first checked by a reader that does not share
// the program's code (libjpeg-turbo, a BMP reader written here from the file format, a per-pixel
// computation of the preview, ffprobe and ffmpeg), and only then is its hash compared.
//
// A hash row may change only when the new output was checked another way first (decoded, looked
// at, compared with the old one) and the change was meant: the rows are what users keep. On a
// difference the test prints the table as it is now, to paste in once that is done.
//
// The program is reached only through its public entry points, each named in one place below
// (EncodeJpeg, WriteBmpPhoto, RenderOnScreen, RunAviTool, the registry and settings calls of the
// settings tests), so a refactor changes a line there, never a table.

// gtest first: platform/Files.h adds fflush overloads that gtest's fflush(nullptr) would meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "capture/Backlight.h"
#include "image/BmpRow.h"
#include "image/BmpWriter.h"
#include "image/ImageBuffer.h"
#include "image/JpegEncoder.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/RegistryStore.h"
#include "preview/Preview.h"
#include "tests/AviTestFixtures.h"
#include "tests/CodecProcess.h"
#include "tests/JpegDecoding.h"
#include "tests/JpegTestSupport.h"
#include "tests/PreviewFixture.h"
#include "tests/TempDeviceRoot.h"
#include "ui/Settings.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// ---- Hashes and the pin tables ------------------------------------------------------------------

// 64-bit FNV-1a.
struct Fnv1a {
  std::uint64_t value = 0xcbf29ce484222325ull;
  void Add(const void* data, std::size_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < count; ++i) value = (value ^ bytes[i]) * 0x100000001b3ull;
  }
  // Each part with its length first, so that bytes moved from one part to the next change it.
  void AddPart(const void* data, std::size_t count) {
    const std::uint64_t length = count;
    Add(&length, sizeof length);
    Add(data, count);
  }
  void AddPart(const Bytes& bytes) { AddPart(bytes.data(), bytes.size()); }
};

std::uint64_t HashOf(const Bytes& bytes) {
  Fnv1a hash;
  hash.AddPart(bytes);
  return hash.value;
}

struct PinRow {
  std::string name;
  std::uint64_t hash;
};

// Every row as expected, in order; otherwise one failure that lists the table as computed.
void ExpectPins(const char* tableName, const std::vector<PinRow>& expected, const std::vector<PinRow>& computed) {
  bool same = expected.size() == computed.size();
  for (std::size_t i = 0; same && i < expected.size(); ++i)
    same = expected[i].name == computed[i].name && expected[i].hash == computed[i].hash;
  if (same) return;
  std::string table;
  for (const PinRow& row : computed) {
    const bool changed = std::none_of(expected.begin(), expected.end(), [&](const PinRow& e) {
      return e.name == row.name && e.hash == row.hash;
    });
    char line[160];
    std::snprintf(line, sizeof line, "      {\"%s\", 0x%016" PRIx64 "},%s\n", row.name.c_str(), row.hash,
                  changed ? "  // changed" : "");
    table += line;
  }
  ADD_FAILURE() << tableName << " differs from its pins; the rows as computed now:\n" << table;
}

std::string SizeName(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// ---- Inputs -------------------------------------------------------------------------------------

struct Frame {
  std::string name;  // "textured 640x480"
  int width, height;
  Bytes pixels;      // packed U Y0 V Y1
};

constexpr std::pair<int, int> CaptureSizes[] = {{320, 240}, {640, 480}, {1280, 960}};

// Photographs at every capture size, and noise (every sample value, the largest coefficients) at
// every capture size and two others.
const std::vector<Frame>& InputFrames() {
  static const std::vector<Frame> frames = [] {
    std::vector<Frame> all;
    std::uint32_t seed = 11;
    for (auto [w, h] : CaptureSizes) all.push_back({"textured " + SizeName(w, h), w, h, jpegtest::TexturedFrame(w, h, seed++)});
    seed = 21;
    for (auto [w, h] : CaptureSizes) all.push_back({"noise " + SizeName(w, h), w, h, jpegtest::NoiseFrame(w, h, seed++)});
    all.push_back({"noise 18x5", 18, 5, jpegtest::NoiseFrame(18, 5, seed++)});
    all.push_back({"noise 352x288", 352, 288, jpegtest::NoiseFrame(352, 288, seed++)});
    return all;
  }();
  return frames;
}

const Frame& Input(std::string_view name) {
  for (const Frame& f : InputFrames())
    if (f.name == name) return f;
  ADD_FAILURE() << "no input " << name;
  return InputFrames().front();
}

// The frames the tables were made from. If this fails and nothing else was changed, the helpers
// that make them did (or their floating point did): the rows below cannot be compared then.
TEST(OutputPin, InputFramesAreTheOnesThePinsWereMadeFrom) {
  std::vector<PinRow> rows;
  for (const Frame& f : InputFrames()) rows.push_back({f.name, HashOf(f.pixels)});
  ExpectPins("Input frames", {
      {"textured 320x240", 0x08f1098353b2ddde},
      {"textured 640x480", 0x8b6970cdd5852682},
      {"textured 1280x960", 0x532018c3539f8167},
      {"noise 320x240", 0x8dc3c1459683bc13},
      {"noise 640x480", 0xd71a00296b71ac9b},
      {"noise 1280x960", 0xee7f167e824ffe25},
      {"noise 18x5", 0x677283c471c3fd79},
      {"noise 352x288", 0x6b2a287ebaf16f76},
  }, rows);
}

// ---- JPEG ---------------------------------------------------------------------------------------

constexpr std::pair<int, int> Decimations[] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}};
constexpr int Qualities = 7;

// The least PSNR (dB) of the decoded luminance against the decimated source, by quality.
constexpr double TexturedPsnrFloor[Qualities] = {36, 38, 39, 41, 44, 48, 50};
constexpr double NoisePsnrFloor[Qualities] = {21, 27, 33, 39, 44, 48, 50};

// The program's encoder on a frame: one stream, empty when the encoder fails. out is reused from
// call to call (the worst case of a 1280x960 frame is 16 MB).
Bytes EncodeJpeg(const Frame& f, int h, int v, int quality, const char* path, Bytes& out) {
  jpegtest::PathScope scope(path);
  EXPECT_TRUE(scope.ok) << path;
  JpegEncoder encoder{};
  encoder.workspace.decimationX = h;
  encoder.workspace.decimationY = v;
  jpeg::setQuality(encoder, quality);
  const int width = f.width / h, height = f.height / v;
  out.resize(std::max(out.size(), JpegHeaderLength + std::size_t{JpegWorstCaseMcuBytes} * (width / 16) * (height / 8)));
  jpeg::writeHeader(encoder, width, height, out.data());
  if (!jpeg::encodeFrame(encoder, out.data(), out.size(), f.pixels.data())) return {};
  return Bytes(out.begin(), out.begin() + encoder.info.totalLength);
}

// Every stream of one frame at one decimation, quality 0 to 6: the same bytes from every
// implementation, decoded by libjpeg-turbo without a warning at the right size and close to the
// source. The row hashes the seven streams.
PinRow JpegRow(const Frame& f, int h, int v, Bytes& buffer) {
  const std::string name = f.name + " " + std::to_string(h) + "x" + std::to_string(v);
  const double* floor = f.name.starts_with("noise") ? NoisePsnrFloor : TexturedPsnrFloor;
  const Bytes sourceLuma = jpegtest::SourceLuma(f.pixels, f.width, f.height, h, v);
  Fnv1a hash;
  for (int quality = 0; quality < Qualities; ++quality) {
    SCOPED_TRACE(name + " quality " + std::to_string(quality));
    const Bytes stream = EncodeJpeg(f, h, v, quality, "scalar", buffer);
    EXPECT_FALSE(stream.empty());
    for (const char* path : jpegtest::SupportedJpegPaths()) {
      EXPECT_TRUE(EncodeJpeg(f, h, v, quality, path, buffer) == stream) << path << " differs from scalar";
    }
    int width = 0, height = 0;
    std::string error;
    const Bytes luma = jpegtest::DecodeLuma(stream, width, height, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(width, f.width / h);
    EXPECT_EQ(height, f.height / v);
    if (luma.size() == sourceLuma.size()) {
      EXPECT_GE(jpegtest::Psnr(luma, sourceLuma), floor[quality]);
    }
    hash.AddPart(stream);
  }
  return {name, hash.value};
}

TEST(OutputPin, JpegAtEverySizeQualityAndDecimationOnEveryImplementation) {
  ASSERT_EQ(std::string_view(jpegtest::SupportedJpegPaths().back()), "scalar");
  std::vector<PinRow> rows;
  Bytes buffer;
  for (const char* name : {"textured 320x240", "textured 640x480", "textured 1280x960", "noise 320x240"})
    for (auto [h, v] : Decimations) rows.push_back(JpegRow(Input(name), h, v, buffer));
  ExpectPins("JPEG", {
      {"textured 320x240 1x1", 0xb282bd7cf660a1c0},
      {"textured 320x240 2x1", 0x18a4ee503c48eba8},
      {"textured 320x240 1x2", 0x4c0e883301806f77},
      {"textured 320x240 2x2", 0xfca3ef4ef2963c55},
      {"textured 640x480 1x1", 0x24501af1d27ee064},
      {"textured 640x480 2x1", 0xbd772e21b147f4da},
      {"textured 640x480 1x2", 0x7cba73ab9a2023fc},
      {"textured 640x480 2x2", 0x1a38c125c9942c08},
      {"textured 1280x960 1x1", 0xe3a169262c93d0fb},
      {"textured 1280x960 2x1", 0xc90c61c34afe8eb2},
      {"textured 1280x960 1x2", 0x449bb477d43fd0f1},
      {"textured 1280x960 2x2", 0x160703ba33adf7b2},
      {"noise 320x240 1x1", 0x1d7e6816ae369661},
      {"noise 320x240 2x1", 0x3c1100ab7fe73c07},
      {"noise 320x240 1x2", 0x6c2adeedafefefb3},
      {"noise 320x240 2x2", 0xfd34908d5cb84433},
  }, rows);
}

// ---- BMP ---------------------------------------------------------------------------------------

// The program's BMP photo of a frame, written from the frame as it comes.
Bytes WriteBmpPhoto(Bytes& frame, int width, int height) {
  ImageBuffer image;
  image::init(image);
  image.header.width = width;
  image.header.height = height;
  image.header.sizeImage = static_cast<std::uint32_t>(frame.size());
  image.pixels = frame.data();
  image.external = true;
  WFILE* stream = _wfopen(u"\\pin.bmp", u"w+b");
  EXPECT_NE(stream, nullptr);
  if (stream) {
    EXPECT_TRUE(image::writeFrameAsBmp(image, stream));
    EXPECT_EQ(fclose(stream), 0);
  }
  Bytes file = avitest::ReadFile(DeviceRoot() / "pin.bmp");
  fs::remove(DeviceRoot() / "pin.bmp");
  return file;
}

struct BmpPicture {
  int width = 0, height = 0;
  Bytes bgr;  // rows from the top, blue, green and red of each pixel
};

// Reads a file as the format defines an uncompressed 24-bit BMP: the 14-byte file header, the
// 40-byte information header, no colour table, rows padded with zeros to whole 4-byte words,
// the bottom row first. "" or what is wrong with it.
std::string ReadBmp(const Bytes& file, BmpPicture& picture) {
  using avitest::Le16;
  using avitest::Le32;
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return "no BMP file header";
  if (Le32(file, 2) != file.size()) return "the file header gives " + std::to_string(Le32(file, 2)) + " bytes";
  if (Le32(file, 6) != 0) return "reserved words not zero";
  if (Le32(file, 10) != 54) return "pixels at " + std::to_string(Le32(file, 10));
  if (Le32(file, 14) != 40) return "an information header of " + std::to_string(Le32(file, 14)) + " bytes";
  const auto width = static_cast<std::int32_t>(Le32(file, 18));
  const auto height = static_cast<std::int32_t>(Le32(file, 22));
  if (width <= 0 || height <= 0) return "not a bottom-up picture: " + SizeName(width, height);
  if (Le16(file, 26) != 1 || Le16(file, 28) != 24 || Le32(file, 30) != 0) return "not uncompressed 24-bit";
  if (Le32(file, 46) != 0 || Le32(file, 50) != 0) return "a colour table is counted";
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  const std::size_t pixelBytes = rowBytes * static_cast<std::size_t>(height);
  if (Le32(file, 34) != pixelBytes) return "the image size field gives " + std::to_string(Le32(file, 34));
  if (file.size() != 54 + pixelBytes) return std::to_string(file.size() - 54) + " bytes of pixels";
  picture = {width, height, Bytes(static_cast<std::size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = file.data() + 54 + static_cast<std::size_t>(height - 1 - y) * rowBytes;
    std::copy(row, row + width * 3, picture.bgr.begin() + static_cast<std::ptrdiff_t>(y) * width * 3);
    if (std::any_of(row + width * 3, row + rowBytes, [](std::uint8_t b) { return b != 0; }))
      return "padding of picture row " + std::to_string(y) + " not zero";
  }
  return "";
}

std::uint8_t Clamp255(int x) { return static_cast<std::uint8_t>(std::clamp(x, 0, 255)); }

// Blue, green and red of every pixel by the full-range formula of the BMP writer: with
// u = U - 128 and v = V - 128, Y + (453u >> 8), Y + ((-88u - 183v) >> 8), Y + (359v >> 8).
Bytes FullRangeBgr(const Frame& f) {
  Bytes bgr;
  bgr.reserve(static_cast<std::size_t>(f.width) * f.height * 3);
  for (std::size_t at = 0; at + 4 <= f.pixels.size(); at += 4) {
    const int u = f.pixels[at] - 128, v = f.pixels[at + 2] - 128;
    for (const int y : {f.pixels[at + 1], f.pixels[at + 3]}) {
      bgr.insert(bgr.end(), {Clamp255(y + ((453 * u) >> 8)), Clamp255(y + ((-88 * u - 183 * v) >> 8)),
                             Clamp255(y + ((359 * v) >> 8))});
    }
  }
  return bgr;
}

// The BMP writer's row converter paths this processor runs, the scalar definition last.
std::vector<const char*> BmpRowPaths() { return simd::SupportedPaths(BmpRowDispatch); }

// Where two pictures of three bytes a pixel first differ, as "(x, y)"; "" when they do not.
std::string FirstDifference(const Bytes& a, const Bytes& b, int width) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  const auto at = std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
  if (at == static_cast<std::ptrdiff_t>(a.size())) return "";
  return "(" + std::to_string(at / 3 % width) + ", " + std::to_string(at / 3 / width) + ")";
}

TEST(OutputPin, BmpAtEveryCaptureSizeOnEveryRowConverter) {
  TempDeviceRoot root("pin");
  std::vector<PinRow> rows;
  // 18x5: rows of 54 bytes padded to 56, and row ends that the vector converter leaves to the scalar one.
  for (const char* name : {"noise 320x240", "noise 640x480", "noise 1280x960", "noise 18x5"}) {
    const Frame& f = Input(name);
    SCOPED_TRACE(f.name);
    Bytes frame = f.pixels;
    const Bytes file = WriteBmpPhoto(frame, f.width, f.height);
    EXPECT_TRUE(frame == f.pixels) << "the frame is not as it was";
    BmpPicture picture;
    ASSERT_EQ(ReadBmp(file, picture), "");
    ASSERT_EQ(SizeName(picture.width, picture.height), SizeName(f.width, f.height));
    EXPECT_EQ(FirstDifference(picture.bgr, FullRangeBgr(f), f.width), "") << "first pixel off the formula";
    const std::size_t rowBytes = static_cast<std::size_t>(f.width) * 3;
    for (const char* path : BmpRowPaths()) {
      ASSERT_TRUE(simd::UsePath(BmpRowDispatch, path));
      const auto convert = simd::Active(BmpRowDispatch).convert;
      Bytes converted(picture.bgr.size());
      for (int y = 0; y < f.height; ++y)
        convert(f.pixels.data() + static_cast<std::size_t>(y) * f.width * 2, f.width, converted.data() + y * rowBytes);
      EXPECT_EQ(FirstDifference(converted, picture.bgr, f.width), "") << path << " converter";
    }
    simd::UseFastestPath(BmpRowDispatch);
    rows.push_back({f.name, HashOf(file)});
  }
  ExpectPins("BMP", {
      {"noise 320x240", 0x3a84bd625632c67d},
      {"noise 640x480", 0x7773aafd66d313f6},
      {"noise 1280x960", 0x9797de74c200ab77},
      {"noise 18x5", 0x0f2696027a0bb34a},
  }, rows);
}

// ---- The preview --------------------------------------------------------------------------------

// RGB565 by the documented formula: BT.601 limited range scaled by 1024, shifts that truncate,
// each channel clamped.
std::uint16_t Rgb565(int y, int u, int v) {
  const int luma = 1192 * (y - 16), du = u - 128, dv = v - 128;
  const int r = std::clamp((luma + 1634 * dv) >> 13, 0, 31);
  const int g = std::clamp((luma - 401 * du - 833 * dv) >> 12, 0, 63);
  const int b = std::clamp((luma + 2065 * du) >> 13, 0, 31);
  return static_cast<std::uint16_t>(r << 11 | g << 5 | b);
}

constexpr int PortraitWidth = ScreenWidth, PortraitHeight = ScreenHeight;

// The screen of a frame of 320x240 times factor: landscape pixel (X, Y) takes the Y of frame pixel
// (factor X, factor Y) and the U and V of the pair holding frame pixel 2 factor (X / 2), and is
// buffer pixel (319 - X) * 240 + Y.
std::vector<std::uint16_t> ExpectedScreen(const Frame& f) {
  const int factor = f.width / 320;
  std::vector<std::uint16_t> screen(PortraitWidth * PortraitHeight);
  for (int y = 0; y < 240; ++y) {
    const std::uint8_t* row = f.pixels.data() + static_cast<std::size_t>(factor) * y * f.width * 2;
    for (int x = 0; x < 320; ++x) {
      const std::uint8_t* pair = row + 4 * factor * (x / 2);
      screen[(319 - x) * PortraitWidth + y] = Rgb565(row[2 * factor * x + 1], pair[0], pair[2]);
    }
  }
  return screen;
}

// A 320x240 frame after the preview: its own picture in RGB565, row by row, little-endian.
Bytes ExpectedFrameInPlace(const Frame& f) {
  Bytes frame;
  for (std::size_t at = 0; at + 4 <= f.pixels.size(); at += 4) {
    for (const int y : {f.pixels[at + 1], f.pixels[at + 3]}) {
      const std::uint16_t pixel = Rgb565(y, f.pixels[at], f.pixels[at + 2]);
      frame.insert(frame.end(), {static_cast<std::uint8_t>(pixel), static_cast<std::uint8_t>(pixel >> 8)});
    }
  }
  return frame;
}

std::string FirstScreenDifference(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b) {
  const auto at = std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
  if (at == static_cast<std::ptrdiff_t>(a.size())) return "";
  return "landscape (" + std::to_string(319 - at / PortraitWidth) + ", " + std::to_string(at % PortraitWidth) + ")";
}

class OutputPinPreview : public PreviewScreenTest {
 protected:
  static constexpr std::uint16_t Untouched = 0x5AA5;

  // The program's preview of a frame on one path: the screen it leaves (the frame too may change).
  std::vector<std::uint16_t> RenderOnScreen(Bytes& frame, int width, int height, const char* path) {
    EXPECT_TRUE(simd::UsePath(PreviewDispatch, path)) << path;
    FillScreen(Untouched);
    RenderPreview(frame.data(), width, height, screen_);
    return Screen();
  }
};

TEST_F(OutputPinPreview, EveryCaptureSizeOnEveryPath) {
  std::vector<PinRow> rows;
  // 352x288: the sensor mode of the smallest crop, not a frame the preview takes.
  for (const char* name : {"noise 320x240", "noise 640x480", "noise 1280x960", "noise 352x288"}) {
    const Frame& f = Input(name);
    SCOPED_TRACE(f.name);
    const bool taken = f.width * 3 == f.height * 4 && f.width % 320 == 0 && f.width <= 1280;
    const std::vector<std::uint16_t> expected =
        taken ? ExpectedScreen(f) : std::vector<std::uint16_t>(PortraitWidth * PortraitHeight, Untouched);
    const Bytes expectedFrame = f.width == 320 ? ExpectedFrameInPlace(f) : f.pixels;
    std::vector<std::uint16_t> screen;
    Bytes frame;
    for (const char* path : SupportedPreviewPaths()) {
      frame = f.pixels;
      screen = RenderOnScreen(frame, f.width, f.height, path);
      EXPECT_EQ(FirstScreenDifference(screen, expected), "") << path << ": first pixel off";
      EXPECT_TRUE(frame == expectedFrame) << path << ": the frame after the preview";
    }
    Fnv1a hash;
    hash.AddPart(screen.data(), screen.size() * 2);
    hash.AddPart(frame);
    rows.push_back({f.name, hash.value});
  }
  ExpectPins("Preview", {
      {"noise 320x240", 0x9e62f923c51bf5c1},
      {"noise 640x480", 0x5d315185ff179955},
      {"noise 1280x960", 0xb069211551f2bf60},
      {"noise 352x288", 0x8310d40146920948},
  }, rows);
}

// ---- A movie ------------------------------------------------------------------------------------

// The program's movie writer, run through the codec tool in dir.
codectest::CodecResult RunAviTool(const fs::path& dir, const std::string& arguments) {
  codectest::CodecCall call;
  call.args = codectest::Words("avi " + arguments);
  call.cwd = dir.string();
  return codectest::RunCodec(call);
}

// The program's default movie (the 640x480 crop decimated 2x2, quality "Fast", 25 frames a second)
// of five frames, each brighter than the one before, arriving so that the writer repeats some
// slots and keeps one frame waiting; with sound.
TEST(OutputPin, MovieWithRepeatedSlotsAndSound) {
  TempDeviceRoot root("pin");
  constexpr int Width = 640, Height = 480, FrameCount = 5;
  const char* const times = "1000,1040,1200,1210,1330";
  // Frame of each 40 ms slot: 1040 fills one slot, 1200 gives frame 1 two more and frame 2 two,
  // 1210 fills none, 1330 writes the waiting frame 3 into one and gives frame 4 two.
  const std::vector<int> slotFrames = {0, 1, 1, 1, 2, 2, 3, 4, 4};
  constexpr std::size_t SoundBytesPerSlot = 40 * 16;  // 8 kHz, 16 bits, one channel
  std::vector<Bytes> frames;
  std::string uyvy;
  for (int k = 0; k < FrameCount; ++k) {
    Bytes frame = Input("textured 640x480").pixels;
    for (std::size_t i = 1; i < frame.size(); i += 2) frame[i] = Clamp255(frame[i] - 48 + 24 * k);
    uyvy.append(frame.begin(), frame.end());
    frames.push_back(std::move(frame));
  }
  std::string pcm;
  for (int i = 0; i < 4000; ++i) {
    const auto sample = static_cast<std::int16_t>((i * 37 % 1000 - 500) * 50 + i % 7);
    pcm.append(reinterpret_cast<const char*>(&sample), 2);
  }
  std::ofstream(root.path() / "in.uyvy", std::ios::binary) << uyvy;
  std::ofstream(root.path() / "in.pcm", std::ios::binary) << pcm;

  const codectest::CodecResult result = RunAviTool(
      root.path(), "--size 640x480 --decimate 2x2 --quality 1 --period 40 --times " + std::string(times) +
                     " --audio in.pcm in.uyvy out.avi");
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const fs::path movie = root.path() / "out.avi";
  const Bytes file = avitest::ReadFile(movie);
  EXPECT_EQ(avitest::WholeMovieProblems(file), "");

  const avitest::Probe probe = avitest::RunFfprobe(movie);
  EXPECT_EQ(probe.messages, "");
  ASSERT_EQ(probe.streams.size(), 2u);
  EXPECT_EQ(probe.streams[0].at("codec_name"), "mjpeg");
  EXPECT_EQ(probe.streams[0].at("r_frame_rate"), "25/1");
  EXPECT_EQ(probe.streams[0].at("nb_frames"), std::to_string(slotFrames.size()));
  EXPECT_EQ(probe.streams[0].at("nb_read_packets"), std::to_string(slotFrames.size()));
  EXPECT_EQ(probe.streams[1].at("codec_name"), "pcm_s16le");
  EXPECT_EQ(probe.streams[1].at("sample_rate"), "8000");
  EXPECT_EQ(probe.streams[1].at("channels"), "1");
  EXPECT_EQ(probe.streams[1].at("nb_frames"), std::to_string(slotFrames.size() * SoundBytesPerSlot / 2));
  EXPECT_EQ(avitest::DecodeMessages(movie), "");

  // Each slot shows its frame (the source it is closest to), a repeat names an earlier chunk, and
  // the sound is the input from its start.
  std::vector<int> shown;
  std::set<std::uint32_t> videoChunks;
  std::string sound;
  for (const avitest::IndexEntry& e : avitest::ReadIndex(file)) {
    const auto data = file.begin() + 344 + 8 + e.offset;
    if (e.id != "00dc") {
      sound.append(data, data + e.size);
      continue;
    }
    videoChunks.insert(e.offset);
    int width = 0, height = 0;
    std::string error;
    const Bytes luma = jpegtest::DecodeLuma(Bytes(data, data + e.size), width, height, error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(SizeName(width, height), "320x240");
    int best = -1;
    double bestPsnr = 0;
    for (int k = 0; k < FrameCount; ++k) {
      const double psnr = jpegtest::Psnr(luma, jpegtest::SourceLuma(frames[k], Width, Height, 2, 2));
      if (psnr > bestPsnr) {
        best = k;
        bestPsnr = psnr;
      }
    }
    EXPECT_GE(bestPsnr, 36.0);
    shown.push_back(best);
  }
  EXPECT_EQ(shown, slotFrames);
  EXPECT_EQ(videoChunks.size(), static_cast<std::size_t>(FrameCount));
  EXPECT_EQ(sound, pcm.substr(0, slotFrames.size() * SoundBytesPerSlot));

  ExpectPins("Movie", {
      {"640x480 2x2 quality 1, 9 slots, sound", 0x5ab24875a26c340e},
  }, {{"640x480 2x2 quality 1, 9 slots, sound", HashOf(file)}});
}

// ---- The settings text --------------------------------------------------------------------------

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void SetBacklightTimeout(const WCHAR* name, DWORD seconds) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seconds), sizeof seconds),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

struct SettingChange {
  SettingIndex setting;
  std::uint32_t choice;
};
// Brightness 7, Effect "Sepia", Video mode, BMP photos of 1280x960, "Lossless" movies of
// 1280x960, no sound, at most 4 frames a second.
constexpr SettingChange Changes[] = {
    {AdjustBrightness, 6}, {HardwareEffect, 2}, {ModeSetting, 1},   {PhotoFormat, 0},   {PhotoSize, 6},
    {VideoFormat, 0},      {VideoSize, 9},      {SoundSetting, 1}, {MaxFpsSetting, 3},
};

// A first run on a device that has its backlight time-outs: the settings as it loads them, the
// backlight kept on, settings changed, the backlight given back and the settings saved. The texts
// of registry.reg while it runs and after it.
TEST(OutputPin, SettingsTextOfARunWithChangedSettings) {
  TempDeviceRoot root("pin");
  static SettingsRecord record;
  settings::setUp(record);
  ResetBacklight();
  SetBacklightTimeout(u"BatteryTimeout", 30);
  SetBacklightTimeout(u"ACTimeout", 60);
  EXPECT_FALSE(LoadSettings(record));  // none saved yet
  KeepBacklightOn();
  const std::string during = ReadText(root.path() / "registry.reg");
  for (const SettingChange& change : Changes) record.SettingsTable[change.setting].current = change.choice;
  RestoreBacklight();
  EXPECT_EQ(SaveSettings(record), ERROR_SUCCESS);
  const std::string after = ReadText(root.path() / "registry.reg");
  // The next run reads the choices back.
  ResetSettings(record);
  EXPECT_TRUE(LoadSettings(record));
  for (const SettingChange& change : Changes) EXPECT_EQ(record.SettingsTable[change.setting].current, change.choice);
  ResetSettings(record);
  ResetBacklight();

  EXPECT_EQ(during, R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\ControlPanel\Backlight]
"BatteryTimeout"=dword:7fffffff
"ACTimeout"=dword:7fffffff

[HKEY_LOCAL_MACHINE\Software\Norvane\Lumeko\Backlight]
"BatteryTimeout"=dword:0000001e
"ACTimeout"=dword:0000003c
)");
  EXPECT_EQ(after, R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\ControlPanel\Backlight]
"BatteryTimeout"=dword:0000001e
"ACTimeout"=dword:0000003c

[HKEY_LOCAL_MACHINE\Software\Norvane\Lumeko]
"Settings"="6,4,3,4,0,0,0,2,0,0,1,0,6,0,0,9,0,1,1,0,3,"
)");
}

std::vector<BYTE> Utf16Data(std::u16string_view text) {
  std::vector<BYTE> data;
  for (char16_t c : text) data.insert(data.end(), {static_cast<BYTE>(c), static_cast<BYTE>(c >> 8)});
  data.insert(data.end(), {0, 0});
  return data;
}

// The registry file's text form of every kind of value it may hold.
TEST(OutputPin, RegistryTextOfEveryValueForm) {
  RegistryData data;
  data.keys.push_back({u"HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko",
                       {{u"Settings", REG_SZ, Utf16Data(u"4,4,3,4,0,0,0,0,0,0,0,5,4,0,5,2,0,0,1,0,9,")},
                        {u"", REG_SZ, Utf16Data(u"the default value")},
                        {u"quote \" and back\\slash", REG_SZ, Utf16Data(u"caf\u00e9 \u20ac \U0001F600 \"q\" \\")},
                        {u"Two lines", REG_SZ, Utf16Data(u"a\r\nb")},
                        {u"Count", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
                        {u"Short count", REG_DWORD, {0x01, 0x02}},
                        {u"Blob", 3, {0x00, 0x01, 0xFE, 0xFF}},
                        {u"Nothing", 3, {}},
                        {u"Names", 7, Utf16Data(std::u16string_view(u"a\0b\0", 4))}}});
  data.keys.push_back({u"HKEY_CURRENT_USER\\ControlPanel\\Backlight", {}});
  const std::string text = FormatRegistryText(data);
  RegistryData again;
  EXPECT_TRUE(ParseRegistryText(text, again));
  EXPECT_TRUE(again == data) << "the text does not read back";
  EXPECT_EQ(text, R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Norvane\Lumeko]
"Settings"="4,4,3,4,0,0,0,0,0,0,0,5,4,0,5,2,0,0,1,0,9,"
@="the default value"
"quote \" and back\\slash"="café € 😀 \"q\" \\"
"Two lines"=hex(1):61,00,0d,00,0a,00,62,00,00,00
"Count"=dword:12345678
"Short count"=hex(4):01,02
"Blob"=hex:00,01,fe,ff
"Nothing"=hex:
"Names"=hex(7):61,00,00,00,62,00,00,00,00,00

[HKEY_CURRENT_USER\ControlPanel\Backlight]
)");
}

}  // namespace
