/*
 * Tests CommandFileParser by tables of contents with the expected command lines or error, by
 * comparison with the reference parser, and by direct calls of NextToken and Parse. The table
 * tests go through ParseText, which needs no file. The comparison tests send their inputs through
 * ExpectSameOutcome, which also counts the kinds of outcome, so that the generated run can show
 * that it met each kind often.
 */
#include "commandfile/command_file_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

#include "commandfile/command_file_parser_oracle.h"
#include "common/errors.h"
#include "tests/temp_folder.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

CommandList ParseText(const Text& content) { return CommandFileParser().ParseContent(content); }

TEST(CommandFileParserTest, CutsLinesIntoTokens) {
  const struct {
    const char* name;
    Text content;
    // `{}` means no command line, `{{""}}` one command line with a single empty token.
    CommandList commands;
  } cases[] = {
      {"empty file", "", {}},
      {"plain tokens", "Copy *.* C:\\src Docs", {{"Copy", "*.*", "C:\\src", "Docs"}}},
      {"tabs and runs of spaces",
       "\t Copy \t*.*   C:\\src\tDocs \t",
       {{"Copy", "*.*", "C:\\src", "Docs"}}},
      {"quoted token with spaces",
       "Copy *.* \"C:\\My Files\" Backup",
       {{"Copy", "*.*", "C:\\My Files", "Backup"}}},
      {"text right after a closing quote", "\"C:\\a\"Backup", {{"C:\\a", "Backup"}}},
      {"empty quoted token", "\"\"", {{""}}},
      {"empty quoted token between others", "Copy *.* src \"\"", {{"Copy", "*.*", "src", ""}}},
      {"quote inside a plain token", "a\"b c", {{"a\"b", "c"}}},
      {"quoted tab kept", "\"a\tb\"", {{"a\tb"}}},
      {"hash cuts the line",
       "Copy *.* C:\\Music\\C#\\Live Docs",
       {{"Copy", "*.*", "C:\\Music\\C"}}},
      {"double slash cuts the line", "a b//c d", {{"a", "b"}}},
      {"double colon cuts the line", "a b::c d", {{"a", "b"}}},
      {"earliest marker wins", "a#b//c::d", {{"a"}}},
      {"comment-only and blank lines", "# x\n\n   \t\n// y\n:: z\nCopy", {{"Copy"}}},
      {"block comment on one line",
       "/* old */ Copy *.* C:\\src Docs",
       {{"Copy", "*.*", "C:\\src", "Docs"}}},
      {"two block comments on one line", "a/*x*/b/*y*/c", {{"abc"}}},
      {"block comment over lines", "keep /* one\ntwo\nthree\nfour */ after", {{"keep"}, {"after"}}},
      {"end marker must follow the start", "a /*/ b\nc */ d", {{"a"}, {"d"}}},
      {"stray end marker is text", "a */ b", {{"a", "*/", "b"}}},
      {"end marker after a line comment does not close", "a /* x\n# */\ny */ z", {{"a"}, {"z"}}},
      {"marker joined by removing a block comment is text", "a:/*x*/:b c", {{"a::b", "c"}}},
      {"block start inside quotes", "x\"a /* b\" */ c", {{"x\"a", "c"}}},
      {"CR LF line ends",
       "Copy a b c\r\nCopy d e f\r\n",
       {{"Copy", "a", "b", "c"}, {"Copy", "d", "e", "f"}}},
      {"lone CR dropped", "Co\rpy", {{"Copy"}}},
      {"CR inside a line comment marker", "a /\r/ b", {{"a"}}},
      {"CR inside block comment markers", "a /\r* x *\r/ b", {{"a", "b"}}},
      {"shortest block comment", "a/**/b", {{"ab"}}},
      {"end marker right after the start does not close", "/*/ x */ y", {{"y"}}},
      {"end marker may begin a later line", "a /*\n*/b", {{"a"}, {"b"}}},
      {"block comments after one closed on a later line",
       "a /* x\ny */ b /* z */ c/**/d",
       {{"a"}, {"b", "cd"}}},
      {"markers joined across two block comments are text", "a:/*x*/:/*y*/:b", {{"a:::b"}}},
      {"NUL bytes are text", Text("a\0b /*\0*/ c", 11), {{Text("a\0b", 3), "c"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseText(c.content), c.commands) << c.name;
  }
}

TEST(CommandFileParserTest, CrLfFileParsesLikeLfFile) {
  const Text lf = "# staging\nCopy *.* \"C:\\a b\" X\n/* c\nd */ RecursiveCopy *.txt y z\n";
  Text crlf;
  for (const char byte : lf) {
    // A CR that was kept would show here: the token "X" ends its line and would come back as
    // "X\r".
    if (byte == '\n') crlf += '\r';
    crlf += byte;
  }
  EXPECT_EQ(ParseText(crlf), ParseText(lf));
}

TEST(CommandFileParserTest, UnclosedBlockCommentIsAnError) {
  // Also when a quote is left open before the comment.
  for (const Text content : {"a /* b\nc\nd", "a\nb /*", "/**", "\"a\nb\n/*", "\"a /* b"}) {
    EXPECT_EQ(RaisedError<MessageError>([&] { ParseText(content); }),
              "No terminating */ for comment")
        << content;
  }
}

// Comments go before tokens are cut, so a marker inside quotes can take the closing quote away:
// "\"C:\\#x\" b" is left as "\"C:\\". In the last row a comment that is closed after the failed
// quote must not change the error.
TEST(CommandFileParserTest, UnterminatedQuoteStopsParsing) {
  for (const Text content : {"\"a", "Copy *.* \"C:\\src Docs", "a \"", "\"C:\\#x\" b",
                             "\"//server/share\" x", "\"a /* b\" */", "x\n\"a\n/* */ y"}) {
    EXPECT_THROW(ParseText(content), UnterminatedQuote) << content;
  }
}

// The parser against the reference it replaced: the same command lines or
// the same error for every input.
class ParserMatchesOracleTest : public testing::Test {
 protected:
  void ExpectSameOutcome(const Text& content) {
    const ParseOutcome expected = OracleParseOutcome(content);
    const ParseOutcome actual = ParserParseOutcome(content);
    EXPECT_EQ(DescribeOutcome(actual), DescribeOutcome(expected))
        << "for " << testing::PrintToString(content);
    // Counts by the reference's outcome. The keys are the error text or one of these two labels,
    // and the generated test looks them up by the same spelling.
    ++outcomes_[!expected.error.empty()     ? expected.error
                : expected.commands.empty() ? "no command"
                                            : "commands"];
  }

  // How often each kind of outcome occurred.
  std::map<Text, int> outcomes_;
};

Text Repeated(const Text& part, int count) {
  Text text;
  for (int i = 0; i < count; ++i) text += part;
  return text;
}

TEST_F(ParserMatchesOracleTest, OnTrickyInputs) {
  const Text cases[] = {
      "/*/",
      "/**/",
      "/*/*/",
      "/***/",
      "*/*",
      "/*x*//*y*/",
      "a:/*x*/:b",
      "a/*x*/:/*y*/:b c::d",
      "#/*\n*/ a",
      "/*\n#*/\n*/ b",
      "/* // */ a\n*/ b",
      "\"/*\"*/\"",
      "\"a\" /*\n\"*/\"b\"",
      "/\r*x*\r/ y",
      "/*\r\n\r\n*/\r",
      "::/*",
      "a/*\n\n\n*/b/*\n*/c",
      "\t/*\t*/\t\"\t\"",
      "\"",
      "\"\"\"",
      "a\"b\"c\"",
      "/*\nx",
      "x\n/*",
      "\r",
      "\n\n",
      "a\rb\n\rc\r",
      Text("a\0b /*\0*/ c", 11),
      Repeated("/*x*/ ", 1000) + "a",
      Repeated("a/*x*/", 1000),
      "/*\n" + Repeated("x\n", 1000) + "*/ y",
      Repeated("a /* b\nc */ d\n", 100),
  };
  for (const Text& content : cases) ExpectSameOutcome(content);
}

// Every input of up to four bytes, then longer ones drawn at random, over
// the bytes that matter to the format.
TEST_F(ParserMatchesOracleTest, OnGeneratedInputs) {
  constexpr char kAlphabet[] = {'/', '*', '#', ':', '"', ' ', '\t', '\n', '\r', 'a'};
  // The array is a list of chars without a closing NUL, so its size is the number of bytes to
  // choose from, 10.
  constexpr uint32_t kSize = sizeof kAlphabet;
  uint32_t count = 1;
  // `count` is 10 to the power of `length`, which makes 1 + 10 + 100 + 1000 + 10000 = 11111
  // inputs.
  for (int length = 0; length <= 4; ++length, count *= kSize) {
    for (uint32_t number = 0; number < count; ++number) {
      Text content;
      // Reads `number` as `length` decimal digits, lowest first, each an index into the alphabet:
      // length 2 and number 12 give indexes 2 and 1, "#*". Counting up to `length` keeps leading
      // zeros, so number 0 gives "//".
      for (uint32_t digits = number, i = 0; i < static_cast<uint32_t>(length); ++i) {
        content += kAlphabet[digits % kSize];
        digits /= kSize;
      }
      ExpectSameOutcome(content);
    }
  }
  // A fixed seed on purpose: the same inputs on every run and, as mt19937
  // is the same everywhere, on every platform.
  std::mt19937 random(8);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  for (int i = 0; i < 20000; ++i) {
    // Lengths run from 5 to 64, starting where the complete set ends.
    Text content(5 + random() % 60, ' ');
    for (char& byte : content) byte = kAlphabet[random() % kSize];
    ExpectSameOutcome(content);
  }
  // Every kind of outcome occurs often enough to compare.
  for (const char* outcome :
       {"commands", "no command", "No terminating */ for comment", "UnterminatedQuote"}) {
    // A kind that never occurred reads as 0 and fails. The fixture is new for each test, so the
    // tricky inputs are not counted here.
    EXPECT_GT(outcomes_[outcome], 1000) << outcome;
  }
}

// NextToken skips whitespace before a token but leaves what follows it, hence the two spaces after
// "Copy". A quoted token ends at its closing quote, so the "c" right behind it is a token of its
// own.
TEST(CommandFileParserTest, NextTokenLeavesTheRestOfTheLine) {
  std::string_view line = "Copy  *.* \"a b\"c";
  const CommandFileParser parser;
  EXPECT_EQ(parser.NextToken(line), "Copy");
  EXPECT_EQ(line, "  *.* \"a b\"c");
  EXPECT_EQ(parser.NextToken(line), "*.*");
  EXPECT_EQ(parser.NextToken(line), "a b");
  EXPECT_EQ(line, "c");
  EXPECT_EQ(parser.NextToken(line), "c");
  EXPECT_EQ(line, "");
}

TEST(CommandFileParserTest, ParseReadsTheFile) {
  TempFolder folder;
  WriteFile(folder / "commands.txt", "Copy *.* src dst\r\n# done\r\n");
  // The parentheses around the list are needed, as the macro would otherwise split its arguments
  // at the commas within the braces.
  EXPECT_EQ(CommandFileParser().Parse(folder / "commands.txt"),
            (CommandList{{"Copy", "*.*", "src", "dst"}}));
}

}  // namespace
}  // namespace burnstage
