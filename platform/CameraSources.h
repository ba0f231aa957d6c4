// Picture sources behind the simulated camera: each gives pictures of the current sensor mode,
// packed UYVY (U Y0 V Y1), at its own rate.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Types.h"

struct CameraSource {
  virtual ~CameraSource() = default;
  virtual const std::string& name() const = 0;
  // false with a one-line reason when the source cannot deliver pictures.
  virtual bool start(std::string& error) = 0;
  virtual void stop() = 0;
  // The sensor mode of the pictures to come; buffers are made here, never per picture.
  virtual void setMode(int width, int height) = 0;
  // Copies the newest picture into out (width * height * 2 bytes) when it is newer than
  // sequence, and moves sequence to it. NoPicture: nothing delivered yet.
  static constexpr std::uint64_t NoPicture = ~std::uint64_t{0};
  virtual bool take(std::uint8_t* out, std::uint64_t& sequence) = 0;
  // Waits until a picture newer than sequence is ready (tests; a source that follows the tick
  // count answers at once).
  virtual bool waitForPicture(std::uint64_t sequence, DWORD timeoutMs) = 0;
  // A camera property the source's own hardware takes; false: apply it in software.
  virtual bool setControl(std::uint32_t /*id*/, std::uint32_t /*value*/) { return false; }
  // True once the source has stopped delivering for good since its start (an error, the end
  // of its stream, the camera unplugged), with a one-line reason.
  virtual bool ended(std::string& /*reason*/) { return false; }
};

// A moving test scene of our own: colour bars, a moving square, a zone plate of fine rings in
// the centre (it shows the digital zooms) and the frame number in binary. The picture depends
// only on the frame number, which follows the tick count at fps frames a second.
std::unique_ptr<CameraSource> MakeSyntheticSource(int fps);
// Draws frame number n of the scene at width x height into out (UYVY).
void DrawSyntheticScene(std::uint64_t n, int width, int height, std::uint8_t* out);
