// The registry store's reader: any text it accepts is written back as text that reads the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/RegistryStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RegistryData parsed;
  if (!ParseRegistryText(std::string_view(reinterpret_cast<const char*>(data), size), parsed)) return 0;
  RegistryData again;
  if (!ParseRegistryText(FormatRegistryText(parsed), again) || parsed != again) std::abort();
  return 0;
}
