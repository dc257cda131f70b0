/*
 * Checks folder identity and name limits against a real temporary folder. The expected limit is
 * read from pathconf on that folder rather than fixed, so the tests hold on whichever file system
 * the temporary folder lies.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/folders.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

class PosixFolderTest : public testing::Test {
 protected:
  TempFolder temp_;
};

TEST_F(PosixFolderTest, LinkedFolderHasItsTargetsIdentity) {
  fs::create_directory(temp_.path() / "real");
  fs::create_directory(temp_.path() / "other");
  fs::create_directory_symlink(temp_.path() / "real", temp_.path() / "link");
  FolderIdentity real, link, other;
  ASSERT_TRUE(GetFolderIdentity(temp_ / "real", &real));
  ASSERT_TRUE(GetFolderIdentity(temp_ / "link", &link));
  ASSERT_TRUE(GetFolderIdentity(temp_ / "other", &other));
  // Equal because the identity is taken from what the link leads to, not from the link's own
  // inode.
  EXPECT_EQ(real, link);
  EXPECT_FALSE(real == other);
  EXPECT_FALSE(GetFolderIdentity(temp_ / "missing", &real));
}

// The limit of a folder that does not exist yet is that of its nearest
// existing parent, whose file system tells it.
TEST_F(PosixFolderTest, LongestNameIsThatOfTheNearestExistingFolder) {
  const long limit = pathconf(temp_.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(limit, 0);
  const size_t expected = static_cast<size_t>(limit);
  EXPECT_EQ(LongestNameOnSystem(temp_.path()), expected);
  EXPECT_EQ(LongestNameOnSystem(temp_ / "missing/below/it"), expected);
  fs::create_directory(temp_.path() / "file-parent");
  std::ofstream(temp_.path() / "file-parent/file") << "x";
  // Here the path leads through a regular file, so pathconf fails with ENOTDIR instead of the
  // ENOENT of the case above; both must make the search climb.
  EXPECT_EQ(LongestNameOnSystem(temp_ / "file-parent/file/below"), expected);
  // One accented letter in UTF-8, counted as two because the limit is in bytes, not characters.
  EXPECT_EQ(NameLengthOnSystem("\xC3\xA9"), 2u);
}

}  // namespace
}  // namespace burnstage
