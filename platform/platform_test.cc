// The error codes of the platform operations that the staging code tells
// apart, the same on every platform.

#include "platform/copy.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/temp_folder.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

class PlatformTest : public testing::Test {
 protected:
  TempFolder temp_;
};

TEST_F(PlatformTest, CreateDirectoryTellsTheNamedCausesApart) {
  WriteFile(temp_.path() / "file", "x");
  fs::create_directory(temp_.path() / "exists");
  const struct {
    Text path;
    uint32_t error;
  } cases[] = {
      {temp_ / "missing/new", kErrorPathNotFound},
      {temp_ / "file/new", kErrorPathNotFound},
      {temp_ / "exists", kErrorAlreadyExists},
      {temp_ / "file", kErrorAlreadyExists},
      {(temp_ / "nul-byte") + Text("\0x", 2), kErrorInvalidName},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(CreateDirectoryA(c.path)) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  EXPECT_FALSE(fs::exists(temp_.path() / "nul-byte"));
  EXPECT_TRUE(CreateDirectoryA(temp_ / "new")) << GetLastError();
  EXPECT_TRUE(fs::is_directory(temp_.path() / "new"));
}

TEST_F(PlatformTest, SearchErrorsTellTheNamedCausesApart) {
  WriteFile(temp_.path() / "file", "x");
  const struct {
    Text pattern;
    uint32_t error;
  } cases[] = {
      {temp_ / "missing/*.*", kErrorPathNotFound},
      {temp_ / "missing/deeper/*.*", kErrorPathNotFound},
      {temp_ / "*.none", kErrorFileNotFound},
      {temp_ / Text("*\0.*", 4), kErrorInvalidName},
  };
  for (const auto& c : cases) {
    FindData data;
    EXPECT_EQ(FindFirstFileA(c.pattern, &data), kInvalidSearchHandle) << c.pattern;
    EXPECT_EQ(GetLastError(), c.error) << c.pattern;
  }
}

// Copies the names `names` of the folder `source` into `by_folder` through
// one FolderCopy and into `by_file` through CopyFileA on the joined paths,
// and expects the same result and error code of each.
void ExpectFolderCopyLikeCopyFile(const TempFolder& temp, const std::vector<std::string>& names,
                                  const std::string& by_folder, const std::string& by_file) {
  FolderCopy copy(temp / "src", temp / by_folder);
  for (const std::string& name : names) {
    const bool copied = copy.Copy(name);
    const uint32_t error = copied ? 0 : GetLastError();
    const bool copied_by_file = CopyFileA(temp / ("src/" + name), temp / (by_file + "/" + name));
    EXPECT_EQ(copied, copied_by_file) << name;
    EXPECT_EQ(error, copied_by_file ? 0 : GetLastError()) << name;
  }
}

TEST_F(PlatformTest, FolderCopyGivesTheResultsOfCopyFile) {
  WriteFile(temp_.path() / "src" / "a.txt", "a");
  WriteFile(temp_.path() / "src" / "b.txt", "b");
  WriteFile(temp_.path() / "src" / "taken.txt", "new");
  for (const char* target : {"by-folder", "by-file"}) {
    WriteFile(temp_.path() / target / "taken.txt", "staged before");
  }
  // The second a.txt finds its name taken by the first.
  ExpectFolderCopyLikeCopyFile(temp_, {"a.txt", "missing.txt", "taken.txt", "b.txt", "a.txt"},
                               "by-folder", "by-file");
  EXPECT_EQ(ListTree(temp_.path() / "by-folder"), ListTree(temp_.path() / "by-file"));
  for (const char* name : {"a.txt", "b.txt", "taken.txt"}) {
    EXPECT_EQ(ReadFile(temp_.path() / "by-folder" / name),
              ReadFile(temp_.path() / "by-file" / name))
        << name;
  }
  EXPECT_EQ(ReadFile(temp_.path() / "by-folder" / "taken.txt"), "staged before");

  // A target folder that does not exist.
  ExpectFolderCopyLikeCopyFile(temp_, {"a.txt"}, "none", "none-either");
  EXPECT_FALSE(fs::exists(temp_.path() / "none"));
}

}  // namespace
}  // namespace burnstage
