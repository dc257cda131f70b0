#include "staging/staged_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/notices.h"
#include "common/notices_test_support.h"
#include "platform/paths.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

class StagedNamesTest : public testing::Test {
 protected:
  StagedNamesTest() : root_(temp_ / "Burn") { fs::create_directories(root_); }

  // The path of `relative` below the staging root, in the tool's spelling.
  std::string Below(const std::string& relative) const {
    return (fs::path(root_) / fs::path(relative).make_preferred()).string();
  }

  // The notice "the disc cannot tell the following <kind> from <other>: <name>".
  static std::string Notice(const std::string& folder, const std::string& kind,
                            const std::string& other, const std::string& name) {
    return FolderNotice(
        folder, "the disc cannot tell the following " + kind + " from " + other + ": " + name);
  }

  TempFolder temp_;
  const std::string root_;
  const std::string source_ = "src";
};

TEST_F(StagedNamesTest, NotesTheSecondOfTwoFilesTheDiscCannotTellApart) {
  StagedNames names(root_);
  names.EnterFolder(root_);
  const std::string v64(64, 'V');
  const std::string v65(65, 'V');
  CapturedNotices notices;
  // Each name is written to the folder after its notice, as a copy names it.
  for (const std::string& name : {std::string("xt_mark.h"), std::string("a.txt"),
                                  std::string("b.txt"), std::string("a_b.txt"), v64}) {
    names.WriteFileNotice(source_, root_, name);
    WriteFile(Below(name), name);
  }
  names.WriteFileNotice(source_, root_, "xt_MARK.h");
  names.WriteFileNotice(source_, root_, "a;b.txt");
  names.WriteFileNotice(source_, root_, v65);
  names.WriteFileNotice(source_, root_, "c.txt");
  EXPECT_EQ(notices.Take(), Notice(source_, "file", "xt_mark.h", "xt_MARK.h") +
                                Notice(source_, "file", "a_b.txt", "a;b.txt") +
                                Notice(source_, "file", v64, v65));
}

TEST_F(StagedNamesTest, CountsTheNamesAFolderHeldBeforeAndTheFoldersTheRunMakes) {
  WriteFile(Below("Old/Readme.TXT"), "from an earlier run");
  fs::create_directories(Below("Old/Pod"));
  StagedNames names(root_);
  CapturedNotices notices;
  names.EnterFolder(Below("Old"));
  names.WriteFileNotice(source_, Below("Old"), "README.txt");
  names.WriteFileNotice(source_, Below("Old"), "pod");
  // A folder the run makes, in a folder it has not staged into before.
  fs::create_directories(Below("New/Sub"));
  names.WriteFolderNotice(Below("New"));
  names.WriteFolderNotice(Below("New/Sub"));
  fs::create_directories(Below("New/sub"));
  names.WriteFolderNotice(Below("New") + kPathSeparator + kPathSeparator + "sub" + kPathSeparator);
  // The root and what holds it are no part of the disc.
  names.WriteFolderNotice(root_);
  names.WriteFolderNotice(temp_.path().string());
  EXPECT_EQ(notices.Take(), Notice(source_, "file", "Readme.TXT", "README.txt") +
                                Notice(source_, "file", "Pod", "pod") +
                                Notice(Below("New"), "folder", "Sub", "sub"));
}

TEST_F(StagedNamesTest, AFolderLeftAndEnteredAgainKeepsItsNames) {
  StagedNames names(root_);
  CapturedNotices notices;
  fs::create_directories(Below("A/Deep"));
  fs::create_directories(Below("B"));
  names.EnterFolder(Below("A"));
  names.WriteFileNotice(source_, Below("A"), "x.txt");
  WriteFile(Below("A/x.txt"), "x");
  names.EnterFolder(Below("A/Deep"));
  names.EnterFolder(Below("B"));
  names.EnterFolder(Below("A"));
  names.WriteFileNotice(source_, Below("A"), "X.TXT");
  // The same name again is a copy that fails, not a name the disc confuses.
  names.WriteFileNotice(source_, Below("A"), "x.txt");
  EXPECT_EQ(notices.Take(), Notice(source_, "file", "x.txt", "X.TXT"));
}

}  // namespace
}  // namespace burnstage
