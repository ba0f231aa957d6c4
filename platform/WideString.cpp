/*
 * Measures, compares, copies, converts and formats UTF-16 text. Narrow and Widen work one
 * character at a time through a 32-bit code point, and malformed input becomes U+FFFD rather than
 * an error. The functions that take plain pointers read up to the terminator, so their text must
 * be non-null and terminated. No state is kept between calls.
 */
#include "platform/WideString.h"

#include <cstdarg>
#include <cstdio>

std::size_t WideLength(const WCHAR* text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Orders by UTF-16 code unit, without regard to language or case folding. The result is the
// difference at the first mismatch, so "AB" against "AC" gives -1; a string that ends first
// compares lower because its terminator is 0.
int WideCompare(const WCHAR* a, const WCHAR* b) {
  while (*a && *a == *b) ++a, ++b;
  return static_cast<int>(*a) - static_cast<int>(*b);
}

void WideCopy(WCHAR* dst, std::size_t capacity, const WCHAR* src) {
  // With no room even for the terminator, dst is left untouched.
  if (capacity == 0) return;
  std::size_t i = 0;
  // The test on i + 1 keeps the last place for the terminator: capacity 4 and "abcdef" give "abc".
  for (; i + 1 < capacity && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
}

std::string Narrow(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200 = U+1F600, written below as F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      // A surrogate half without its partner has no UTF-8 form.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Widen(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    char32_t c = 0xFFFD;
    // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or an
    // impossible lead.
    std::size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (length == 1) {
      c = b;
    } else if (length > 1 && i + length <= text.size()) {
      // The shift leaves just the payload bits of the lead byte. For E2 82 AC the mask is 0x0F, c
      // starts at 2 and ends as U+20AC.
      c = b & (0x7F >> length);
      bool valid = true;
      for (std::size_t k = 1; k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        valid = valid && (next & 0xC0) == 0x80;
        c = (c << 6) | (next & 0x3F);
      }
      // Overlong forms, surrogates and values past U+10FFFF are not characters.
      constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
      if (!valid) {
        c = 0xFFFD;
        // Only the lead byte is consumed, so a good character right after a broken sequence is
        // still decoded. A well-formed but forbidden sequence is skipped whole and gives one
        // U+FFFD.
        length = 1;
      } else if (c < Smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
        c = 0xFFFD;
      }
    } else {
      length = 1;
    }
    i += length;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

int wsprintfW(WCHAR* buffer, const WCHAR* format, ...) {
  constexpr std::size_t Capacity = 1024;
  std::va_list args;
  va_start(args, format);
  std::size_t n = 0;
  auto put = [&](WCHAR c) {
    // Keeps one place for the terminator. Characters past 1023 are dropped, while the loop goes on
    // reading the arguments.
    if (n + 1 < Capacity) buffer[n++] = c;
  };
  for (const WCHAR* f = format; *f; ++f) {
    if (*f != u'%') {
      put(*f);
      continue;
    }
    ++f;
    if (*f == u'%') {
      put(u'%');
      continue;
    }
    bool zero = false;
    if (*f == u'0') zero = true, ++f;
    int width = 0;
    while (*f >= u'0' && *f <= u'9') width = width * 10 + (*f++ - u'0');
    char digits[32];
    int length = 0;
    if (*f == u'd') {
      length = std::snprintf(digits, sizeof digits, "%d", va_arg(args, int));
    } else if (*f == u'u') {
      length = std::snprintf(digits, sizeof digits, "%u", va_arg(args, unsigned));
    } else if (*f == u's') {
      const WCHAR* text = va_arg(args, const WCHAR*);
      // Strings are padded on the left with spaces even when the width starts with 0.
      for (int pad = width - static_cast<int>(WideLength(text)); pad > 0; --pad) put(u' ');
      while (*text) put(*text++);
      continue;
    } else {
      break;  // an unknown conversion ends the output
    }
    bool negative = digits[0] == '-';
    // With zero padding the sign goes before the zeros: -5 under %03d gives "-05", while %3d gives
    // " -5".
    if (negative && zero) put(u'-');
    for (int pad = width - length; pad > 0; --pad) put(zero ? u'0' : u' ');
    for (int i = (negative && zero) ? 1 : 0; i < length; ++i) put(static_cast<WCHAR>(digits[i]));
  }
  va_end(args);
  buffer[n] = 0;
  return static_cast<int>(n);
}
