// lumeko-codec's frame reader on whole input files, raw or YUV4MPEG2: every frame it gives is
// whole, an input it takes to the end is whole frames, and every refusal has a reason.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/FrameInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/lumeko-fuzz-input-" + std::to_string(getpid());
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  const bool y4m = size >= 10 && std::memcmp(data, "YUV4MPEG2", 9) == 0;
  FrameReader reader;
  std::string error;
  if (!OpenFrameReader(path, y4m ? 0 : 16, y4m ? 0 : 8, reader, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  std::vector<std::uint8_t> frame;
  for (int i = 0; i < 4; ++i) {
    const int got = ReadNextFrame(reader, frame, error);
    if (got < 0 && error.empty()) std::abort();
    if (got <= 0) return 0;
    if (frame.size() != reader.frameBytes) std::abort();
  }
  std::size_t rest = 0;
  if (SkipRemainingFrames(reader, rest, error)) {
    if (!reader.y4m && size % reader.frameBytes) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
