/*
 * Checks the path from bytes to lines, first with SplitLines on text in memory, then with
 * TextFileReader on files made in a fresh TempFolder for each test.
 */
#include "commandfile/text_file_reader.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "tests/temp_folder.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

// An LF ends a line even when it is empty, so "\n" gives one empty line, while "\r" gives none:
// its CR is dropped and the empty rest does not count.
TEST(SplitLinesTest, EndsLinesAtLineFeedAndDropsCarriageReturns) {
  const struct {
    Text content;
    LineList lines;
  } cases[] = {
      {"", {}},         {"a", {"a"}},
      {"a\n", {"a"}},   {"a\n\nb", {"a", "", "b"}},
      {"\n", {""}},     {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb", {"ab"}}, {"\r", {}},
      {"a\n\r", {"a"}}, {Text("a\0b\n", 4), {Text("a\0b", 3)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitLines(c.content), c.lines) << testing::PrintToString(c.content);
  }
}

TEST(TextFileReaderTest, ReadsEveryByteUntranslated) {
  TempFolder folder;
  // Reading in Windows text mode would turn CR LF into LF and could stop at 0x1A. The explicit
  // length carries the NUL.
  const Text content("one\r\ntwo\0\x1a\xff\n", 11);
  WriteFile(folder / "commands.txt", content);
  EXPECT_EQ(TextFileReader().ReadWholeFile(folder / "commands.txt"), content);
  EXPECT_EQ(TextFileReader().ReadLines(folder / "commands.txt"),
            (LineList{"one", Text("two\0\x1a\xff", 6)}));
}

TEST(TextFileReaderTest, ReadsAnEmptyFile) {
  TempFolder folder;
  WriteFile(folder / "empty.txt", "");
  EXPECT_EQ(TextFileReader().ReadWholeFile(folder / "empty.txt"), "");
}

TEST(TextFileReaderTest, NamesTheFileThatCannotBeOpened) {
  TempFolder folder;
  const Text missing = folder / "missing.txt";
  EXPECT_EQ(RaisedError<TextError>([&] { TextFileReader().ReadWholeFile(missing); }),
            "fopen(" + missing + ")");
}

TEST(TextFileReaderTest, RefusesAPathWithANulByteInsteadOfTruncatingIt) {
  TempFolder folder;
  WriteFile(folder / "a", "content");
  // As a C string this path ends at the NUL and names the existing file "a", so an open that
  // ignored the length would succeed.
  const Text path = (folder / "a") + Text("\0b", 2);
  EXPECT_THROW(TextFileReader().ReadWholeFile(path), TextError);
}

}  // namespace
}  // namespace burnstage
