// A real camera's modes and the choice among them for the picture the program asks for: the
// sensor mode of the capture format (its size, and its shape, 4:3 or 11:9).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

struct CameraMode {
  enum class Coding { Raw, Jpeg };
  Coding coding = Coding::Raw;
  std::string format;  // the raw pixel format ("YUY2", "NV12", ...); empty for JPEG
  int width = 0, height = 0;
  int rateNumerator = 0, rateDenominator = 1;  // frames a second; 0/1 when the camera gives none
  bool operator==(const CameraMode&) const = default;
};

// A rectangle of a picture, in pixels.
struct PictureCrop {
  int left = 0, top = 0, width = 0, height = 0;
};

struct ModeChoice {
  CameraMode mode;
  PictureCrop crop;       // the part of the mode's picture that is scaled to the asked size
  bool scaledUp = false;  // the crop is smaller than the asked size
};

// The largest part of a width x height picture with the shape shapeWidth:shapeHeight, around its
// centre, its edges and sizes even (4:2:2 pixels come in pairs across, 4:2:0 rows in pairs down).
PictureCrop CentredCrop(int width, int height, int shapeWidth, int shapeHeight);

// The mode that serves a picture of askedWidth x askedHeight best: among the modes of at least 25
// frames a second (when the camera has none, among those of its highest rate), the smallest whose
// centred crop to the asked shape covers the asked size; when none covers it, the one with the
// largest crop, scaled up. At equal size and rate a raw mode comes before a JPEG one. None for an
// empty list.
std::optional<ModeChoice> ChooseCameraMode(std::span<const CameraMode> modes, int askedWidth, int askedHeight);

// "YUY2 640x480@30" or "JPEG 1280x720@30" (a rate that is not whole: "@7.5").
std::string DescribeMode(const CameraMode& mode);
// The modes in the order of DescribeMode, joined by ", ".
std::string DescribeModes(std::span<const CameraMode> modes);
