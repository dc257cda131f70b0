#include "commandfile/command_file_decoder.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

// The bytes of `text` as UTF-16, little-endian or big-endian.
Text Utf16(const std::u16string& text, bool big_endian) {
  Text bytes;
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? Text{high, low} : Text{low, high};
  }
  return bytes;
}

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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeCommandFile(c.content, "commands.txt"), c.text) << c.name;
  }
}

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
      {"UTF-16 without a mark, mostly beyond ASCII", Utf16(u"\u540D\u524D\u540D a", false)},
      {"binary data", Text("\x7F"
                           "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
                           16)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RaisedError<TextError>([&] { DecodeCommandFile(c.content, "C:\\commands.txt"); }),
              "Command file cannot be decoded: C:\\commands.txt")
        << c.name;
  }
}

}  // namespace
}  // namespace burnstage
