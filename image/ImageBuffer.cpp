#include "image/ImageBuffer.h"

void init(ImageBuffer&) {}
void resize(ImageBuffer&, int, int) {}
void release(ImageBuffer&) {}
void flipVertical(ImageBuffer&) {}
bool writeBmp(const ImageBuffer&, const WCHAR*) { return false; }
