#include <cstring>

#include "platform/Window.h"
#include "resources/ResourceTable.h"

ResourceData FindResourceData(int type, int id) {
  for (std::size_t i = 0; i < ResourceCount; ++i) {
    const ResourceEntry& entry = ResourceTable[i];
    if (entry.type == type && entry.id == id && !entry.typeName && !entry.name)
      return {entry.data, entry.size};
  }
  return {nullptr, 0};
}

ResourceData FindNamedResource(const char* type, const char* name) {
  if (!type || !name) return {nullptr, 0};
  for (std::size_t i = 0; i < ResourceCount; ++i) {
    const ResourceEntry& entry = ResourceTable[i];
    if (entry.typeName && entry.name && std::strcmp(entry.typeName, type) == 0 &&
        std::strcmp(entry.name, name) == 0)
      return {entry.data, entry.size};
  }
  return {nullptr, 0};
}
