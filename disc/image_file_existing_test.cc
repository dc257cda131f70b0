/*
 * Checks on real files that a name already taken is refused whatever holds it, and that the check
 * itself neither changes nor creates anything.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/errors.h"
#include "disc/image.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

TEST(RefuseExistingImageTest, AnythingUnderTheNameIsRefused) {
  const TempFolder temp;
  WriteFile(temp / "file.iso", "mine");
  fs::create_directory(temp / "folder.iso");
  // The target is never created, so a check that followed links would take this name for free.
  fs::create_symlink(temp / "nowhere", temp / "dangling.iso");
  fs::create_symlink(temp / "file.iso", temp / "link.iso");
  for (const char* name : {"file.iso", "folder.iso", "dangling.iso", "link.iso"}) {
    const std::string path = temp / name;
    try {
      RefuseExistingImage(path);
      ADD_FAILURE() << "not refused: " << name;
    } catch (const TextError& error) {
      EXPECT_EQ(error.text(), "Image exists: " + path);
    }
  }
  EXPECT_EQ(ReadFile(temp / "file.iso"), "mine");
  EXPECT_NO_THROW(RefuseExistingImage(temp / "new.iso"));
  // Looks at the name itself, so that even a dangling link left there would be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "new.iso")));
}

}  // namespace
}  // namespace burnstage
