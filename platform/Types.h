// Minimal types of the handheld's platform, our own definitions. Only what the program uses.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using BOOL = int;
using WCHAR = char16_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Every kernel object (thread, event, device, search) is reached through a HANDLE.
struct KernelObject {
  virtual ~KernelObject() = default;
};
using HANDLE = KernelObject*;

struct Window;
using HWND = Window*;
struct Instance;
using HINSTANCE = Instance*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

inline constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
inline constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
inline constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
  return static_cast<LPARAM>((static_cast<DWORD>(hi) << 16) | lo);
}

// Closes any kernel object; for a device it also tells the driver (see Device.h).
BOOL CloseHandle(HANDLE handle);
