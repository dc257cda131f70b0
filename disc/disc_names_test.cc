#include "disc/disc_names.h"

#include <gtest/gtest.h>

#include <string>

namespace burnstage {
namespace {

std::u16string Repeat(char16_t unit, size_t length) { return std::u16string(length, unit); }

TEST(DiscComparedNameTest, ComparesNamesAsTheDiscAndWindowsDo) {
  const struct {
    const char* name;
    std::u16string compared;
  } cases[] = {
      {"xt_mark.h", u"XT_MARK.H"},
      {"xt_MARK.h", u"XT_MARK.H"},
      {"a:b.txt", u"A_B.TXT"},
      {"*/:;?\\\x01\x1F", u"________"},
      {"caf\xE9.txt", u"CAF_.TXT"},        // not UTF-8: the byte becomes '_'
      {"\xF0\x9F\x98\x80.txt", u"_.TXT"},  // beyond the BMP: one '_'
      {"Donn\xC3\xA9"
       "es",
       u"DONN\u00C9ES"},  // letters beyond ASCII
      {"stra\xC3\x9F"
       "e",
       u"STRA\u00DF"
       "E"},                                  // the sharp s has no simple uppercase
      {"\xCF\x83\xCE\xA3", u"\u03A3\u03A3"},  // small and capital sigma
      {"a-b_c 1.TXT", u"A-B_C 1.TXT"},
      // Win32 drops the dots and spaces at the end, not those before.
      {"a.", u"A"},
      {"a. .", u"A"},
      {"a ", u"A"},
      {" .a", u" .A"},
      {"a..b", u"A..B"},
      {"...", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DiscComparedName(c.name), c.compared) << testing::PrintToString(std::string(c.name));
  }
  // Cut to 64 units, after the characters are replaced.
  EXPECT_EQ(DiscComparedName(std::string(65, 'V')), Repeat(u'V', 64));
  EXPECT_EQ(DiscComparedName(std::string(64, 'v') + "x"), Repeat(u'V', 64));
  std::string emoji_then_long;
  for (int i = 0; i < 40; ++i) emoji_then_long += "\xF0\x9F\x98\x80";
  EXPECT_EQ(DiscComparedName(emoji_then_long), Repeat(u'_', 40));
  // The end dropped once cut: the dot that the cut leaves last goes too.
  EXPECT_EQ(DiscComparedName(std::string(63, 'v') + ".txt"), Repeat(u'V', 63));
}

TEST(WindowsCannotOpenFromDiscTest, DevicesCharactersAndEnds) {
  for (const char* name : {"con", "CON", "aux.c", "nul .txt", "LPT1.tar.gz", "com9", "a<b", "a>b",
                           "a|b", "say \"hi\"", "a.", "a ", "a. ", "..."}) {
    EXPECT_TRUE(WindowsCannotOpenFromDisc(name)) << "[" << name << "]";
  }
  for (const char* name : {"a", "a.txt", ".a", " a", "a..b", "console", "com10", "lpt0", "a:b",
                           "a*b", "caf\xE9", "conin$"}) {
    EXPECT_FALSE(WindowsCannotOpenFromDisc(name)) << "[" << name << "]";
  }
  // The end as the disc holds it, cut to 64 units.
  EXPECT_TRUE(WindowsCannotOpenFromDisc(std::string(63, 'v') + ".txt"));
  EXPECT_FALSE(WindowsCannotOpenFromDisc(std::string(64, 'v') + ". "));
}

}  // namespace
}  // namespace burnstage
