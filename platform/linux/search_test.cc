/*
 * Checks how the folder search treats files and symbolic links, on entries made in a temporary
 * folder. Each search that succeeds is followed to its end and closed with FindClose, which frees
 * the handle.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/search.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

class PosixSearchTest : public testing::Test {
 protected:
  TempFolder temp_;
};

TEST_F(PosixSearchTest, SearchInAFileCountsAsAMissingFolder) {
  WriteFile(temp_.path() / "file", "x");
  FindData data;
  // The part before the last slash is opened as a folder. As it is a file the open fails, and the
  // error must be the one for a missing folder, not for a missing file.
  EXPECT_EQ(FindFirstFileA(temp_ / "file/*.*", &data), kInvalidSearchHandle);
  EXPECT_EQ(GetLastError(), kErrorPathNotFound);
}

TEST_F(PosixSearchTest, SearchReportsLinkedFoldersAsFolders) {
  fs::create_directory(temp_.path() / "real");
  WriteFile(temp_.path() / "file", "x");
  fs::create_directory_symlink(temp_.path() / "real", temp_.path() / "to-folder");
  fs::create_symlink(temp_.path() / "file", temp_.path() / "to-file");
  // Its target cannot be looked up, so the entry is still found but reported as no folder.
  fs::create_symlink(temp_.path() / "nowhere", temp_.path() / "dangling");
  const struct {
    const char* name;
    bool folder;
  } cases[] = {{"real", true},
               {"to-folder", true},
               {"file", false},
               {"to-file", false},
               {"dangling", false}};
  for (const auto& c : cases) {
    FindData data;
    // A name without wildcards matches just itself, so the first call finds the entry and the next
    // one must reach the end of the folder.
    const SearchHandle search = FindFirstFileA(temp_ / c.name, &data);
    ASSERT_NE(search, kInvalidSearchHandle) << c.name;
    EXPECT_STREQ(data.cFileName, c.name);
    EXPECT_EQ((data.dwFileAttributes & kFileAttributeDirectory) != 0, c.folder) << c.name;
    EXPECT_FALSE(FindNextFileA(search, &data));
    EXPECT_EQ(GetLastError(), kErrorNoMoreFiles);
    EXPECT_TRUE(FindClose(search));
  }
}

}  // namespace
}  // namespace burnstage
