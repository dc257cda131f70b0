#include <filesystem>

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
  EXPECT_EQ(real, link);
  EXPECT_FALSE(real == other);
  EXPECT_FALSE(GetFolderIdentity(temp_ / "missing", &real));
}

}  // namespace
}  // namespace burnstage
