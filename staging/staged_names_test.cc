#include "staging/staged_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

std::u16string Repeat(char16_t unit, size_t length) { return std::u16string(length, unit); }

TEST(DiscComparedNameTest, ComparesNamesAsTheDiscAndWindowsDo) {
  const struct {
    const char* name;
    std::u16string compared;
  } cases[] = {
      {"xt_mark.h", u"XT_MARK.H"},
      {"xt_MARK.h", u"XT_MARK.H"},
      {"a:b.txt", u"A_B.TXT"},
      {"*/:;?\\\x01\x1F", u"________"},
      {"caf\xE9.txt", u"CAF_.TXT"},        // not UTF-8: the byte becomes '_'
      {"\xF0\x9F\x98\x80.txt", u"_.TXT"},  // beyond the BMP: one '_'
      {"Donn\xC3\xA9"
       "es",
       u"DONN\u00C9ES"},  // letters beyond ASCII
      {"stra\xC3\x9F"
       "e",
       u"STRA\u00DF"
       "E"},                                  // the sharp s has no simple uppercase
      {"\xCF\x83\xCE\xA3", u"\u03A3\u03A3"},  // small and capital sigma
      {"a-b_c 1.TXT", u"A-B_C 1.TXT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DiscComparedName(c.name), c.compared) << testing::PrintToString(std::string(c.name));
  }
  // Cut to 64 units, after the characters are replaced.
  EXPECT_EQ(DiscComparedName(std::string(65, 'V')), Repeat(u'V', 64));
  EXPECT_EQ(DiscComparedName(std::string(64, 'v') + "x"), Repeat(u'V', 64));
  std::string emoji_then_long;
  for (int i = 0; i < 40; ++i) emoji_then_long += "\xF0\x9F\x98\x80";
  EXPECT_EQ(DiscComparedName(emoji_then_long), Repeat(u'_', 40));
}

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
    return "\nIn the folder " + folder + "\n\tthe disc cannot tell the following " + kind +
           " from " + other + ": " + name + "\n";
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
  testing::internal::CaptureStdout();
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
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            Notice(source_, "file", "xt_mark.h", "xt_MARK.h") +
                Notice(source_, "file", "a_b.txt", "a;b.txt") + Notice(source_, "file", v64, v65));
}

TEST_F(StagedNamesTest, CountsTheNamesAFolderHeldBeforeAndTheFoldersTheRunMakes) {
  WriteFile(Below("Old/Readme.TXT"), "from an earlier run");
  fs::create_directories(Below("Old/Pod"));
  StagedNames names(root_);
  testing::internal::CaptureStdout();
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
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            Notice(source_, "file", "Readme.TXT", "README.txt") +
                Notice(source_, "file", "Pod", "pod") +
                Notice(Below("New"), "folder", "Sub", "sub"));
}

TEST_F(StagedNamesTest, AFolderLeftAndEnteredAgainKeepsItsNames) {
  StagedNames names(root_);
  testing::internal::CaptureStdout();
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
  EXPECT_EQ(testing::internal::GetCapturedStdout(), Notice(source_, "file", "x.txt", "X.TXT"));
}

}  // namespace
}  // namespace burnstage
