/*
 * Finds resources by a linear search of one registered table, either by numeric type and id or by
 * type and name. Results point at the data the table refers to and nothing is copied, so the table
 * and its data must outlive their users.
 */
#include "platform/Resources.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<const ResourceTable*> Registered{nullptr};

// With a count of 0 the search loops end at once, so they need no test for a missing table.
const ResourceTable NoResources{nullptr, 0};
const ResourceTable& Table() {
  const ResourceTable* table = Registered;
  return table ? *table : NoResources;
}

}  // namespace

void SetResourceTable(const ResourceTable* table) { Registered = table; }

ResourceData FindResourceData(int type, int id) {
  const ResourceTable& table = Table();
  for (std::size_t i = 0; i < table.count; ++i) {
    const ResourceEntry& entry = table.entries[i];
    // Entries with a name are skipped, so the 0 they carry as type or id cannot match a numeric
    // look-up.
    if (entry.type == type && entry.id == id && !entry.typeName && !entry.name)
      return {entry.data, entry.size};
  }
  return {nullptr, 0};
}

ResourceData FindNamedResource(const char* type, const char* name) {
  if (!type || !name) return {nullptr, 0};
  const ResourceTable& table = Table();
  for (std::size_t i = 0; i < table.count; ++i) {
    const ResourceEntry& entry = table.entries[i];
    if (entry.typeName && entry.name && std::strcmp(entry.typeName, type) == 0 &&
        std::strcmp(entry.name, name) == 0)
      return {entry.data, entry.size};
  }
  return {nullptr, 0};
}

const SoundClip* FindSoundClip(const WCHAR* name) {
  if (!name) return nullptr;
  constexpr std::size_t Capacity = 64;
  char narrow[Capacity];
  std::size_t length = 0;
  for (; name[length]; ++length) {
    // Leaves room for the ending zero, so 63 characters is the longest name.
    if (length + 1 == Capacity || name[length] > 0x7F) return nullptr;  // no resource has such a name
    narrow[length] = static_cast<char>(name[length]);
  }
  narrow[length] = '\0';
  const ResourceData found = FindNamedResource(SoundResourceType, narrow);
  // The size is checked before the bytes are taken as a SoundClip.
  if (!found.data || found.size != sizeof(SoundClip)) return nullptr;
  return static_cast<const SoundClip*>(found.data);
}
