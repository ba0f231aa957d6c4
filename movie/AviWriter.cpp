#include "movie/AviWriter.h"

AviWriter TheAviWriter{};

void setUp(AviWriter&, JpegEncoder&, std::uint8_t*, std::size_t) {}
void tearDown(AviWriter&) {}
bool start(AviWriter&, const WCHAR*, bool) { return false; }
bool addFrame(AviWriter&, const std::uint8_t*, std::uint32_t) { return false; }
bool flushAudio(AviWriter&) { return true; }
void restartPacing(AviWriter&) {}
bool finish(AviWriter&) { return true; }
bool isRecording(const AviWriter& writer) { return writer.file != nullptr; }
