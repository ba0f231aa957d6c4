#include "capture/Input.h"

bool OnKey(std::int16_t) { return true; }
bool OnTap(std::uint32_t, std::uint32_t) { return true; }
void ToggleMenu() {}
