#include "capture/FramePipeline.h"

void OnFrame(std::uint8_t*, std::uint32_t, std::uint32_t*) {}
void RunCaptureActions(std::uint8_t*) {}
