// Placeholder until the font is packed from its text art.
#include "resources/ResourceTable.h"

const unsigned char FontBitmap139[1] = {0};
const std::size_t FontBitmap139Size = 0;
