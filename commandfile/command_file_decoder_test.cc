/*
 * Checks DecodeCommandFile through two tables, one of contents that decode, each paired with the
 * text they must give, and one of contents that must raise TextError. UTF-16 contents come from
 * Utf16, which adds no mark of its own: a row has one only where its literal starts with U+FEFF.
 * Expected characters beyond ASCII are written out as UTF-8 bytes. The label of a row takes no
 * part in the check and is printed when the row fails.
 */
#include "commandfile/command_file_decoder.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

// The bytes of `text` as UTF-16, little-endian or big-endian.
Text Utf16(const std::u16string& text, bool big_endian) {
  Text bytes;
  // Goes by code unit, not by character: U+1F600 passes as the two units D83D and DE00, and a lone
  // surrogate passes unchanged, which the rows about broken pairs depend on.
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    // The letter "C" (0x0043) becomes 43 00 in little-endian and 00 43 in big-endian, and U+FEFF
    // becomes FF FE or FE FF, the marks the decoder looks for. The zero halves of ASCII characters
    // are what leads unmarked content to the UTF-16 branch.
    bytes += big_endian ? Text{high, low} : Text{low, high};
  }
  return bytes;
}

// Rows without a mark decode because just one byte order puts an ASCII character first. "a" in
// big-endian is 00 61: read that way it is U+0061, read the other way U+6100, which is beyond
// ASCII, so the big-endian reading wins. With leading spaces the same holds, as 20 00 read
// big-endian is U+2000, which is not skipped as a space.
TEST(CommandFileDecoderTest, DecodesByTheByteOrderMark) {
  const struct {
    const char* name;
    Text content;
    Text text;
  } cases[] = {
      {"no mark: bytes as they are", "Copy *.* a b\r\n", "Copy *.* a b\r\n"},
      {"UTF-8 mark dropped",
       "\xEF\xBB\xBF"
       "Copy *.* a b\n",
       "Copy *.* a b\n"},
      {"UTF-8 mark alone", "\xEF\xBB\xBF", ""},
      {"UTF-16 little-endian", Utf16(u"\uFEFFCopy *.* a b\r\n", false), "Copy *.* a b\r\n"},
      {"UTF-16 big-endian", Utf16(u"\uFEFFCopy *.* a b\n", true), "Copy *.* a b\n"},
      {"UTF-16 mark alone", "\xFF\xFE", ""},
      {"a mark only at the start counts", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
      // As "cmd /u" writes: no mark.
      {"UTF-16 little-endian without a mark", Utf16(u"Copy *.* a b\r\n", false),
       "Copy *.* a b\r\n"},
      {"UTF-16 big-endian without a mark", Utf16(u"Copy *.* a b", true), "Copy *.* a b"},
      {"UTF-16 without a mark, one ASCII character", Utf16(u"a", true), "a"},
      {"UTF-16 without a mark, characters beyond ASCII",
       Utf16(u"Copy *.* \"C:\\\u540D\u524D \U0001F600\" x\n", false),
       "Copy *.* \"C:\\\xE5\x90\x8D\xE5\x89\x8D \xF0\x9F\x98\x80\" x\n"},
      // Text mostly beyond ASCII, in one line as "cmd /u" writes it: its
      // first character, a command word's, reads as ASCII in one order only.
      {"UTF-16 without a mark, a line of Japanese names",
       Utf16(u"Copy *.* C:\\\u5199\u771F\\\u65C5\u884C \u5199\u771F\u3068\u65C5\u884C\r\n", false),
       "Copy *.* C:\\\xE5\x86\x99\xE7\x9C\x9F\\\xE6\x97\x85\xE8\xA1\x8C "
       "\xE5\x86\x99\xE7\x9C\x9F\xE3\x81\xA8\xE6\x97\x85\xE8\xA1\x8C\r\n"},
      {"UTF-16 without a mark, mostly Japanese",
       Utf16(u"Copy \u5199\u771F\u5199\u771F\u5199\u771F\u5199\u771F "
             u"\u65C5\u884C\u65C5\u884C\u65C5\u884C"
             u"\u65C5\u884C \u5199\u771F\u5199\u771F\u5199\u771F\u5199\u771F\r\n",
             false),
       "Copy " + Repeat("\xE5\x86\x99\xE7\x9C\x9F", 4) + " " +
           Repeat("\xE6\x97\x85\xE8\xA1\x8C", 4) + " " + Repeat("\xE5\x86\x99\xE7\x9C\x9F", 4) +
           "\r\n"},
      {"UTF-16 big-endian without a mark, Japanese names",
       Utf16(u"Copy *.* \u5199\u771F \u65C5\u884C", true),
       "Copy *.* \xE5\x86\x99\xE7\x9C\x9F \xE6\x97\x85\xE8\xA1\x8C"},
      {"UTF-16 without a mark, a line of Cyrillic names",
       Utf16(u"RecursiveCopy *.* \"C:\\\u0424\u043E\u0442\u043E \u0438 "
             u"\u0432\u0438\u0434\u0435\u043E\" "
             u"\u0424\u043E\u0442\u043E\r\n",
             false),
       "RecursiveCopy *.* \"C:\\\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE \xD0\xB8 "
       "\xD0\xB2\xD0\xB8\xD0\xB4\xD0\xB5\xD0\xBE\" \xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE\r\n"},
      {"UTF-16 without a mark, a comment first",
       Utf16(u"  # \u5199\u771F\nCopy *.* \u5199 \u771F\n", false),
       "  # \xE5\x86\x99\xE7\x9C\x9F\nCopy *.* \xE5\x86\x99 \xE7\x9C\x9F\n"},
  };
  for (const auto& c : cases) {
    // `c` is const and the content parameter is taken by value, so the row keeps its own copy. The
    // path matters only for an error message.
    EXPECT_EQ(DecodeCommandFile(c.content, "commands.txt"), c.text) << c.name;
  }
}

// Contents holding a NUL give their byte count, as a bare literal would end at the first NUL. The
// 16 bytes of the first such row are an even number and split into units, but 43 6F is U+6F43 or
// U+436F, ASCII in neither order, so it is refused. UTF-32 little-endian with a mark starts with
// FF FE and is taken for UTF-16, where its first unit is U+0000.
TEST(CommandFileDecoderTest, RefusesWhatDoesNotDecode) {
  const struct {
    const char* name;
    Text content;
  } cases[] = {
      {"UTF-16 with an odd byte count", Utf16(u"\uFEFFCopy", false) + "x"},
      {"UTF-16 with a lone high surrogate",
       Utf16(std::u16string(u"\uFEFFa") + char16_t{0xD800} + u"b", false)},
      {"UTF-16 with a lone low surrogate",
       Utf16(std::u16string(u"\uFEFF") + char16_t{0xDC00}, true)},
      {"UTF-16 ending inside a pair", Utf16(std::u16string(u"\uFEFF") + char16_t{0xD83D}, false)},
      {"UTF-8 mark before malformed UTF-8",
       "\xEF\xBB\xBF"
       "Copy \xE9"},
      // A NUL, in the bytes or decoded, is no text.
      {"a NUL byte in 8-bit text", Text("Copy\0 *.* a bcd\n", 16)},
      {"a NUL byte at the end of 8-bit text", Text("Copy *.* a b\n\0", 14)},
      {"a NUL byte in UTF-8 with a mark", Text("\xEF\xBB\xBF"
                                               "a\0b",
                                               6)},
      {"UTF-16 with a mark holding a NUL", Utf16(std::u16string(u"\uFEFFa") + u'\0' + u"b", false)},
      {"UTF-32 little-endian with a mark", Text("\xFF\xFE\0\0C\0\0\0o\0\0\0", 12)},
      {"UTF-32 big-endian with a mark", Text("\0\0\xFE\xFF\0\0\0C\0\0\0o", 12)},
      {"UTF-32 little-endian without a mark", Text("C\0\0\0o\0\0\0p\0\0\0", 12)},
      {"UTF-16 without a mark holding a NUL",
       Utf16(std::u16string(u"Copy") + u'\0' + u" *.* a b", false)},
      {"UTF-16 without a mark, an odd byte count", Utf16(u"Copy *.* a b", false) + "x"},
      {"UTF-16 without a mark, a lone surrogate",
       Utf16(std::u16string(u"Copy *.* a b") + char16_t{0xDC00}, true)},
      // Valid UTF-16 in both orders, but a command file's text in neither:
      // no command word or comment marker first.
      {"UTF-16 without a mark, no ASCII first", Utf16(u"\u540D\u524D\u540D a", false)},
      {"UTF-16 without a mark, Cyrillic first",
       Utf16(u"\u041A\u043E\u043F\u0438\u044F a b c", false)},
      {"UTF-16 without a mark, a lone surrogate after Japanese",
       Utf16(std::u16string(u"Copy *.* \u5199 ") + char16_t{0xD800} + u"x", false)},
      {"binary data", Text("\x7F"
                           "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
                           16)},
  };
  for (const auto& c : cases) {
    // Compares the whole message, so the path must reach it unchanged.
    EXPECT_EQ(RaisedError<TextError>([&] { DecodeCommandFile(c.content, "C:\\commands.txt"); }),
              "Command file cannot be decoded: C:\\commands.txt")
        << c.name;
  }
}

}  // namespace
}  // namespace burnstage
