// How the POSIX layer decodes text: names and command files are UTF-8.

#include <gtest/gtest.h>

#include <string>

#include "commandfile/command_file_decoder.h"
#include "common/unicode.h"
#include "platform/text.h"
#include "platform/wildcard.h"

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

TEST(PosixTextTest, LettersMatchEitherCaseByUnicodesSimpleUppercase) {
  // In whatever locale the process runs: Unicode's mappings, not the C
  // locale's ASCII ones.
  const struct {
    char32_t character;
    char32_t upper;
  } cases[] = {
      {U'a', U'A'},           {U'A', U'A'},           {U'\u0142', U'\u0141'},
      {U'\u00E9', U'\u00C9'}, {U'\u03C3', U'\u03A3'}, {U'\u03C2', U'\u03A3'},  // both sigmas
      {U'\u00DF', U'\u00DF'}, {U'\u540D', U'\u540D'}, {U'\U0001F600', U'\U0001F600'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UppercaseCharacter(c.character), c.upper) << static_cast<uint32_t>(c.character);
  }
  // So the final sigma matches the other two (Wine's table keeps it apart).
  EXPECT_TRUE(MatchesWildcard("\xCF\x83", "\xCF\x82"));
  EXPECT_TRUE(MatchesWildcard("\xCF\x82*", "\xCE\xA3.txt"));
  EXPECT_TRUE(MatchesWildcard("\xCE\xA3", "\xCF\x82"));
}

}  // namespace
}  // namespace burnstage
