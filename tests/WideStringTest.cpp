#include <gtest/gtest.h>

#include "platform/WideString.h"

namespace {

TEST(WideString, Utf8ToUtf16) {
  struct Case {
    const char* utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"Lumeko", u"Lumeko"},
      {"a\xe2\x82\xac", u"a\u20ac"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},
      {"\xf7\xbf\xbf\xbf", u"\ufffd"},     // past U+10FFFF
      {"\xed\xa0\x80", u"\ufffd"},         // an encoded surrogate
      {"\xc0\xaf", u"\ufffd"},             // overlong
      {"\x9e", u"\ufffd"},                 // a lone continuation byte
      {"\xe2\x82", u"\ufffd\ufffd"},       // cut short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    const std::u16string wide = Widen(c.utf8);
    EXPECT_EQ(wide, c.utf16);
    EXPECT_EQ(Widen(Narrow(wide)), wide);  // whatever is read is written back the same
  }
}

TEST(WideString, FormatsFileNames) {
  WCHAR buffer[64];
  wsprintfW(buffer, u"\\%d%02d%02d-%02d%02d%02d.%s", 6, 3, 11, 21, 8, 8, u"jpg");
  EXPECT_EQ(std::u16string(buffer), u"\\60311-210808.jpg");
}

}  // namespace
