#include "staging/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/errors.h"
#include "common/notices_test_support.h"
#include "platform/paths.h"
#include "tests/temp_folder.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

TEST(GetParentPathTest, CutsAtTheLastSeparator) {
  const struct {
    const char* path;
    // One separator is cut and no more: "a\\b" with a doubled separator keeps the first, and
    // "a\b\" loses just its last character, so its parent is the same folder.
    const char* parent;
  } cases[] = {
      {"C:\\Documents and Settings\\Ann\\Cookies", "C:\\Documents and Settings\\Ann"},
      {"C:\\", "C:"},
      {"\\", ""},
      {"a\\b\\", "a\\b"},
      {"a\\\\b", "a\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetParentPath(P(c.path)), P(c.parent)) << c.path;
}

TEST(GetParentPathTest, PathWithoutSeparatorIsAnError) {
  EXPECT_EQ(RaisedError<TextError>([] { GetParentPath("C:"); }),
            "GetParentPath: Separator not found in 'C:'");
}

TEST(AppendPathElementTest, JoinsWithOneSeparatorUnlessOneIsThere) {
  const struct {
    const char* path;
    const char* element;
    const char* joined;
  } cases[] = {
      {"C:\\Data", "Docs", "C:\\Data\\Docs"},
      {"C:\\Data\\", "Docs", "C:\\Data\\Docs"},
      {"C:\\Data", "\\Docs", "C:\\Data\\Docs"},
      {"C:\\Data\\", "\\Docs", "C:\\Data\\\\Docs"},
      {"a", "b\\c\\", "a\\b\\c\\"},
  };
  for (const auto& c : cases) {
    CapturedNotices notices;
    EXPECT_EQ(AppendPathElement(P(c.path), P(c.element)), P(c.joined));
    EXPECT_EQ(notices.Take(), "");
  }
}

// Every byte the platform takes as a folder separator.
std::vector<char> Separators() {
  std::vector<char> separators;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop. It starts at 1, as NUL cannot be part of a path.
  for (int byte = 1; byte < 256; ++byte) {
    if (IsPathSeparator(static_cast<char>(byte))) separators.push_back(static_cast<char>(byte));
  }
  return separators;
}

TEST(PathSeparatorsTest, EverySeparatorCutsAndJoins) {
  const std::vector<char> separators = Separators();
  // Without a separator the loops below would run no check and the test would pass.
  ASSERT_FALSE(separators.empty());
  for (const char s : separators) {
    for (const char t : separators) {
      const Text both = Text("C:") + s + "Out" + t + "Deep";
      EXPECT_EQ(GetParentPath(both), Text("C:") + s + "Out") << both;
      // The inner call cuts at `t` and the outer one at `s`, so with two kinds of separator the
      // mixed pairs are covered too.
      EXPECT_EQ(GetParentPath(GetParentPath(both)), "C:") << both;
      EXPECT_EQ(AppendPathElement(Text("Out") + s, "Deep"), Text("Out") + s + "Deep") << s;
      EXPECT_EQ(AppendPathElement("Out", Text(1, s) + "Deep"), Text("Out") + s + "Deep") << s;
    }
  }
}

TEST(AppendPathElementTest, EmptySideGivesANoticeAndTheOtherSide) {
  CapturedNotices notices;
  EXPECT_EQ(AppendPathElement("", "*.*"), "*.*");
  EXPECT_EQ(notices.Take(), "Path was empty: *.*");

  EXPECT_EQ(AppendPathElement(P("C:\\Root"), ""), P("C:\\Root"));
  EXPECT_EQ(notices.Take(), "Element was empty: " + P("C:\\Root"));
}

TEST(AppendPathElementTest, BothEmptyIsAnError) {
  EXPECT_EQ(RaisedError<MessageError>([] { AppendPathElement("", ""); }),
            "AppendPathElement: Both path and element were empty");
}

// GoogleTest builds a new fixture object for each test, so each gets its own TempFolder and the
// tests can reuse names such as "a".
class CreateFolderTest : public testing::Test {
 protected:
  TempFolder temp_;
};

TEST_F(CreateFolderTest, CreatesMissingParentsOutermostFirst) {
  const Text folder = temp_ / "a/b/c";
  CreateFolder(folder);
  EXPECT_EQ(ListTree(temp_.path()), (std::vector<std::string>{"a/", "a/b/", "a/b/c/"}));
}

TEST_F(CreateFolderTest, ExistingFolderIsSuccess) {
  CreateFolder(temp_ / "a");
  CapturedNotices notices;
  CreateFolder(temp_ / "a");
  EXPECT_EQ(notices.Take(), "");
  EXPECT_TRUE(std::filesystem::is_directory(temp_.path() / "a"));
}

TEST_F(CreateFolderTest, CreatesParentsAtEverySeparator) {
  for (const char s : Separators()) {
    // Gives each separator its own top folder, so that the second one does not find its folders
    // already made: '/' is 47, 47 % 26 = 21, which gives "v", and '\' is 92, which gives "o".
    const Text name(1, static_cast<char>('a' + (s % 26)));
    CreateFolder(temp_ / name + s + "Deep" + s + "er");
    EXPECT_TRUE(std::filesystem::is_directory(temp_.path() / name / "Deep" / "er")) << s;
  }
}

TEST_F(CreateFolderTest, TrailingSeparatorWorksOnTheFirstCall) {
  // The first attempt fails because "new/Docs" is missing. The recursion creates it, and the
  // second attempt, which now names an existing folder, must count as success.
  CreateFolder(temp_ / "new/Docs" + kPathSeparator);
  EXPECT_TRUE(std::filesystem::is_directory(temp_.path() / "new" / "Docs"));
}

TEST_F(CreateFolderTest, TellsOfEachFolderItCreatesAndOfNoOther) {
  CreateFolder(temp_ / "a");
  std::vector<Text> created;
  const FolderCreated record = [&created](const Text& folder) { created.push_back(folder); };
  CreateFolder(temp_ / "a/b/c", record);
  EXPECT_EQ(created, (std::vector<Text>{temp_ / "a/b", temp_ / "a/b/c"}));
  created.clear();
  CreateFolder(temp_ / "a/b/c", record);
  CreateFolder(temp_ / "a/b/d" + kPathSeparator, record);
  CreateFolder(temp_ / "a/e/f" + kPathSeparator, record);
  // "a/b/d" is reported with its trailing separator because its parent existed and the first
  // attempt created it. "a/e/f" is reported without one, since the recursion created it as the
  // parent of the path given; the attempt that follows finds it there and reports nothing more.
  EXPECT_EQ(created,
            (std::vector<Text>{temp_ / "a/b/d" + kPathSeparator, temp_ / "a/e", temp_ / "a/e/f"}));
}

TEST_F(CreateFolderTest, NamesTheAncestorThatCannotBeCreated) {
  WriteFile(temp_.path() / "file", "x");
  const Text folder = temp_ / "file/sub/deeper";
  EXPECT_EQ(RaisedError<TextError>([&] { CreateFolder(folder); }),
            "Could not create folder: " + (temp_ / "file/sub"));
}

}  // namespace
}  // namespace burnstage
