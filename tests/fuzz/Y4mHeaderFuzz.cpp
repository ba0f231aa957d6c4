// lumeko-codec's YUV4MPEG2 header parser: accepted sizes are always usable frame sizes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/FrameInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  int width = 0, height = 0;
  std::string error;
  if (ParseY4mHeader(line, width, height, error)) {
    if (width < 2 || width > 65535 || height < 1 || height > 65535 || width % 2) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
