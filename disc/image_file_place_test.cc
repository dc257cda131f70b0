#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/errors.h"
#include "disc/image.h"
#include "tests/temp_folder.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

// The staging folder as the image's place sees it: its links followed, as
// far as it exists, and the rest as the run would make it.
TEST(CheckImageFileTest, InsideTheStagingFolderHoweverThePathsReachIt) {
  const TempFolder temp;
  fs::create_directories(temp / "stage/sub");
  fs::create_directories(temp / "stage2");
  fs::create_directories(temp / "real");
  fs::create_directory_symlink(temp / "real", temp / "link");
  fs::create_directory_symlink(temp / "stage", temp / "to-stage");
  const std::string stage = temp / "stage";
  const struct {
    std::string staging_root;
    std::string image;
    bool inside;
  } cases[] = {
      {stage, temp / "stage/x.iso", true},
      {stage, temp / "stage/sub/x.iso", true},
      {stage + "/", temp / "stage/sub/../x.iso", true},
      {stage, temp / "to-stage/x.iso", true},
      {temp / "to-stage", temp / "stage/sub/x.iso", true},
      // A staging folder not made yet, through a folder that is gone: the
      // run makes "gone" and then stages into "stage".
      {temp / "gone/../stage", temp / "stage/x.iso", true},
      {stage, temp / "x.iso", false},
      {stage, temp / "stage2/x.iso", false},
      // Not made yet, below a link: the folder that would hold it is not in it.
      {temp / "link/CD Burning", temp / "real/x.iso", false},
      {temp / "link/CD Burning", temp / "link/x.iso", false},
  };
  for (const auto& c : cases) {
    if (c.inside) {
      EXPECT_EQ(RaisedError<TextError>([&] { CheckImageFile(c.staging_root, c.image); }),
                "Image may not be inside the staging folder: " + c.image)
          << c.staging_root;
    } else {
      EXPECT_NO_THROW(CheckImageFile(c.staging_root, c.image)) << c.staging_root << " " << c.image;
    }
  }
}

TEST(CheckImageFileTest, FolderThatIsNotThereOrNoFolderWithTheSystemsReason) {
  const TempFolder temp;
  WriteFile(temp / "plain", "a file");
  WriteFile(temp / "taken.iso", "mine");
  const std::string stage = temp / "stage";
  const struct {
    std::string image;
    std::string error;
  } cases[] = {
      {temp / "missing/x.iso", ": No such file or directory"},
      {temp / "missing/deeper/x.iso", ": No such file or directory"},
      {temp / "plain/x.iso", ": Not a directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RaisedError<TextError>([&] { CheckImageFile(stage, c.image); }),
              "Image could not be written: " + c.image + c.error);
  }
  EXPECT_EQ(RaisedError<TextError>([&] { CheckImageFile(stage, temp / "taken.iso"); }),
            "Image exists: " + (temp / "taken.iso"));
  EXPECT_NO_THROW(CheckImageFile(stage, temp / "new.iso"));
}

}  // namespace
}  // namespace burnstage
