// Stand-in for the resource look-up of platform/Resources.cpp until that lands; delete it then.
#include "platform/Window.h"
#include "resources/ResourceTable.h"

#include <cstring>

// Scans the table in order, so the first of two entries with the same type and id wins; no match
// gives a null pointer and size 0.
ResourceData FindResourceData(int type, int id) {
  for (std::size_t i = 0; i < ResourceCount; ++i) {
    const ResourceEntry& entry = ResourceTable[i];
    if (entry.type == type && entry.id == id) return {entry.data, entry.size};
  }
  return {nullptr, 0};
}

// Entries without both names are passed over before strcmp, which must not get null.
ResourceData FindNamedResource(const char* type, const char* name) {
  for (std::size_t i = 0; i < ResourceCount; ++i) {
    const ResourceEntry& entry = ResourceTable[i];
    if (entry.typeName && entry.name && std::strcmp(entry.typeName, type) == 0 &&
        std::strcmp(entry.name, name) == 0) {
      return {entry.data, entry.size};
    }
  }
  return {nullptr, 0};
}
