#include "commandfile/command_file_parser.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace {

CommandList ParseText(const Text& content) {
  return CommandFileParser().ParseLines(SplitLines(content));
}

TEST(CommandFileParserTest, CutsLinesIntoTokens) {
  const struct {
    const char* name;
    Text content;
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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseText(c.content), c.commands) << c.name;
  }
}

TEST(CommandFileParserTest, CrLfFileParsesLikeLfFile) {
  const Text lf = "# staging\nCopy *.* \"C:\\a b\" X\n/* c\nd */ RecursiveCopy *.txt y z\n";
  Text crlf;
  for (const char byte : lf) {
    if (byte == '\n') crlf += '\r';
    crlf += byte;
  }
  EXPECT_EQ(ParseText(crlf), ParseText(lf));
}

TEST(CommandFileParserTest, UnclosedBlockCommentIsAnError) {
  for (const Text content : {"a /* b\nc\nd", "a\nb /*", "/**"}) {
    try {
      ParseText(content);
      ADD_FAILURE() << "no error for " << content;
    } catch (const MessageError& error) {
      EXPECT_STREQ(error.message(), "No terminating */ for comment") << content;
    }
  }
}

TEST(CommandFileParserTest, UnterminatedQuoteStopsParsing) {
  for (const Text content :
       {"\"a", "Copy *.* \"C:\\src Docs", "a \"", "\"C:\\#x\" b", "\"//server/share\" x"}) {
    EXPECT_THROW(ParseText(content), UnterminatedQuote) << content;
  }
}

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
  EXPECT_EQ(CommandFileParser().Parse(folder / "commands.txt"),
            (CommandList{{"Copy", "*.*", "src", "dst"}}));
}

}  // namespace
}  // namespace burnstage
