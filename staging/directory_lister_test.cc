/*
 * Runs the listers against a real temporary folder holding files and folders, some with names that
 * start with a dot. The tests check which kinds of entry each lister keeps, how the pattern
 * selects names, and how an empty result differs from a folder that cannot be searched.
 */
#include "staging/directory_lister.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/errors.h"
#include "staging/paths.h"
#include "tests/search_errors.h"
#include "tests/temp_folder.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

// The file system's order is not fixed, so lists of several names are sorted before they are
// compared. The order is by character code: "." comes before "S", and "S" before "a".
NameList Sorted(NameList names) {
  std::sort(names.begin(), names.end());
  return names;
}

class DirectoryListerTest : public testing::Test {
 protected:
  // Runs before each test, so every test starts with the same three files and two folders.
  void SetUp() override {
    WriteFile(temp_.path() / "a.txt", "a");
    WriteFile(temp_.path() / "b.doc", "b");
    WriteFile(temp_.path() / ".profile", "p");
    std::filesystem::create_directory(temp_.path() / "Sub");
    std::filesystem::create_directory(temp_.path() / ".svn");
  }

  Text Pattern(const char* name_pattern) const {
    return AppendPathElement(temp_.path().string(), name_pattern);
  }

  TempFolder temp_;
};

TEST_F(DirectoryListerTest, ListersKeepFilesOrFoldersAndNeverDotEntries) {
  EXPECT_EQ(Sorted(FileLister().ListEntries(Pattern("*.*"))),
            (NameList{".profile", "a.txt", "b.doc"}));
  EXPECT_EQ(Sorted(FolderLister().ListEntries(Pattern("*.*"))), (NameList{".svn", "Sub"}));
  EXPECT_EQ(Sorted(DirectoryLister().ListEntries(Pattern("*.*"))),
            (NameList{".profile", ".svn", "Sub", "a.txt", "b.doc"}));
}

TEST_F(DirectoryListerTest, PatternSelectsNames) {
  // The case differs from "a.txt" on purpose: matching ignores case. One name is expected, so no
  // sorting is needed.
  EXPECT_EQ(FileLister().ListEntries(Pattern("*.TXT")), (NameList{"a.txt"}));
  EXPECT_EQ(FolderLister().ListEntries(Pattern("s?b")), (NameList{"Sub"}));
}

TEST_F(DirectoryListerTest, NoMatchGivesAnEmptyList) {
  EXPECT_EQ(FileLister().ListEntries(Pattern("*.none")), NameList{});
  // Matches exist, but the filter drops them all.
  EXPECT_EQ(FileLister().ListEntries(Pattern("Sub")), NameList{});
}

TEST_F(DirectoryListerTest, MissingFolderNamesTheWholePattern) {
  const Text missing = AppendPathElement(temp_ / "missing", "*.*");
  // Here a file stands where the folder should be; the expected text comes from SearchInAFileError
  // instead of being spelled out.
  const Text in_a_file = AppendPathElement(temp_ / "a.txt", "*.*");
  const struct {
    Text pattern;
    Text error;
  } cases[] = {
      {missing, "Path not found: " + missing},
      {in_a_file, SearchInAFileError(in_a_file)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RaisedError<TextError>([&] { FileLister().ListEntries(c.pattern); }), c.error)
        << c.pattern;
  }
}

}  // namespace
}  // namespace burnstage
