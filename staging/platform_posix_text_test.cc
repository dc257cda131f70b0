// How the POSIX layer decodes text: names and command files are UTF-8.

#include <gtest/gtest.h>

#include <string>

#include "commandfile/command_file_decoder.h"
#include "staging/platform.h"

namespace burnstage {
namespace {

TEST(PosixTextTest, CountsNameCharactersAsUtf16CodeUnits) {
  const std::string e_acute = "\xC3\xA9";
  std::string sixty_one_e_acutes;
  for (int i = 0; i < 61; ++i) sixty_one_e_acutes += e_acute;
  const struct {
    std::string name;
    size_t characters;
  } cases[] = {
      {"a.txt", 5},
      {sixty_one_e_acutes + ".txt", 65},    // 126 bytes
      {"\xE5\x90\x8D\xE5\x89\x8D.txt", 6},  // two characters of three bytes
      {"\xF0\x9F\x98\x80", 2},              // one character outside the BMP
      {"caf\xE9.txt", 8},                   // Latin-1, no UTF-8: its bytes
      {"\xC3\xA9\xE9", 3},                  // partly UTF-8: its bytes
      {"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountNameCharacters(c.name), c.characters) << c.name;
  }
}

TEST(PosixTextTest, ConvertsUtf16ToUtf8) {
  Text text = "left over";
  EXPECT_TRUE(ConvertUtf16ToText(u"Donn\u00E9es \u540D", &text));
  EXPECT_EQ(text,
            "Donn\xC3\xA9"
            "es \xE5\x90\x8D");
  EXPECT_FALSE(ConvertUtf16ToText(std::u16string(1, char16_t{0xDC00}), &text));
}

TEST(PosixTextTest, CommandFileWithoutAMarkIsTakenAsItIs) {
  EXPECT_EQ(DecodeCommandFile("Copy \xE9 a b", "commands.txt"), "Copy \xE9 a b");
}

TEST(PosixTextTest, TakesEightBitCommandFilesAsTheyAre) {
  for (const Text& bytes : {Text("Copy *.* \xE9 x"), Text("Copy *.* \xC3\xA9 x"), Text()}) {
    Text content = bytes;
    EXPECT_TRUE(ConvertEightBitText(&content));
    EXPECT_EQ(content, bytes);
  }
}

}  // namespace
}  // namespace burnstage
