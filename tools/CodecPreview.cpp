// lumeko-codec preview: the ScreenBuffer that the live preview makes of one camera frame, as the
// raw 153,600 bytes (RGB565 little-endian, portrait layout) or, for an OUT ending in ".ppm", as
// the 320x240 landscape picture a viewer can open.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/Display.h"
#include "preview/Preview.h"
#include "tools/CodecCommands.h"
#include "tools/FrameInput.h"

namespace {

constexpr int LandscapeWidth = 320;
constexpr int LandscapeHeight = 240;

bool IsPreviewSize(int width, int height) {
  return (width == 320 && height == 240) || (width == 640 && height == 480) ||
         (width == 1280 && height == 960);
}

bool EndsWith(const std::string& text, const char* suffix) {
  const std::size_t length = std::strlen(suffix);
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

std::vector<std::uint8_t> ScreenBytesOut() {
  const std::uint16_t* pixels = ScreenPixels();
  std::vector<std::uint8_t> out(ScreenBytes);
  for (int i = 0; i < ScreenWidth * ScreenHeight; ++i) {
    out[2 * i] = static_cast<std::uint8_t>(pixels[i]);
    out[2 * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
  }
  return out;
}

// 5 and 6 bit channels widened to 8 bits by repeating their top bits.
std::vector<std::uint8_t> LandscapePpm() {
  const std::string header = "P6\n" + std::to_string(LandscapeWidth) + " " +
                             std::to_string(LandscapeHeight) + "\n255\n";
  std::vector<std::uint8_t> out(header.begin(), header.end());
  const std::uint16_t* pixels = ScreenPixels();
  for (int y = 0; y < LandscapeHeight; ++y) {
    for (int x = 0; x < LandscapeWidth; ++x) {
      const std::uint16_t pixel = pixels[LandscapeIndex(x, y)];
      const int r = pixel >> 11, g = (pixel >> 5) & 63, b = pixel & 31;
      out.push_back(static_cast<std::uint8_t>(r << 3 | r >> 2));
      out.push_back(static_cast<std::uint8_t>(g << 2 | g >> 4));
      out.push_back(static_cast<std::uint8_t>(b << 3 | b >> 2));
    }
  }
  return out;
}

bool WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  FILE* out = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  ok = (out == stdout ? std::fflush(out) : std::fclose(out)) == 0 && ok;
  if (!ok && out != stdout) std::remove(path.c_str());
  return ok;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "lumeko-codec preview: %s\n", message.c_str());
  return 2;
}

}  // namespace

int RunPreviewCommand(int argc, char** argv) {
  int width = 0, height = 0;
  std::vector<std::string> files;
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--size")) {
      if (i + 1 >= argc || !ParseSize(argv[i + 1], width, height)) return Fail("--size needs WxH");
      ++i;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return Fail(std::string("unknown option ") + argv[i]);
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.size() != 2) return Fail("usage: preview --size WxH IN OUT");
  const auto unhandled = [](int w, int h) {
    return Fail("the preview does not handle " + std::to_string(w) + "x" + std::to_string(h) +
                " frames (only 320x240, 640x480 and 1280x960)");
  };
  if (width && !IsPreviewSize(width, height)) return unhandled(width, height);

  FrameSource source;
  std::string error;
  if (!ReadFrames(files[0], width, height, 1, source, error)) return Fail(error);
  if (!IsPreviewSize(source.width, source.height)) return unhandled(source.width, source.height);

  SetUpScreenBuffer();
  RenderPreview(source.frames[0].data(), source.width, source.height);
  const std::vector<std::uint8_t> bytes = EndsWith(files[1], ".ppm") ? LandscapePpm() : ScreenBytesOut();
  if (!WriteAll(files[1], bytes)) {
    std::fprintf(stderr, "lumeko-codec preview: cannot write %s\n", files[1].c_str());
    return 1;
  }
  return 0;
}
