#include <cstdio>

#include "tools/CodecCommands.h"

int RunJpegCommand(int, char**) {
  std::fprintf(stderr, "lumeko-codec: jpeg is not built yet\n");
  return 2;
}

int RunBmpCommand(int, char**) {
  std::fprintf(stderr, "lumeko-codec: bmp is not built yet\n");
  return 2;
}
