// The program's resources: strings, accelerators, bitmaps and sounds, as a table that the
// program registers at start-up (as it installs its backends) and the look-ups below read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Types.h"

inline constexpr int RT_BITMAP = 2, RT_STRING = 6, RT_ACCELERATOR = 9;

struct ResourceEntry {
  int type;              // numeric type (RT_BITMAP, RT_ACCELERATOR, RT_STRING), 0 for a named type
  int id;                // numeric id, 0 for a named resource
  const char* typeName;  // named type, or none
  const char* name;      // named resource, or none
  const void* data;
  std::size_t size;
};
struct ResourceTable {
  const ResourceEntry* entries;
  std::size_t count;
};
// The table stays the caller's; with none registered nothing is found.
void SetResourceTable(const ResourceTable* table);

// A raw resource: the bytes the resource table holds for (type, id), or none.
struct ResourceData {
  const void* data;
  std::size_t size;
};
ResourceData FindResourceData(int type, int id);
// Name-typed resources such as HI_RES_AWARE of type CEUX.
ResourceData FindNamedResource(const char* type, const char* name);

// A named sound of type "WAVE": 16-bit mono samples at a rate.
struct SoundClip {
  const std::int16_t* samples;
  std::size_t count;
  int rate;
};
inline constexpr char SoundResourceType[] = "WAVE";
// The sound resource of that name ("MenuPop.wav"), or none.
const SoundClip* FindSoundClip(const WCHAR* name);
