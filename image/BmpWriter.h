// The 24-bit BMP writer: an ImageBuffer whose pixels are a packed 4:2:2 camera frame, its rows
// stored bottom-up, converted row by row to blue-green-red (image/BmpRow.h).
#pragma once

#include "image/ImageBuffer.h"
#include "platform/Types.h"

struct WFILE;

namespace image {

// Stores the image as a 24-bit BMP at path, replacing any file of that name.
bool writeBmp(const ImageBuffer& image, const WCHAR* path);
// The same BMP written into an open stream; true when the stream took every byte (what the system
// makes of them shows at the stream's flush, commit or close).
bool writeBmp(const ImageBuffer& image, WFILE* file);
// The same for a camera frame whose rows are stored top-down, as they come: the frame is only read.
bool writeFrameAsBmp(const ImageBuffer& frame, WFILE* file);

}  // namespace image
