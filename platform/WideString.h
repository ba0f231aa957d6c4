// UTF-16 strings of the platform: paths, registry names and window texts.
#pragma once

#include <string>
#include <string_view>

#include "platform/Types.h"

std::size_t WideLength(const WCHAR* text);
int WideCompare(const WCHAR* a, const WCHAR* b);
// Copies with truncation to capacity - 1 characters; the result is always terminated.
void WideCopy(WCHAR* dst, std::size_t capacity, const WCHAR* src);
std::string Narrow(std::u16string_view text);  // UTF-16 to UTF-8
std::u16string Widen(std::string_view text);   // UTF-8 to UTF-16

// The platform's wide formatter for %d, %u, %02d-style widths, %s (a wide string) and %%.
// Writes at most 1024 characters including the terminator; returns the characters written.
int wsprintfW(WCHAR* buffer, const WCHAR* format, ...);
