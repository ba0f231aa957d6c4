#include <cstdio>

#include "tools/CodecCommands.h"

int RunAviCommand(int, char**) {
  std::fprintf(stderr, "lumeko-codec: avi is not built yet\n");
  return 2;
}
