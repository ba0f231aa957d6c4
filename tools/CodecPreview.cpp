#include <cstdio>

#include "tools/CodecCommands.h"

int RunPreviewCommand(int, char**) {
  std::fprintf(stderr, "lumeko-codec: preview is not built yet\n");
  return 2;
}
