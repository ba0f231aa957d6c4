// lumeko-codec's frame reader on whole input files, raw or YUV4MPEG2.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/FrameInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/lumeko-fuzz-input-" + std::to_string(getpid());
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  FrameSource source;
  std::string error;
  const int width = size > 0 && data[0] != 'Y' ? 16 : 0;
  if (ReadFrames(path, width, width ? 8 : 0, 4, source, error)) {
    const std::size_t bytes = static_cast<std::size_t>(source.width) * source.height * 2;
    for (const auto& frame : source.frames) {
      if (frame.size() != bytes) std::abort();
    }
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
