// The program's resources as data: what a resource script and compiler made on the device.
#pragma once

#include <cstddef>

struct ResourceEntry {
  int type;              // numeric type (RT_BITMAP, RT_ACCELERATOR, RT_STRING), 0 for a named type
  int id;                // numeric id, 0 for a named resource
  const char* typeName;  // named type, or none
  const char* name;      // named resource, or none
  const void* data;
  std::size_t size;
};

extern const ResourceEntry ResourceTable[];
extern const std::size_t ResourceCount;

inline constexpr int RT_STRING_TYPE = 6;

// The font bitmap 139: a device-independent bitmap (header, two-colour table, rows), packed at
// build time from resources/font.txt.
extern const unsigned char FontBitmap139[];
extern const std::size_t FontBitmap139Size;
