#pragma once

#include <cstdint>

// Key and tap handlers; each returns false to end the program.
bool OnKey(std::int16_t key);
bool OnTap(std::uint32_t x, std::uint32_t y);
void ToggleMenu();
