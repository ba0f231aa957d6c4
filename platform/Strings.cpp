// Strings among the program's resources.
#include <algorithm>

#include "platform/Resources.h"
#include "platform/Window.h"

int LoadStringW(HINSTANCE, UINT id, WCHAR* buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  buffer[0] = 0;
  ResourceData found = FindResourceData(RT_STRING, static_cast<int>(id));
  if (!found.data) return 0;
  const auto* text = static_cast<const WCHAR*>(found.data);
  std::size_t stored = found.size / sizeof(WCHAR);
  // The text ends at its first null character, or at the end of the resource when it holds none.
  std::size_t length = std::find(text, text + stored, u'\0') - text;
  // One place is kept for the terminator: "Hello" with a capacity of 4 is cut to "Hel" and returns
  // 3.
  length = std::min(length, static_cast<std::size_t>(capacity - 1));
  std::copy_n(text, length, buffer);
  buffer[length] = 0;
  return static_cast<int>(length);
}
