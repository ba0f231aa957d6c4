// The program's resources as data: what a resource script and compiler made on the device. The
// program registers them with the platform at start-up: SetResourceTable(&ProgramResources).
#pragma once

#include <cstddef>

#include "platform/Resources.h"

extern const ResourceTable ProgramResources;

// The font bitmap 139: a device-independent bitmap (header, two-colour table, rows), packed at
// build time from resources/font.txt.
extern const unsigned char FontBitmap139[];
extern const std::size_t FontBitmap139Size;
