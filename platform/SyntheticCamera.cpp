// The synthetic camera source: a scene of our own, drawn from the frame number alone.
#include <vector>

#include "platform/CameraSources.h"
#include "platform/Threads.h"

namespace {

// The scene is laid out on a 1280 x 960 canvas; every sensor mode samples the same field of
// view, so a crop of a larger mode is a true digital zoom.
constexpr int CanvasWidth = 1280, CanvasHeight = 960;
constexpr int BarsHeight = 240, BarWidth = 160;
constexpr int PlateX = 640, PlateY = 480, PlateRadius = 200;
constexpr int PlateRingScale = 164;  // rings 2 canvas pixels apart at the plate's edge
constexpr int SquareSize = 96, SquareTop = 760, SquareStep = 8;
constexpr int CounterTop = 900, CounterHeight = 40, CounterCell = 40, CounterBits = 16;

struct Yuv {
  std::uint8_t y, u, v;
};
// 100% colour bars in ITU-R BT.601 studio range: white, yellow, cyan, green, magenta, red,
// blue, black.
constexpr Yuv Bars[8] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                         {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
constexpr Yuv White{235, 128, 128}, Black{16, 128, 128}, Red{81, 90, 240};

struct SceneAxes {
  std::vector<int> x, y, rampY;  // canvas column and row of each sensor pixel; background luma
  void resize(int width, int height) {
    x.resize(static_cast<std::size_t>(width));
    rampY.resize(static_cast<std::size_t>(width));
    y.resize(static_cast<std::size_t>(height));
    for (int i = 0; i < width; ++i) {
      x[static_cast<std::size_t>(i)] = i * CanvasWidth / width;
      rampY[static_cast<std::size_t>(i)] = 16 + x[static_cast<std::size_t>(i)] * 219 / (CanvasWidth - 1);
    }
    for (int j = 0; j < height; ++j) y[static_cast<std::size_t>(j)] = j * CanvasHeight / height;
  }
};

int SquareLeft(std::uint64_t n) {
  return static_cast<int>((n * SquareStep) % (CanvasWidth + SquareSize)) - SquareSize;
}

Yuv SceneAt(int sx, int sy, int rampY, std::uint64_t n, int squareLeft) {
  if (sy < BarsHeight) return Bars[sx / BarWidth];
  int dx = sx - PlateX, dy = sy - PlateY;
  int d2 = dx * dx + dy * dy;
  if (d2 < PlateRadius * PlateRadius) return ((d2 * PlateRingScale) >> 16) & 1 ? White : Black;
  if (sy >= SquareTop && sy < SquareTop + SquareSize && sx >= squareLeft && sx < squareLeft + SquareSize)
    return Red;
  if (sy >= CounterTop && sy < CounterTop + CounterHeight && sx < CounterBits * CounterCell)
    return (n >> (CounterBits - 1 - sx / CounterCell)) & 1 ? White : Black;
  return {static_cast<std::uint8_t>(rampY), 128, 128};
}

// Each pair of pixels takes its chroma from the left one.
void DrawScene(std::uint64_t n, const SceneAxes& axes, int width, int height, std::uint8_t* out) {
  int squareLeft = SquareLeft(n);
  for (int j = 0; j < height; ++j) {
    int sy = axes.y[static_cast<std::size_t>(j)];
    std::uint8_t* row = out + static_cast<std::size_t>(j) * static_cast<std::size_t>(width) * 2;
    for (int i = 0; i + 1 < width; i += 2) {
      auto a = static_cast<std::size_t>(i), b = a + 1;
      Yuv left = SceneAt(axes.x[a], sy, axes.rampY[a], n, squareLeft);
      Yuv right = SceneAt(axes.x[b], sy, axes.rampY[b], n, squareLeft);
      row[2 * i] = left.u;
      row[2 * i + 1] = left.y;
      row[2 * i + 2] = left.v;
      row[2 * i + 3] = right.y;
    }
  }
}

class SyntheticSource : public CameraSource {
 public:
  explicit SyntheticSource(int fps) : fps_(fps > 0 ? fps : 25) {}
  const std::string& name() const override { return name_; }
  bool start(std::string&) override { return true; }
  void stop() override {}
  void setMode(int width, int height) override {
    width_ = width;
    height_ = height;
    axes_.resize(width, height);
  }
  bool take(std::uint8_t* out, std::uint64_t& sequence) override {
    std::uint64_t n = FrameNumber();
    if (n == sequence || width_ == 0) return false;
    DrawScene(n, axes_, width_, height_, out);
    sequence = n;
    return true;
  }
  bool waitForPicture(std::uint64_t sequence, DWORD) override { return FrameNumber() != sequence; }

 private:
  std::uint64_t FrameNumber() const { return std::uint64_t{GetTickCount()} * static_cast<std::uint64_t>(fps_) / 1000; }
  std::string name_ = "synthetic";
  int fps_;
  int width_ = 0, height_ = 0;
  SceneAxes axes_;
};

}  // namespace

std::unique_ptr<CameraSource> MakeSyntheticSource(int fps) { return std::make_unique<SyntheticSource>(fps); }

void DrawSyntheticScene(std::uint64_t n, int width, int height, std::uint8_t* out) {
  SceneAxes axes;
  axes.resize(width, height);
  DrawScene(n, axes, width, height, out);
}
