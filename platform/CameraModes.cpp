#include "platform/CameraModes.h"

#include <compare>
#include <cstdint>

namespace {

using Wide = std::int64_t;  // every product of two ints fits

// Frames a second as an exact fraction; 0/1 when the camera gives none.
struct Rate {
  Wide numerator = 0, denominator = 1;
};

constexpr Rate LeastSmoothRate{25, 1};

Rate RateOf(const CameraMode& mode) {
  if (mode.rateNumerator <= 0 || mode.rateDenominator <= 0) return {};
  return {mode.rateNumerator, mode.rateDenominator};
}

// Exact: cross products of positive denominators.
std::strong_ordering Compare(Rate a, Rate b) {
  return a.numerator * b.denominator <=> b.numerator * a.denominator;
}

bool Usable(const CameraMode& mode) { return mode.width > 0 && mode.height > 0; }

Wide Pixels(int width, int height) { return Wide{width} * height; }

// The least rate a mode needs to be chosen: 25 frames a second, or the camera's highest rate
// when it has none that high.
Rate RateFloor(std::span<const CameraMode> modes) {
  Rate highest;
  for (const CameraMode& mode : modes)
    if (Usable(mode) && Compare(RateOf(mode), highest) > 0) highest = RateOf(mode);
  return Compare(highest, LeastSmoothRate) < 0 ? highest : LeastSmoothRate;
}

struct Candidate {
  const CameraMode* mode;
  PictureCrop crop;
  bool covers;  // the crop is at least the asked size
};

// At equal size: the higher rate, then a raw mode before a JPEG one.
bool BetterAtEqualSize(const CameraMode& a, const CameraMode& b) {
  if (const auto order = Compare(RateOf(a), RateOf(b)); order != 0) return order > 0;
  return a.coding == CameraMode::Coding::Raw && b.coding == CameraMode::Coding::Jpeg;
}

// A covering mode before one that is not; among covering ones the smallest mode, among the others
// the largest crop.
bool Better(const Candidate& a, const Candidate& b) {
  if (a.covers != b.covers) return a.covers;
  if (a.covers) {
    const Wide sizeA = Pixels(a.mode->width, a.mode->height), sizeB = Pixels(b.mode->width, b.mode->height);
    if (sizeA != sizeB) return sizeA < sizeB;
  } else {
    const Wide areaA = Pixels(a.crop.width, a.crop.height), areaB = Pixels(b.crop.width, b.crop.height);
    if (areaA != areaB) return areaA > areaB;
  }
  return BetterAtEqualSize(*a.mode, *b.mode);
}

int EvenBelow(int value) { return value - value % 2; }

// Rounded to hundredths, without trailing zeros: "7.5", "29.97", "30".
std::string RateText(Rate rate) {
  if (rate.numerator % rate.denominator == 0) return std::to_string(rate.numerator / rate.denominator);
  const Wide hundredths = (rate.numerator * 200 + rate.denominator) / (2 * rate.denominator);
  std::string text = std::to_string(hundredths / 100);
  if (const Wide fraction = hundredths % 100; fraction != 0) {
    text += '.';
    text += static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
  }
  return text;
}

std::string CodingName(const CameraMode& mode) {
  if (mode.coding == CameraMode::Coding::Jpeg) return "JPEG";
  return mode.format.empty() ? "raw" : mode.format;
}

}  // namespace

PictureCrop CentredCrop(int width, int height, int shapeWidth, int shapeHeight) {
  if (width <= 0 || height <= 0) return {};
  PictureCrop crop{0, 0, width, height};
  if (shapeWidth > 0 && shapeHeight > 0) {
    if (Wide{width} * shapeHeight > Wide{height} * shapeWidth)  // wider than the shape
      crop.width = static_cast<int>(Wide{height} * shapeWidth / shapeHeight);
    else
      crop.height = static_cast<int>(Wide{width} * shapeHeight / shapeWidth);
  }
  crop.width = EvenBelow(crop.width);
  crop.height = EvenBelow(crop.height);
  crop.left = EvenBelow((width - crop.width) / 2);
  crop.top = EvenBelow((height - crop.height) / 2);
  return crop;
}

std::optional<ModeChoice> ChooseCameraMode(std::span<const CameraMode> modes, int askedWidth, int askedHeight) {
  if (askedWidth <= 0 || askedHeight <= 0) return std::nullopt;
  const Rate floor = RateFloor(modes);
  std::optional<Candidate> best;
  for (const CameraMode& mode : modes) {
    if (!Usable(mode) || Compare(RateOf(mode), floor) < 0) continue;
    const PictureCrop crop = CentredCrop(mode.width, mode.height, askedWidth, askedHeight);
    const Candidate candidate{&mode, crop, crop.width >= askedWidth && crop.height >= askedHeight};
    if (!best || Better(candidate, *best)) best = candidate;
  }
  if (!best) return std::nullopt;
  return ModeChoice{*best->mode, best->crop, !best->covers};
}

std::string DescribeMode(const CameraMode& mode) {
  std::string text = CodingName(mode) + ' ' + std::to_string(mode.width) + 'x' + std::to_string(mode.height);
  if (const Rate rate = RateOf(mode); rate.numerator > 0) text += '@' + RateText(rate);
  return text;
}

std::string DescribeModes(std::span<const CameraMode> modes) {
  std::string text;
  for (const CameraMode& mode : modes) {
    if (!text.empty()) text += ", ";
    text += DescribeMode(mode);
  }
  return text;
}
