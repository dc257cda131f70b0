// End-to-end cases for listing and copying: what is staged, in what order,
// with which notices, and what is never overwritten.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/notices.h"
#include "tests/process.h"
#include "tests/search_errors.h"
#include "tests/staging_fixture.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

using Tree = std::vector<std::string>;

// The cases compare the two output streams and the staged tree as whole values, so one dot, notice
// or folder too many fails a case just as a missing one does. Each file taken for copying shows as
// one dot on standard output.
class CopyingTest : public StagingFixture {
 protected:
  // The long-name notice for `name` in the source folder `folder`.
  static std::string Notice(const std::string& folder, const std::string& name,
                            const std::string& how_many) {
    // The length in brackets is taken from the name itself, while `how_many` brings the excess
    // together with its unit ("1 character", "6 characters"), since the wording changes with the
    // number.
    return FolderNotice(folder, "the name of the following file is " + how_many + " too long(" +
                                    std::to_string(name.size()) + "): " + name);
  }
};

// Two dots stand for a.txt and B.TXT: the pattern ignores case. The folder dir.txt matches by name
// but is left out because it is a folder, and Sub/d.txt because Copy does not descend. B.TXT comes
// first in the expected tree, as capitals sort before small letters by byte value.
TEST_F(CopyingTest, CopyTakesMatchingFilesButNoFolders) {
  MakeSource({"a.txt", "B.TXT", "c.doc", "README", "Sub/", "Sub/d.txt", "dir.txt/"});
  const ProcessResult result = Run("Copy *.txt " + Quoted(Source()) + " Docs\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, "..");
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(StagedTree(), (Tree{"Docs/", "Docs/B.TXT", "Docs/a.txt"}));
  EXPECT_EQ(ReadFile(Staged("Docs/a.txt")), "content of a.txt");
}

// README has no dot at all, yet `*.*` must take it, so the pattern means every name here and not
// only names that hold a dot.
TEST_F(CopyingTest, StarDotStarTakesNamesWithoutADotAndHiddenFiles) {
  MakeSource({"README", ".profile", "a.b.c"});
  const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " All\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, "...");
  EXPECT_EQ(StagedTree(), (Tree{"All/", "All/.profile", "All/README", "All/a.b.c"}));
}

// The destination is two levels deep and neither level exists beforehand, so the case also covers
// making the missing parent. No match is not an error: exit status 0 and nothing on either stream.
TEST_F(CopyingTest, PatternThatMatchesNothingStillCreatesTheDestination) {
  MakeSource({"a.txt"});
  const ProcessResult result = Run("Copy *.none " + Quoted(Source()) + " Empty" +
                                   static_cast<char>(fs::path::preferred_separator) + "Deeper\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(StagedTree(), (Tree{"Empty/", "Empty/Deeper/"}));
}

// Tries both sides of the limit of 64 characters: 60 + 4 = 64 draws nothing, 61 + 4 = 65 is 1
// over, and 66 + 4 = 70 is 6 over. The excess is only reported; the staged file keeps its full
// name.
TEST_F(CopyingTest, LongNamesDrawANoticeAndAreCopied) {
  const std::string name64 = std::string(60, 'a') + ".txt";
  const std::string name65 = std::string(61, 'b') + ".txt";
  const std::string name70 = std::string(66, 'c') + ".txt";
  for (const auto& [name, notice] : {std::pair<std::string, std::string>{name64, ""},
                                     {name65, Notice(Source(), name65, "1 character")},
                                     {name70, Notice(Source(), name70, "6 characters")}}) {
    // Each round starts without the source and the staging of the round before; otherwise `*.*`
    // would take the earlier name too and the expected tree of one file would not hold.
    fs::remove_all(Source());
    fs::remove_all(home());
    MakeSource({name});
    const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " Long\n");
    EXPECT_EQ(result.exit_status, 0) << name.size();
    EXPECT_EQ(result.output, notice + ".") << name.size();
    EXPECT_EQ(StagedTree(), (Tree{"Long/", "Long/" + name}));
  }
}

// Path lengths count each name cut to 64 plus one separator before it, against a limit of 120. The
// file in the destination gives 1 + 64 + 1 + 64 = 130, so 10 over; b.txt one folder deeper gives
// 130 + 1 + 5 = 136, so 16 over. The length notices for names use the uncut sizes 65, 66 and 70.
TEST_F(CopyingTest, LongFolderNamesAndPathsOnTheDiscDrawNotices) {
  const std::string destination(65, 'E');
  const std::string file = std::string(62, 'a') + ".txt";  // 66
  const std::string folder(70, 'S');
  MakeSource({file, folder + "/", folder + "/b.txt"});
  const ProcessResult result =
      Run("RecursiveCopy *.* " + Quoted(Source()) + " " + destination + "\n");
  EXPECT_EQ(result.exit_status, 0) << result.error;
  const auto notice = [](const std::string& in, const std::string& what, const std::string& name) {
    return FolderNotice(in, what + ": " + name);
  };
  // The folders of the staging root itself, made by this first run, are no
  // part of the disc; the disc cuts names to 64 and measures paths so.
  EXPECT_EQ(
      result.output,
      notice(StagingRoot(), "the name of the following folder is 1 character too long(65)",
             destination) +
          notice(Source(), "the name of the following file is 2 characters too long(66)", file) +
          notice(Source(),
                 "the path on the disc of the following file is 10 characters too long(130)",
                 file) +
          "." +
          notice(Staged(destination),
                 "the name of the following folder is 6 characters too long(70)", folder) +
          notice(Staged(destination),
                 "the path on the disc of the following folder is 10 characters too "
                 "long(130)",
                 folder) +
          notice(Source(folder),
                 "the path on the disc of the following file is 16 characters too long(136)",
                 "b.txt") +
          ".");
  EXPECT_EQ(StagedTree(), (Tree{destination + "/", destination + "/" + folder + "/",
                                destination + "/" + folder + "/b.txt", destination + "/" + file}));
  // A folder that is there already draws no notice; its files still do.
  fs::remove(Staged(destination + "/" + file));
  // b.txt has to go before the second run, because a staged file is never overwritten and the copy
  // would end in an error. The two folders stay, which is what the second run is about.
  fs::remove(Staged(destination + "/" + folder + "/b.txt"));
  const ProcessResult again =
      Run("RecursiveCopy b.txt " + Quoted(Source()) + " " + destination + "\n");
  // The pattern b.txt matches nothing in the top folder, so the only notice left is the one for
  // the path of the file in the subfolder.
  EXPECT_EQ(
      again.output,
      notice(Source(folder),
             "the path on the disc of the following file is 16 characters too long(136)", "b.txt") +
          ".");
}

// The destination is made before the source is searched, so Docs/ remains although the run fails.
// The error names the search, folder and pattern joined, and not just the folder.
TEST_F(CopyingTest, MissingSourceFailsAfterItsDestinationWasCreated) {
  const std::string missing = temp() / "nowhere";
  const ProcessResult result = Run("Copy *.txt " + Quoted(missing) + " Docs\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "Something threw: Path not found: " + missing +
                              static_cast<char>(fs::path::preferred_separator) + "*.txt\n");
  EXPECT_EQ(StagedTree(), (Tree{"Docs/"}));
}

TEST_F(CopyingTest, SecondRunOverwritesNothing) {
  MakeSource({"a.txt"});
  const std::string commands = "Copy *.* " + Quoted(Source()) + " Docs\n";
  ASSERT_EQ(Run(commands).exit_status, 0);
  // New content in the source makes an overwrite visible: had the second run replaced the staged
  // file, the last check would read "changed since".
  WriteFile(Source("a.txt"), "changed since");
  const ProcessResult second = Run(commands);
  EXPECT_EQ(second.exit_status, 1);
  // The dot is there although the copy is refused, so a dot tells that a file's turn came, not
  // that its copy succeeded.
  EXPECT_EQ(second.output, ".");
  EXPECT_EQ(second.error, "Something threw: CopyFile error copying " + Source("a.txt") + " to " +
                              Staged("Docs/a.txt") + "\n");
  EXPECT_EQ(ReadFile(Staged("Docs/a.txt")), "content of a.txt");
}

// Two/ is left by the failing second line, which makes its destination first; the absence of
// Three/ shows that the third line did not start.
TEST_F(CopyingTest, LaterLinesDoNotRunAfterAnError) {
  MakeSource({"a.txt", "b.txt"});
  const ProcessResult result =
      Run("Copy a.txt " + Quoted(Source()) + " One\n" + "Copy *.* " + Quoted(temp() / "nowhere") +
          " Two\n" + "Copy b.txt " + Quoted(Source()) + " Three\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(StagedTree(), (Tree{"One/", "One/a.txt", "Two/"}));
}

// The contents of Top land directly below T, without a folder Top between. Folders are rebuilt
// whether or not a file in them matches: Empty has none, and Mid holds only skip.doc, which the
// pattern leaves out.
TEST_F(CopyingTest, RecursiveCopyRebuildsTheTreeWithEmptyFolders) {
  MakeSource({"Top/Mid/Low/x.txt", "Top/Mid/Low/y.txt", "Top/Mid/skip.doc", "Top/Empty/",
              "Top/Side/z.txt"});
  const ProcessResult result = Run("RecursiveCopy *.txt " + Quoted(Source("Top")) + " T\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, "...");
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(StagedTree(), (Tree{"T/", "T/Empty/", "T/Mid/", "T/Mid/Low/", "T/Mid/Low/x.txt",
                                "T/Mid/Low/y.txt", "T/Side/", "T/Side/z.txt"}));
  EXPECT_EQ(ReadFile(Staged("T/Mid/Low/y.txt")), "content of Top/Mid/Low/y.txt");
}

TEST_F(CopyingTest, RecursiveCopyWalksDepthFirstFilesBeforeSubfolders) {
  // A name over the limit makes every copied file print a notice that names its source folder,
  // which turns standard output into a record of the order of the walk.
  const std::string longname = std::string(70, 'n');
  MakeSource({longname, "One/" + longname, "One/Deep/" + longname, "Two/" + longname});
  const ProcessResult result = Run("RecursiveCopy *.* " + Quoted(Source()) + " W\n");
  ASSERT_EQ(result.exit_status, 0) << result.error;
  const std::string top = Notice(Source(), longname, "6 characters") + ".";
  // One and One/Deep form a single block, so a walk that visited Two between them would match
  // neither accepted order.
  const std::string one = Notice(Source("One"), longname, "6 characters") + "." +
                          Notice(Source("One/Deep"), longname, "6 characters") + ".";
  const std::string two = Notice(Source("Two"), longname, "6 characters") + ".";
  // Sibling folders come in the file system's order; a subtree stays whole.
  EXPECT_TRUE(result.output == top + one + two || result.output == top + two + one)
      << result.output;
}

// The destination does not exist yet, so the folder has to be made from a path that ends in a
// separator, and the file must still land directly in Docs.
TEST_F(CopyingTest, TrailingSeparatorInTheDestinationWorksOnTheFirstRun) {
  MakeSource({"a.txt"});
  const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " Docs" +
                                   static_cast<char>(fs::path::preferred_separator) + "\n");
  EXPECT_EQ(result.exit_status, 0) << result.error;
  EXPECT_EQ(StagedTree(), (Tree{"Docs/", "Docs/a.txt"}));
}

TEST_F(CopyingTest, DotsAndEchoComeBeforeTheErrorInOneStream) {
  MakeSource({"a.txt", "b.txt"});
  ProcessOptions merged = options();
  merged.merge_error_into_output = true;
  // A line of two tokens is refused before the first line runs; the second
  // run finds its files staged already when its second line runs.
  ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " Docs\nCopy *.*\n", merged);
  // No dot comes before the echoed tokens, which shows that the valid first line copied nothing:
  // the short second line stopped the run beforehand.
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, ">>>Copy<<< >>>*.*<<< \nSomething threw: Too few tokens in line 2\n");
  result =
      Run("Copy b.txt " + Quoted(Source()) + " Docs\nCopy b.txt " + Quoted(Source()) + " Docs\n",
          merged);
  EXPECT_EQ(result.exit_status, 1);
  // The first dot belongs to the copy that succeeds, the second to the one that is refused. The
  // message follows them directly, so what was written to standard output must be out before the
  // error is.
  EXPECT_EQ(result.output, "..Something threw: CopyFile error copying " + Source("b.txt") + " to " +
                               Staged("Docs/b.txt") + "\n");
}

// The source of the second line is a regular file, so the search inside it fails. By then X/ has
// been made, and a.txt from the first line stays staged with its content.
TEST_F(CopyingTest, UnreadableSourceFolderEndsTheRunAndKeepsWhatWasStaged) {
  MakeSource({"a.txt", "file.txt"});
  const ProcessResult result = Run("Copy a.txt " + Quoted(Source()) + " First\n" +
                                   "RecursiveCopy *.* " + Quoted(Source("file.txt")) + " X\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, ".");
  EXPECT_EQ(result.error,
            "Something threw: " +
                SearchInAFileError(Source("file.txt") +
                                   static_cast<char>(fs::path::preferred_separator) + "*.*") +
                "\n");
  EXPECT_EQ(StagedTree(), (Tree{"First/", "First/a.txt", "X/"}));
  EXPECT_EQ(ReadFile(Staged("First/a.txt")), "content of a.txt");
}

}  // namespace
}  // namespace burnstage
