#include "ui/Overlay.h"

int DrawOverlay(ImageBuffer&) { return 1; }
void ResetOverlay() {}
