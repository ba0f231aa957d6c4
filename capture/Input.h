#pragma once

#include <cstdint>

// Key and tap handlers; each returns false to end the program.
bool OnKey(std::int16_t key);
bool OnTap(std::uint32_t x, std::uint32_t y);
void ToggleMenu();
// The camera stopped or gave no picture in time: a movie pauses with its menu, a photo asked for
// and an Interval series end with one line each, and the screen says so.
void OnCameraLost();
