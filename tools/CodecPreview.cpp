// lumeko-codec preview: the ScreenBuffer that the live preview makes of one camera frame, as the
// raw 153,600 bytes (RGB565 little-endian, portrait layout) or, for an OUT ending in ".ppm", as
// the 320x240 landscape picture a viewer can open (standard output gets the raw bytes).
#include <cstring>
#include <string>
#include <vector>

#include "image/ImageBuffer.h"
#include "platform/Screen.h"
#include "preview/Preview.h"
#include "tools/CodecCommands.h"
#include "tools/CodecContract.h"
#include "tools/FrameInput.h"
#include "tools/OutputDraft.h"

namespace {

// Both sides must be scaled by the same factor of 1, 2 or 4, so 640x480 passes but 640x240 is
// refused.
bool CheckPreviewSize(int width, int height, std::string& error) {
  for (int factor : {1, 2, 4}) {
    if (width == LandscapeWidth * factor && height == LandscapeHeight * factor) return true;
  }
  error = "the preview does not handle " + std::to_string(width) + "x" + std::to_string(height) +
          " frames (only 320x240, 640x480 and 1280x960)";
  return false;
}

bool EndsWith(const std::string& text, const char* suffix) {
  const std::size_t length = std::strlen(suffix);
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// A view into the screen's own pixels, usable only until the buffer is released.
const std::uint16_t* PixelsOf(const ImageBuffer& screen) {
  return reinterpret_cast<const std::uint16_t*>(screen.pixels);
}

std::vector<std::uint8_t> ScreenBytesOut(const ImageBuffer& screen) {
  const std::uint16_t* pixels = PixelsOf(screen);
  std::vector<std::uint8_t> out(ScreenBytes);
  // Shifts fix the byte order whatever the host's: pixel 0xF800 becomes the bytes 00 F8.
  for (int i = 0; i < ScreenPixelCount; ++i) {
    out[2 * i] = static_cast<std::uint8_t>(pixels[i]);
    out[2 * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
  }
  return out;
}

// 5 and 6 bit channels widened to 8 bits by repeating their top bits.
std::vector<std::uint8_t> LandscapePpm(const ImageBuffer& screen) {
  const std::string header = "P6\n" + std::to_string(LandscapeWidth) + " " +
                             std::to_string(LandscapeHeight) + "\n255\n";
  std::vector<std::uint8_t> out(header.begin(), header.end());
  const std::uint16_t* pixels = PixelsOf(screen);
  for (int y = 0; y < LandscapeHeight; ++y) {
    for (int x = 0; x < LandscapeWidth; ++x) {
      // The buffer is in portrait layout, so LandscapeIndex finds each pixel while the loops run
      // in the row order a PPM needs.
      const std::uint16_t pixel = pixels[LandscapeIndex(x, y)];
      const int r = pixel >> 11, g = (pixel >> 5) & 63, b = pixel & 31;
      // The repeated bits make full scale reach 255: r = 31 gives 248 | 7 = 255, and r = 16 gives
      // 128 | 4 = 132.
      out.push_back(static_cast<std::uint8_t>(r << 3 | r >> 2));
      out.push_back(static_cast<std::uint8_t>(g << 2 | g >> 4));
      out.push_back(static_cast<std::uint8_t>(b << 3 | b >> 2));
    }
  }
  return out;
}

}  // namespace

int RunPreviewCommand(int argc, char** argv) {
  Arguments arguments;
  InOut files;
  int width = 0, height = 0;
  std::string error;
  // Width stays 0 when no size was given; the check then waits until the input's own header has
  // supplied one.
  if (!ScanArguments(argc, argv, {"--size"}, arguments, error) || !TakeInOut(arguments, false, files, error) ||
      !TakeSize(arguments, width, height, error) || (width && !CheckPreviewSize(width, height, error))) {
    return Fail("preview", ExitBadInput, error);
  }
  FrameReader reader;
  std::vector<std::uint8_t> frame;
  // The size is checked again because a YUV4MPEG2 header may have set it, and before the read, so
  // an unsupported size costs no frame buffer.
  if (!OpenFrameReader(files.in, width, height, reader, error) ||
      !CheckPreviewSize(reader.width, reader.height, error) || !ReadFirstFrame(reader, frame, error)) {
    return Fail("preview", ExitBadInput, error);
  }
  ImageBuffer screen;
  image::init(screen);
  image::resize(screen, ScreenWidth, ScreenHeight);
  // Any pixel that the render does not write comes out as 0, which is black.
  std::memset(screen.pixels, 0, ScreenBytes);
  RenderPreview(frame.data(), reader.width, reader.height, screen);
  // Both conversions copy the pixels, so the screen can be released before the output is written.
  const std::vector<std::uint8_t> bytes =
      EndsWith(files.out, ".ppm") ? LandscapePpm(screen) : ScreenBytesOut(screen);
  image::release(screen);
  // The draft is opened only once the whole input has been read and rendered, so bad input fails
  // before OUT is involved.
  OutputDraft draft;
  if (!OpenDraft(files.out, draft, error) || !WriteDraft(draft, bytes.data(), bytes.size(), error) ||
      !CommitDraft(draft, error)) {
    return Fail("preview", ExitCannotWrite, error);
  }
  return ExitOk;
}
