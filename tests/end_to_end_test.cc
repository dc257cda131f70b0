// Runs the built tool as a user would, with its profile folder in a
// temporary folder, and checks its exact output, exit status and files.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/staging_fixture.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

using Tree = std::vector<std::string>;

// A command file's content, and what the case is called in a failure.
struct NamedCommands {
  const char* name;
  // Held as std::string, not a C string, because UTF-16 content has a NUL byte in every ASCII
  // character and a C string would end at the first one.
  std::string content;
};

// Adds one shared check to the staging fixture. Most tests hand their command text to Run(), which
// puts it in commands.txt in the temporary folder, as the decoding errors expected below show.
// Tests whose command file must be missing, a folder or a device call RunProcess() with the path
// themselves.
class EndToEndTest : public StagingFixture {
 protected:
  // Runs each of `cases` on an empty staging folder, each a command file
  // that copies src/a.txt into Docs: one dot, status 0, that one file.
  void ExpectEachStagesDocsA(const std::vector<NamedCommands>& cases) {
    for (const NamedCommands& c : cases) {
      // Without this, a.txt from the case before would still be in Docs. The next copy would then
      // meet a taken name, and the tree check could pass for a run that staged nothing.
      fs::remove_all(StagingRoot());
      const ProcessResult result = Run(c.content);
      // EXPECT rather than ASSERT lets the remaining cases run after one fails, so the case name
      // is streamed into each check.
      EXPECT_EQ(result.exit_status, 0) << c.name << ": " << result.error;
      EXPECT_EQ(result.output, ".") << c.name;
      EXPECT_EQ(StagedTree(), (Tree{"Docs/", "Docs/a.txt"})) << c.name;
    }
  }
};

TEST_F(EndToEndTest, EmptyOrCommentOnlyFileDoesNothing) {
  for (const char* content : {"", "# nothing\n/* at\nall */\n\n"}) {
    const ProcessResult result = Run(content);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.error, "");
  }
  // Nothing is removed between the two runs, so one check after the loop covers both: a folder
  // made by either would still be here.
  EXPECT_FALSE(fs::exists(OutermostStagingFolder()));
}

TEST_F(EndToEndTest, MissingCommandFileIsReported) {
  const std::string missing = temp() / "missing.txt";
  // Run() would write the command file first, and this path must not exist.
  const ProcessResult result = RunProcess({BURNSTAGE_EXECUTABLE, missing}, options());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "Something threw: fopen(" + missing + ")\n");
}

TEST_F(EndToEndTest, UnterminatedQuoteStopsBeforeAnyCommand) {
  WriteFile(temp() / "src/a.txt", "a");
  // The first line is good and has a file to copy, so the missing staging folder below shows that
  // the fault in the second line was found before the first one ran.
  const ProcessResult result =
      Run("Copy *.* " + Quoted(temp() / "src") + " Docs\nCopy *.* \"C:\\src Docs\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, "");
  // Unlike the other errors expected in this file, this one is printed without "Something threw: "
  // in front.
  EXPECT_EQ(result.error, "Missing terminal \"\n");
  EXPECT_FALSE(fs::exists(OutermostStagingFolder()));
}

TEST_F(EndToEndTest, UnclosedBlockCommentStopsBeforeAnyCommand) {
  WriteFile(temp() / "src/a.txt", "a");
  const ProcessResult result = Run("Copy *.* " + Quoted(temp() / "src") + " Docs\n/* open\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "Something threw: No terminating */ for comment\n");
  EXPECT_FALSE(fs::exists(OutermostStagingFolder()));
}

// A line takes exactly four tokens: command, pattern, source and destination. The two bad lines
// have three and five, and both get the same "Too few tokens" report.
TEST_F(EndToEndTest, LineWithWrongTokenCountIsEchoedAndEndsTheRun) {
  WriteFile(temp() / "src/a.txt", "a");
  const std::string source = Quoted(temp() / "src");
  for (const char* bad : {"Copy *.txt C:\\src", "Copy *.* a b c"}) {
    const ProcessResult result = Run("# header\n\nCopy *.* " + source + " First\n" + bad +
                                     "\nCopy *.* " + source + " Never\n");
    std::string echo;
    // Each token is wrapped by itself and followed by a space, the last one too, so "Copy *.* a b
    // c" gives five wrapped tokens and a space before the line end.
    for (const std::string& token : Split(bad)) echo += ">>>" + token + "<<< ";
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, echo + "\n");
    EXPECT_EQ(result.error, "Something threw: Too few tokens in line 2\n");
    EXPECT_FALSE(fs::exists(OutermostStagingFolder()));
  }
}

// The paragraph of `document` that begins with `start`, up to its first
// blank line or, in a manual page, its next paragraph macro.
std::string Paragraph(const std::string& document, const std::string& start) {
  std::ifstream in(document, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t begin = text.find(start);
  // An empty result makes the caller's ASSERTs fail, so a reworded opening in a document shows up
  // as a failure and is not skipped.
  if (begin == std::string::npos) return "";
  // npos is the largest size_t, so min picks whichever end was found. If neither was, substr cuts
  // the overlong count and the paragraph runs to the end of the text.
  const size_t end = std::min(text.find("\n\n", begin), text.find("\n.PP", begin));
  std::string paragraph = text.substr(begin, end - begin);
  // Line ends become spaces so that a phrase is found even where the document wraps it, such as
  // "when its" at the end of one line and "line runs" on the next.
  for (char& byte : paragraph) {
    if (byte == '\n') byte = ' ';
  }
  return paragraph;
}

// What the README and the manual page say of the checks before the first
// line runs, held to what a bad second line does: a fault in a line's text
// stages nothing, even where the first line is good; a fault that depends
// on the folders is found when its line runs, after the first has staged
// its file. The first line's notice of its empty destination comes when
// it runs, so not at all where a later line's text is refused.
TEST_F(EndToEndTest, EveryLineIsCheckedBeforeTheFirstRunsAsTheDocumentsSay) {
  WriteFile(temp() / "src/a.txt", "a");
  const std::string source = Quoted(temp() / "src");
  const std::string missing = temp() / "missing";
  const bool windows = fs::path::preferred_separator == '\\';
  // Kept without a final dot, because the dot that follows it in the expected output is the
  // progress mark of the copy and not part of the notice.
  const std::string notice = "Element was empty: " + StagingRoot();
  const struct {
    std::string later_line;
    std::string message;  // the start of the report, and how the documents name it
    std::string error;    // the whole report after "Something threw: ", if not `message`
    // A dot is printed for each copy tried, before its outcome is known. In the last case both
    // lines copy a.txt to the staging root: the second fails on the taken name, yet the output
    // holds the notice and a dot twice.
    std::string output;
    // The case with the missing source still lists "Later/", as the destination folder is made
    // before the source is found to be absent.
    Tree staged;
    // Decides two checks: whether the staging folder may exist after the run, and on which side of
    // "when its line runs" the documents must name the fault.
    bool checked_first;
  } cases[] = {
      {"Copy *.txt " + source,
       "Too few tokens in line ",
       "Too few tokens in line 2",
       ">>>Copy<<< >>>*.txt<<< >>>" + (temp() / "src") + "<<< \n",
       {},
       true},
      {"Copy *.* a b c",
       "Too few tokens in line ",
       "Too few tokens in line 2",
       ">>>Copy<<< >>>*.*<<< >>>a<<< >>>b<<< >>>c<<< \n",
       {},
       true},
      {"Copy *.* " + source + " A/../..",
       "Destination leaves the staging folder: ",
       "Destination leaves the staging folder: A/../..",
       "",
       {},
       true},
      {"Move *.* " + source + " ..",
       "Destination leaves the staging folder: ",
       "Destination leaves the staging folder: ..",
       "",
       {},
       true},
      {"Copy *.* " + source + " Docs/" + std::string(256, 'x'),
       "Destination holds a name longer than the file system allows: ",
       "Destination holds a name longer than the file system allows: Docs/" + std::string(256, 'x'),
       "",
       {},
       true},
      {"RecursiveCopy a/b " + source + " Docs",
       "Pattern may not name a folder: ",
       "Pattern may not name a folder: a/b",
       "",
       {},
       true},
      {"Copy *.* " + Quoted(missing) + " Later",
       "Path not found: ",
       "Path not found: " + missing + static_cast<char>(fs::path::preferred_separator) + "*.*",
       notice + ".",
       {"Later/", "a.txt"},
       false},
      {"Copy *.* " + source + " a.txt/In",
       "Destination is a file: ",
       "Destination is a file: a.txt/In",
       notice + ".",
       {"a.txt"},
       false},
      {"Copy *.* " + source + " \"\"",
       "CopyFile error copying ",
       "",
       notice + "." + notice + ".",
       {"a.txt"},
       false},
  };
  const std::string documents[][2] = {
      {BURNSTAGE_SOURCE_DIR "/README.md", "The whole command file is read and checked"},
      {BURNSTAGE_SOURCE_DIR "/man/burnstage.1.in", "The whole command file is read and checked"},
  };
  for (const auto& c : cases) {
    // Must come before each run, because cases that fail only when their line runs leave a.txt
    // behind, and the next first line would fail on it.
    fs::remove_all(OutermostStagingFolder());
    const ProcessResult result = Run("Copy *.* " + source + " \"\"\n" + c.later_line + "\n");
    EXPECT_EQ(result.exit_status, 1) << c.later_line;
    // The copy failure gives no whole report in the table, so only the start of its message is
    // compared.
    const std::string error = c.error.empty() ? c.message : c.error;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(result.error.rfind("Something threw: " + error, 0), 0U)
        << c.later_line << ": " << result.error;
    EXPECT_EQ(result.output, c.output) << c.later_line;
    if (c.checked_first) {
      EXPECT_FALSE(fs::exists(OutermostStagingFolder())) << c.later_line;
    } else {
      EXPECT_EQ(StagedTree(), c.staged) << c.later_line;
    }
    for (const auto& document : documents) {
      const std::string paragraph = Paragraph(document[0], document[1]);
      // Strips the trailing colon and spaces that lead into the detail: "Path not found: " is
      // looked up as "Path not found".
      const std::string name = c.message.substr(0, c.message.find_last_not_of(": ") + 1);
      const size_t named = paragraph.find(name);
      const size_t later = paragraph.find("when its line runs");
      // Both positions must be real before they are compared: with `later` at npos, `named <
      // later` would hold for any fault that was found. A failed ASSERT also ends the whole test,
      // not just this case.
      ASSERT_NE(later, std::string::npos) << document[0] << ": " << paragraph;
      ASSERT_NE(named, std::string::npos) << document[0] << " does not name " << name;
      // Relies on the order of the text: the paragraph names the faults found beforehand first,
      // then says "when its line runs", then names the others. A rewrite of either document has to
      // keep that order.
      EXPECT_EQ(named < later, c.checked_first) << document[0] << " says otherwise of " << name;
    }
  }
  // Only Windows drops a dot or space at the end of a name; elsewhere "Docs." is an ordinary
  // folder name.
  if (windows) {
    fs::remove_all(OutermostStagingFolder());
    const ProcessResult result =
        Run("Copy *.* " + source + " First\nCopy *.* " + source + " \"Docs./x\"\n");
    EXPECT_EQ(result.error,
              "Something threw: Destination may not hold a name that ends with a space or a dot: "
              "Docs./x\n");
    EXPECT_EQ(result.output, "");
    EXPECT_FALSE(fs::exists(OutermostStagingFolder()));
  }
}

TEST_F(EndToEndTest, UnknownCommandRunsNothing) {
  WriteFile(temp() / "src/a.txt", "a");
  const std::string source = Quoted(temp() / "src");
  // Command names are matched by case, so "copy" is as unknown as "Move". Both lines have four
  // tokens and pass the checks on their text, and an unknown command is no error: the status stays
  // 0.
  const ProcessResult result = Run("copy *.* " + source + " A\nMove *.* " + source + " B\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "");
  EXPECT_FALSE(fs::exists(OutermostStagingFolder()));
}

TEST_F(EndToEndTest, EmptyDestinationIsTheStagingRootItself) {
  WriteFile(temp() / "src/a.txt", "a");
  const ProcessResult result = Run("Copy *.* " + Quoted(temp() / "src") + " \"\"\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, "Element was empty: " + StagingRoot() + ".");
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(StagedTree(), (Tree{"a.txt"}));
}

TEST_F(EndToEndTest, EmptyDestinationOfAnUnknownCommandStillGivesItsNotice) {
  const ProcessResult result = Run("Move *.* src \"\"\n");
  EXPECT_EQ(result.exit_status, 0);
  // No dot follows the notice, since no file is copied. The source "src" was never created and is
  // not reported either.
  EXPECT_EQ(result.output, "Element was empty: " + StagingRoot());
  EXPECT_EQ(result.error, "");
}

TEST_F(EndToEndTest, DestinationThatClimbsOutIsRefused) {
  WriteFile(temp() / "src/a.txt", "a");
  // The last one goes down into A, back to the root with the first "..", and out with the second,
  // so a check of only the first name would let it through.
  for (const char* destination : {"..", "../x", "A/../../x"}) {
    const ProcessResult result =
        Run("Copy *.* " + Quoted(temp() / "src") + " " + destination + "\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.error,
              std::string("Something threw: Destination leaves the staging folder: ") +
                  destination + "\n");
  }
  // Compares the whole profile folder, because a file that had escaped would lie outside the
  // staging folder, where StagedTree() is not the place to find it.
  EXPECT_EQ(ListTree(home()), PreparedProfileTree());
}

// `text` as UTF-16 bytes without a byte order mark; `text` is ASCII.
std::string Utf16(const std::string& text, bool big_endian) {
  std::string bytes;
  // An ASCII character becomes one two-byte unit with a zero high byte: 'C' is 43 00 in
  // little-endian and 00 43 in big-endian order. The braces build a two-character string, so the
  // NUL is kept.
  for (const char byte : text)
    bytes += big_endian ? std::string{'\0', byte} : std::string{byte, '\0'};
  return bytes;
}

// `text` as UTF-16 bytes with a byte order mark; `text` is ASCII.
std::string Utf16WithMark(const std::string& text, bool big_endian) {
  return (big_endian ? "\xFE\xFF" : "\xFF\xFE") + Utf16(text, big_endian);
}

TEST_F(EndToEndTest, CommandFileWithAByteOrderMarkRuns) {
  WriteFile(temp() / "src/a.txt", "a");
  // Ends in CR LF so that the exact name "Docs/" in the shared check also shows that no carriage
  // return gets into the destination.
  const std::string commands = "Copy *.* " + Quoted(temp() / "src") + " Docs\r\n";
  const std::vector<NamedCommands> cases = {
      {"UTF-8", "\xEF\xBB\xBF" + commands},
      {"UTF-16 little-endian", Utf16WithMark(commands, false)},
      {"UTF-16 big-endian", Utf16WithMark(commands, true)},
  };
  ExpectEachStagesDocsA(cases);
}

TEST_F(EndToEndTest, CommandFileThatCannotBeDecodedStopsBeforeAnyCommand) {
  WriteFile(temp() / "src/a.txt", "a");
  const std::string commands = "Copy *.* " + Quoted(temp() / "src") + " Docs\n";
  // The first content ends in a lone byte, half a UTF-16 unit. The second ends in DC00, a low
  // surrogate with no high one before it; its length is given because the literal holds a NUL.
  // Both start with a complete good line, which must not run.
  for (const std::string& content : {Utf16WithMark(commands, false) + "x",
                                     Utf16WithMark(commands, true) + std::string("\xDC\x00", 2)}) {
    const ProcessResult result = Run(content);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.error, "Something threw: Command file cannot be decoded: " +
                                (temp() / "commands.txt") + "\n");
  }
  EXPECT_EQ(ListTree(home()), PreparedProfileTree());
}

// As "cmd /u /c echo ... > file" writes it: UTF-16 without a mark.
TEST_F(EndToEndTest, CommandFileInUtf16WithoutAMarkRuns) {
  WriteFile(temp() / "src/a.txt", "a");
  const std::string line = "Copy *.* " + Quoted(temp() / "src") + " Docs";
  // The cases without a final line end check that a last line which is cut off by the end of the
  // file still runs.
  const std::vector<NamedCommands> cases = {
      {"little-endian", Utf16(line + "\r\n", false)},
      {"little-endian without a final line end", Utf16(line, false)},
      {"big-endian", Utf16(line + "\n", true)},
      {"big-endian without a final line end", Utf16(line, true)},
  };
  ExpectEachStagesDocsA(cases);
}

// Read as text, such a file ran nothing and ended with status 0.
TEST_F(EndToEndTest, CommandFileWithANulThatIsNotUtf16RunsNothing) {
  WriteFile(temp() / "src/a.txt", "a");
  const std::string line = "Copy *.* " + Quoted(temp() / "src") + " Docs";
  std::string utf32;
  // Four bytes for each character, low byte first.
  for (const char byte : line + "\n") utf32 += std::string{byte, '\0', '\0', '\0'};
  // The marked UTF-32 case starts with FF FE, which is also the UTF-16 little-endian mark, so the
  // mark alone does not settle the encoding. NULs are added with explicit lengths, since a plain
  // literal would be cut at the first one.
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"a NUL byte in 8-bit text", line + std::string(1, '\0') + "\n"},
      {"a NUL byte in the middle of a line", "Copy" + std::string(1, '\0') + line.substr(4)},
      {"UTF-32 little-endian with a mark", std::string("\xFF\xFE\0\0", 4) + utf32},
      {"UTF-32 little-endian without a mark", utf32},
  };
  for (const auto& c : cases) {
    const ProcessResult result = Run(c.content);
    EXPECT_EQ(result.exit_status, 1) << c.name;
    EXPECT_EQ(result.output, "") << c.name;
    EXPECT_EQ(result.error, "Something threw: Command file cannot be decoded: " +
                                (temp() / "commands.txt") + "\n")
        << c.name;
  }
  EXPECT_EQ(ListTree(home()), PreparedProfileTree());
}

TEST_F(EndToEndTest, FolderAsCommandFileCannotBeOpened) {
  const std::string folder = temp() / "src";
  fs::create_directory(folder);
  // On Linux, fopen can open a folder for reading and only the reads then fail, so this report
  // cannot be left to that call alone.
  const ProcessResult result = RunProcess({BURNSTAGE_EXECUTABLE, folder}, options());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "Something threw: fopen(" + folder + ")\n");
}

// A device may never end (/dev/zero), or wait for input (NUL reads as
// empty, a console would not): it is refused like a folder.
TEST_F(EndToEndTest, DeviceAsCommandFileIsRefused) {
  const bool windows = fs::path::preferred_separator == '\\';
  const std::string device = windows ? "NUL" : "/dev/zero";
  const ProcessResult result = RunProcess({BURNSTAGE_EXECUTABLE, device}, options());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "Something threw: fopen(" + device + ")\n");
  EXPECT_EQ(ListTree(home()), PreparedProfileTree());
}

TEST_F(EndToEndTest, PatternThatNamesAFolderIsRefusedBeforeTheDestinationIsMade) {
  WriteFile(temp() / "src/a.txt", "top");
  WriteFile(temp() / "src/sub/a.txt", "sub");
  // Both commands are tried because src/sub/a.txt exists: the pattern is refused for its form, not
  // because nothing matches it.
  for (const char* command : {"Copy", "RecursiveCopy"}) {
    const ProcessResult result =
        Run(std::string(command) + " sub/a.txt " + Quoted(temp() / "src") + " Docs\n");
    EXPECT_EQ(result.exit_status, 1) << command;
    EXPECT_EQ(result.output, "") << command;
    EXPECT_EQ(result.error, "Something threw: Pattern may not name a folder: sub/a.txt\n")
        << command;
  }
  EXPECT_EQ(ListTree(home()), PreparedProfileTree());
}

}  // namespace
}  // namespace burnstage
