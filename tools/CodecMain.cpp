// lumeko-codec: the encoders and the preview converter on raw UYVY frames, and movie repair, offline.
#include <cstdio>
#include <cstring>

#include "tools/CodecCommands.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* usage;
};

constexpr Command Commands[] = {
    {"jpeg", RunJpegCommand, "jpeg --size WxH [--decimate HxV] [--quality Q] IN OUT"},
    {"bmp", RunBmpCommand, "bmp --size WxH IN OUT"},
    {"preview", RunPreviewCommand, "preview --size WxH IN OUT"},
    {"avi", RunAviCommand,
     "avi --size WxH [--decimate HxV] [--quality Q] --period MS (--times T1,T2,...|--fps N) "
     "[--audio PCM] IN OUT"},
    {"repair", RunRepairCommand, "repair [--period MS] IN [OUT]"},
};

int Usage(FILE* out) {
  std::fprintf(out, "usage: lumeko-codec COMMAND ...\n");
  for (const Command& command : Commands) std::fprintf(out, "  lumeko-codec %s\n", command.usage);
  std::fprintf(out, "IN is a raw UYVY file (or a YUV4MPEG2 4:2:2 file, or - for standard input).\n");
  std::fprintf(out, "repair: IN is a movie cut off while it was recorded; without OUT it is repaired in place.\n");
  return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage(stderr);
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) return Usage(stdout);
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("lumeko-codec %s\n", LUMEKO_VERSION);
    return 0;
  }
  for (const Command& command : Commands) {
    if (!std::strcmp(argv[1], command.name)) return command.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "lumeko-codec: unknown command '%s' (try --help)\n", argv[1]);
  return 2;
}
