#include "commandfile/command_file_decoder.h"

#include <gtest/gtest.h>

#include "common/errors.h"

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
      {"UTF-16 NUL kept", Utf16(std::u16string(u"\uFEFFa") + u'\0' + u"b", false), Text("a\0b", 3)},
      {"a mark only at the start counts", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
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
  };
  for (const auto& c : cases) {
    try {
      DecodeCommandFile(c.content, "C:\\commands.txt");
      ADD_FAILURE() << "no error for " << c.name;
    } catch (const TextError& error) {
      EXPECT_EQ(error.text(), "Command file cannot be decoded: C:\\commands.txt") << c.name;
    }
  }
}

}  // namespace
}  // namespace burnstage
