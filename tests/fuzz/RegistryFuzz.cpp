// The registry store's reader: any text it accepts is written back as text that reads the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/RegistryStore.h"

namespace {

bool Same(const RegistryData& a, const RegistryData& b) {
  if (a.keys.size() != b.keys.size()) return false;
  for (std::size_t k = 0; k < a.keys.size(); ++k) {
    const auto& x = a.keys[k];
    const auto& y = b.keys[k];
    if (x.path != y.path || x.values.size() != y.values.size()) return false;
    for (std::size_t v = 0; v < x.values.size(); ++v) {
      if (x.values[v].name != y.values[v].name || x.values[v].type != y.values[v].type ||
          x.values[v].data != y.values[v].data)
        return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RegistryData parsed;
  if (!ParseRegistryText(std::string_view(reinterpret_cast<const char*>(data), size), parsed)) return 0;
  RegistryData again;
  if (!ParseRegistryText(FormatRegistryText(parsed), again) || !Same(parsed, again)) std::abort();
  return 0;
}
