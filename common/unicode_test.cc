/*
 * Checks the UTF-8 and UTF-16 conversions against tables of byte strings with the units, counts or
 * refusals expected of them. Decoding and counting run on the same inputs where both apply, so the
 * two cannot drift apart unnoticed. A final round trip encodes code points at the length
 * boundaries and decodes them again.
 */
#include "common/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace burnstage {
namespace {

TEST(UnicodeTest, DecodesWellFormedUtf8) {
  // Some literals are split after an escape because a hex escape takes in every hex digit that
  // follows: in "\xA9es" the e would become part of it.
  const struct {
    const char* text;
    std::u16string units;
  } cases[] = {
      {"", u""},
      {"Copy a", u"Copy a"},
      {"Donn\xC3\xA9"
       "es",
       u"Donn\u00E9es"},
      {"\xE5\x90\x8D\xE5\x89\x8D", u"\u540D\u524D"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // beyond the BMP: a surrogate pair
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto& c : cases) {
    std::u16string units;
    EXPECT_TRUE(DecodeUtf8(c.text, &units)) << c.text;
    EXPECT_EQ(units, c.units) << c.text;
    size_t count = 0;
    // The count must agree with the decoded length, so U+1F600 counts as two units.
    EXPECT_TRUE(CountUtf16Units(c.text, &count)) << c.text;
    EXPECT_EQ(count, c.units.size()) << c.text;
  }
}

TEST(UnicodeTest, CountsCharactersOutsideTheBmp) {
  const struct {
    const char* text;
    size_t outside;
  } cases[] = {
      {"", 0},
      {"Donn\xC3\xA9"
       "es \xE5\x90\x8D\xEF\xBF\xBF",
       0},                          // up to U+FFFF: none
      {"\xF0\x9F\x98\x80.txt", 1},  // U+1F600
      {"a\xF0\x90\x80\x80"
       "b\xF4\x8F\xBF\xBF\xF0\x9F\x98\x80",
       3},  // U+10000, U+10FFFF, U+1F600
  };
  for (const auto& c : cases) {
    // Starts at 7, which no case expects, so that a call that returns true without setting the
    // count is noticed.
    size_t count = 7;
    EXPECT_TRUE(CountCharactersOutsideBmp(c.text, &count)) << c.text;
    EXPECT_EQ(count, c.outside) << c.text;
  }
  size_t count = 7;
  // These are the first three of the four bytes of U+1F600; the refusal must leave the 7 in place.
  EXPECT_FALSE(CountCharactersOutsideBmp("\xF0\x9F\x98", &count));  // cut short
  EXPECT_EQ(count, 7u);
}

TEST(UnicodeTest, RefusesMalformedUtf8) {
  // The last case begins with 0xF8, the lead of a five-byte form, which lies outside the accepted
  // lead bytes.
  for (const char* text : {
           "\xE9",              // a Latin-1 byte
           "caf\xC3",           // cut short at the end
           "\xC3(",             // a lead without its continuation
           "\x80",              // a stray continuation
           "\xC0\xAF",          // overlong '/'
           "\xE0\x80\xAF",      // overlong '/' in three bytes
           "\xED\xA0\x80",      // an encoded surrogate
           "\xF4\x90\x80\x80",  // above U+10FFFF
           "\xF8\x88\x80\x80\x80",
       }) {
    std::u16string units;
    EXPECT_FALSE(DecodeUtf8(text, &units)) << testing::PrintToString(std::string(text));
    size_t count = 7;
    EXPECT_FALSE(CountUtf16Units(text, &count)) << testing::PrintToString(std::string(text));
    EXPECT_EQ(count, 7u);
  }
}

// Replacement goes by bytes, not by sequences. The encoded surrogate 0xED 0xA0 0x80 gives three
// underscores: the lead is refused, and then each of the other two bytes is a stray continuation.
TEST(UnicodeTest, ReplacesEachByteThatStartsNoSequence) {
  const struct {
    const char* text;
    bool well_formed;
    std::u16string units;
  } cases[] = {
      {"caf\xC3\xA9.txt", true, u"caf\u00E9.txt"},
      {"caf\xE9.txt", false, u"caf_.txt"},
      {"x\xC3\xA9\xE9\xE9y", false, u"x\u00E9__y"},          // good and bad side by side
      {"\xE5\x90", false, u"__"},                            // cut short: lead and continuation
      {"\xC0\xAF\xF0\x9F\x98\x80", false, u"__\U0001F600"},  // overlong, then a pair
      {"\xED\xA0\x80"
       "a",
       false, u"___a"},  // an encoded surrogate
  };
  for (const auto& c : cases) {
    // Starts with '>' to show that the decoded units are appended and what was there is kept.
    std::u16string units = u">";
    EXPECT_EQ(DecodeUtf8Replacing(c.text, u'_', &units), c.well_formed)
        << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(units, u">" + c.units) << testing::PrintToString(std::string(c.text));
  }
}

TEST(UnicodeTest, EncodesUtf16AsUtf8) {
  const struct {
    std::u16string units;
    // A Text and not a C string, since the last case holds a NUL byte that would end a literal
    // early.
    Text text;
  } cases[] = {
      {u"", ""},
      {u"a b", "a b"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u0142", "\xC5\x82"},
      {u"\u540D", "\xE5\x90\x8D"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, u'\0'), Text(1, '\0')},
  };
  for (const auto& c : cases) {
    Text text;
    EXPECT_TRUE(EncodeUtf8(c.units, &text)) << c.text;
    EXPECT_EQ(text, c.text);
  }
}

TEST(UnicodeTest, RefusesSurrogatesWithoutTheirPartner) {
  // In order: a high surrogate at the end, a low one alone, a high one followed by a letter, and a
  // pair the wrong way round.
  const std::u16string cases[] = {
      std::u16string(1, char16_t{0xD800}),
      std::u16string(1, char16_t{0xDC00}),
      std::u16string{u'a', char16_t{0xD83D}, u'b'},
      std::u16string{char16_t{0xDE00}, char16_t{0xD83D}},
  };
  for (const std::u16string& units : cases) {
    Text text;
    EXPECT_FALSE(EncodeUtf8(units, &text));
  }
}

// U+D7FF and U+E000 are the neighbours of the surrogate range, which itself cannot be encoded. The
// surrogate pairs are worked out here, not taken from DecodeUtf8, so that an error in the decoder
// cannot hide one in the encoder: U+10FFFF gives 0xDBFF 0xDFFF.
TEST(UnicodeTest, RoundTripsEveryCodePointClass) {
  // One code point at each boundary of the UTF-8 lengths.
  for (const char32_t code_point :
       {0x7FU, 0x80U, 0x7FFU, 0x800U, 0xD7FFU, 0xE000U, 0xFFFFU, 0x10000U, 0x10FFFFU}) {
    std::u16string units;
    if (code_point < 0x10000) {
      units.push_back(static_cast<char16_t>(code_point));
    } else {
      units.push_back(static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF)));
    }
    Text text;
    // Ends the test on failure, since decoding a text that was not fully encoded would only add
    // misleading errors.
    ASSERT_TRUE(EncodeUtf8(units, &text)) << code_point;
    std::u16string decoded;
    EXPECT_TRUE(DecodeUtf8(text, &decoded)) << code_point;
    EXPECT_EQ(decoded, units) << code_point;
  }
}

}  // namespace
}  // namespace burnstage
