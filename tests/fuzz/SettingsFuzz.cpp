// The settings text as read from the registry: any bytes must leave every setting in range.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char16_t> text(size / 2 + 1);
  std::memcpy(text.data(), data, size & ~std::size_t{1});
  static SettingsRecord settings;
  settings::setUp(settings);
  ApplySettingsText(settings, text.data(), size & ~std::size_t{1});
  for (const Setting& setting : settings.SettingsTable) {
    if (setting.current >= setting.count) std::abort();
  }
  return 0;
}
