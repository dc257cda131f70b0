// The error codes of the platform operations that the staging code tells
// apart, the same on every platform.

#include "staging/platform.h"

#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
}  // namespace burnstage
