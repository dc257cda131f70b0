// End-to-end cases that need POSIX file system features: links, FIFOs,
// permission bits, file size limits, mounts and syscall fault injection.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/notices.h"
#include "tests/process.h"
#include "tests/staging_fixture.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

using Tree = std::vector<std::string>;

// Runs the staging tool as a child process on small source trees and judges it from outside, by
// its exit status, its standard output and error, and the tree it leaves in the staging folder
// below a test home. A typical case lays out the source, writes a command text naming it, runs the
// tool and compares; a dot on standard output stands for a file the tool set out to copy. Cases
// that loop over a table clear the source or the home between rounds, since leftovers would change
// the next tree or its notices. Cases that need strace, script, root or a mount skip themselves
// where these are not to be had.
constexpr char kCopyError[] = "Something threw: CopyFile error copying ";

class PosixStagingTest : public StagingFixture {
 protected:
  // The options for running the tool under strace. LeakSanitizer cannot
  // work in a traced process, so a sanitized tool checks no leaks there.
  ProcessOptions TracedOptions() const {
    // Starts from the fixture's own options, so that a traced run differs from a plain one only in
    // this variable.
    ProcessOptions traced = options();
    const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
    // Options the caller already set are kept, and detect_leaks=0 goes last because the sanitizer
    // lets a later setting override an earlier one. With the variable unset the value is just
    // ":detect_leaks=0", whose leading colon is an empty separator.
    traced.environment.emplace_back(
        "ASAN_OPTIONS",
        std::string(sanitizer_options ? sanitizer_options : "") + ":detect_leaks=0");
    return traced;
  }

  // True when strace was refused the right to trace, by its report `error`.
  static bool TracingRefused(const std::string& error) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Both parts are required: another complaint from strace is not taken for a refusal and goes
    // on to fail the test's own checks instead of skipping it.
    return error.rfind("strace:", 0) == 0 && error.find("ptrace") != std::string::npos;
  }

  // Checks that every file staged below `staged` equals its source below
  // `source`; returns how many there are.
  static int ExpectStagedFilesWhole(const fs::path& source, const fs::path& staged) {
    // The walk goes over the staged side, so a source file that was not staged goes unnoticed
    // here. That suits runs that stop part way; a caller that cares how many files arrived checks
    // the returned count.
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(staged)) {
      if (!entry.is_regular_file()) continue;
      // The path below the staged folder is looked up unchanged below the source: K/x/f.txt staged
      // under K is compared with x/f.txt in the source.
      const fs::path original = source / fs::relative(entry.path(), staged);
      EXPECT_EQ(ReadFile(entry.path()), ReadFile(original)) << entry.path();
      ++count;
    }
    return count;
  }
};

TEST_F(PosixStagingTest, LinksToFilesAreCopiedAsTheirFiles) {
  MakeSource({"real.txt"});
  fs::create_symlink("real.txt", Source("link.txt"));
  const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " L\n");
  EXPECT_EQ(result.exit_status, 0) << result.error;
  // Two dots, because the link counts as a file of its own beside the one it points to.
  EXPECT_EQ(result.output, "..");
  EXPECT_FALSE(fs::is_symlink(Staged("L/link.txt")));
  EXPECT_EQ(ReadFile(Staged("L/link.txt")), "content of real.txt");
}

TEST_F(PosixStagingTest, LinkToAFolderElsewhereIsWalked) {
  MakeSource({"A/f.txt", "B/"});
  // The target is read from the link's own folder, B, so it leads to the sibling A. A is not a
  // folder that the walk is inside when it meets the link, so this is no loop, and A's file is
  // staged twice.
  fs::create_directory_symlink("../A", Source("B/to-A"));
  const ProcessResult result = Run("RecursiveCopy *.* " + Quoted(Source()) + " T\n");
  EXPECT_EQ(result.exit_status, 0) << result.error;
  EXPECT_EQ(StagedTree(), (Tree{"T/", "T/A/", "T/A/f.txt", "T/B/", "T/B/to-A/", "T/B/to-A/f.txt"}));
}

TEST_F(PosixStagingTest, LinkBackIntoTheWalkIsALoop) {
  const struct {
    const char* link;
    const char* target;
  } cases[] = {
      {"Top/Sub/up", ".."},          // the folder's parent
      {"Top/Sub/top", "../../Top"},  // the walk's first folder
      {"Top/Sub/self", "."},         // the folder itself
  };
  // The first two links both lead to Top, spelled differently, and the third to Sub, so a loop has
  // to be recognized by the folder reached and not by the text of the link.
  for (const auto& c : cases) {
    fs::remove_all(Source());
    fs::remove_all(home());
    MakeSource({"Top/a.txt", "Top/Sub/"});
    fs::create_directory_symlink(c.target, Source(c.link));
    const ProcessResult result = Run("RecursiveCopy *.* " + Quoted(Source("Top")) + " T\n");
    EXPECT_EQ(result.exit_status, 1) << c.link;
    EXPECT_EQ(result.output, ".") << c.link;
    // The message gives the path of the link as the walk met it, not the folder it resolves to.
    EXPECT_EQ(result.error, "Something threw: Folder loop detected: " + Source(c.link) + "\n");
    // The single dot and this tree show how far the run gets: a.txt is copied and T/Sub/ is made
    // before the link inside Sub is looked at, and what was staged by then stays.
    EXPECT_EQ(StagedTree(), (Tree{"T/", "T/Sub/", "T/a.txt"})) << c.link;
  }
}

TEST_F(PosixStagingTest, StagingTheHomeFolderLeavesOutTheDestination) {
  WriteFile(home() / "notes.txt", "notes");
  WriteFile(home() / "Projects/plan.txt", "plan");
  WriteFile(Staged("Old/old.txt"), "staged before");
  // The destination Home lies in the staging folder, which itself lies below the home folder being
  // copied. The walk therefore comes upon its own output and would feed on it without end if it
  // entered it.
  const ProcessResult result = Run("RecursiveCopy *.* " + Quoted(home().string()) + " Home\n");
  EXPECT_EQ(result.exit_status, 0) << result.error;
  EXPECT_EQ(result.output, "...");
  // Below this inner copy of the staging folder only Old/ is expected. Old/ was there before the
  // run and is copied like other content, which gives the third dot; Home/ is left out.
  const std::string inner = "Home/Local Settings/Application Data/Microsoft/CD Burning/";
  EXPECT_EQ(StagedTree(),
            (Tree{"Home/", "Home/Local Settings/", "Home/Local Settings/Application Data/",
                  "Home/Local Settings/Application Data/Microsoft/", inner, inner + "Old/",
                  inner + "Old/old.txt", "Home/Projects/", "Home/Projects/plan.txt",
                  "Home/notes.txt", "Old/", "Old/old.txt"}));
}

// A relative HOME would stage below the current folder: the run ends
// before anything is made, there or anywhere.
TEST_F(PosixStagingTest, RelativeHomeEndsTheRunBeforeAnythingIsStaged) {
  WriteFile(Source("a.txt"), "a");
  fs::create_directory(temp() / "here");
  ProcessOptions relative = options();
  relative.environment.emplace_back("HOME", "home");
  relative.current_folder = temp() / "here";
  const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " Docs\n", relative);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "Something threw: SHGetFolderPath\n");
  // Had the relative name been accepted, "home" would have been created in this folder.
  EXPECT_TRUE(fs::is_empty(temp() / "here"));
  EXPECT_FALSE(fs::exists(OutermostStagingFolder()));
}

TEST_F(PosixStagingTest, FifoFailsTheCopyWithoutBlocking) {
  MakeSource({});
  // Opening a FIFO for reading waits until somebody opens it for writing, and nobody does here. A
  // tool that simply opened the entry would hang the test rather than fail it.
  ASSERT_EQ(mkfifo(Source("pipe").c_str(), 0600), 0);
  const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " F\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.error, kCopyError + Source("pipe") + " to " + Staged("F/pipe") + "\n");
  EXPECT_EQ(StagedTree(), (Tree{"F/"}));
}

TEST_F(PosixStagingTest, DanglingLinkFailsTheCopy) {
  MakeSource({});
  // Listing the folder still yields the link's name, so the failure comes only when its target is
  // needed. By then the destination folder has been made, which is why D/ remains.
  fs::create_symlink("nowhere", Source("dangling"));
  const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " D\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.error, kCopyError + Source("dangling") + " to " + Staged("D/dangling") + "\n");
  EXPECT_EQ(StagedTree(), (Tree{"D/"}));
}

TEST_F(PosixStagingTest, CopiesKeepModificationTimeAndPermissionBits) {
  MakeSource({"tool.sh", "secret.txt"});
  ASSERT_EQ(chmod(Source("tool.sh").c_str(), 0750), 0);
  ASSERT_EQ(chmod(Source("secret.txt").c_str(), 0600), 0);
  // The first element is the access time and the second the modification time. Only the second has
  // a fraction, a quarter of a second, so a copy that kept whole seconds, or took the wrong one of
  // the two, would be caught below.
  const timespec times[2] = {{978307200, 0}, {978307200, 250000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, Source("tool.sh").c_str(), times, 0), 0);
  const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " M\n");
  ASSERT_EQ(result.exit_status, 0) << result.error;
  struct stat tool, secret;
  ASSERT_EQ(stat(Staged("M/tool.sh").c_str(), &tool), 0);
  ASSERT_EQ(stat(Staged("M/secret.txt").c_str(), &secret), 0);
  // The mask drops the file type from st_mode and keeps the permission bits together with
  // set-user-ID, set-group-ID and sticky.
  EXPECT_EQ(tool.st_mode & 07777, 0750u);
  EXPECT_EQ(secret.st_mode & 07777, 0600u);
  EXPECT_EQ(tool.st_mtim.tv_sec, 978307200);
  EXPECT_EQ(tool.st_mtim.tv_nsec, 250000000);
}

TEST_F(PosixStagingTest, CopyStoppedHalfWayLeavesNoPartialFile) {
  MakeSource({"small.txt"});
  WriteFile(Source("big.bin"), std::string(4 << 20, 'b'));
  ProcessOptions limited = options();
  // The limit is 1 MiB against a file of 4 MiB, so the copy breaks off after it has begun. Going
  // past the limit raises SIGXFSZ, which by default kills the process; RunProcess would report
  // that as 128 plus the signal number, not as 1.
  limited.file_size_limit = 1 << 20;
  const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " K\n", limited);
  // The write past the limit fails; it does not end the process.
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.error, kCopyError + Source("big.bin") + " to " + Staged("K/big.bin") + "\n");
  EXPECT_FALSE(fs::exists(Staged("K/big.bin")));
  // Whether small.txt was copied depends on the order in which the folder is listed, so the test
  // asks only that whatever was staged is complete.
  ExpectStagedFilesWhole(Source(), Staged("K"));
}

TEST_F(PosixStagingTest, FileThatVanishesAfterListingFailsTheCopy) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  MakeSource({"a.txt", "b.txt", "c.txt"});
  // strace makes every call on b.txt's path fail as if it had been deleted,
  // in every thread of the tool (-f); the listing reads names from the
  // folder and does not touch it.
  const std::vector<std::string> arguments = {"/usr/bin/strace",
                                              "-f",
                                              "-qq",
                                              "-o",
                                              "/dev/null",
                                              "-P",
                                              Source("b.txt"),
                                              "-e",
                                              "inject=all:error=ENOENT",
                                              BURNSTAGE_EXECUTABLE,
                                              CommandFile("Copy *.* " + Quoted(Source()) + " V\n")};
  // The trace itself goes to /dev/null, which leaves standard error to the tool's message, and
  // strace passes on the tool's exit status. The checks below can therefore read the result as if
  // the tool had run alone.
  const ProcessResult result = RunProcess(arguments, TracedOptions());
  if (TracingRefused(result.error)) {
    GTEST_SKIP() << "tracing is not allowed here: " << result.error;
  }
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.error, kCopyError + Source("b.txt") + " to " + Staged("V/b.txt") + "\n");
  EXPECT_FALSE(fs::exists(Staged("V/b.txt")));
  // The files a.txt and c.txt may come before or after b.txt in the listing, so neither is
  // required to be there.
  ExpectStagedFilesWhole(Source(), Staged("V"));
}

// How many single-dot writes to standard output the tool made, by the
// strace log `log` of it and, with -f, of the processes around it.
int CountDotWrites(const std::string& log) {
  // Reads two log formats. With -f into one file a line starts with a process id, as in "1234
  // write(...)"; without it the line starts with the call itself.
  std::istringstream lines(log);
  std::string tool_pid;
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string pid;
    fields >> pid;
    // The process that executes the tool gives its id here, and only its writes count from then
    // on. The script program relays the same dots to its own standard output, so counting by text
    // alone would count them twice.
    if (line.find("execve(\"" BURNSTAGE_EXECUTABLE "\"") != std::string::npos) tool_pid = pid;
    const bool untagged = line.rfind("write(", 0) == 0;
    // With -f, strace splits a call that another process interrupts into
    // "write(1, \".\", 1 <unfinished ...>" and a "<... write resumed>" line.
    if ((untagged || pid == tool_pid) && line.find("write(1, \".\", 1") != std::string::npos) {
      ++count;
    }
  }
  return count;
}

TEST_F(PosixStagingTest, DotsReachATerminalOneByOneAndARedirectionInOneWrite) {
  for (const char* tool : {"/usr/bin/strace", "/usr/bin/script"}) {
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  MakeSource({"a.txt", "b.txt", "c.txt"});
  const std::string commands = CommandFile("Copy *.* " + Quoted(Source()) + " P\n");
  const std::string log = temp() / "writes.log";
  // script gives the tool a terminal as its standard output.
  const ProcessResult on_terminal = RunProcess(
      {"/usr/bin/strace", "-f", "-qq", "-e", "trace=write,execve", "-o", log, "/usr/bin/script",
       "-qec", std::string(BURNSTAGE_EXECUTABLE) + " " + commands, "/dev/null"},
      TracedOptions());
  // This has to come before the exit status is asserted, or a machine that forbids tracing would
  // show a failure instead of a skip.
  if (TracingRefused(on_terminal.error)) {
    GTEST_SKIP() << "tracing is not allowed here: " << on_terminal.error;
  }
  ASSERT_EQ(on_terminal.exit_status, 0) << on_terminal.error;
  // Three files, each with a write of its own.
  EXPECT_EQ(CountDotWrites(ReadFile(log)), 3);

  // Clears what the first run staged, so that the second run does the same work from the same
  // start.
  fs::remove_all(home());
  const ProcessResult redirected = RunProcess(
      {"/usr/bin/strace", "-qq", "-e", "trace=write", "-o", log, BURNSTAGE_EXECUTABLE, commands},
      TracedOptions());
  ASSERT_EQ(redirected.exit_status, 0) << redirected.error;
  EXPECT_EQ(redirected.output, "...");
  // The output just checked holds all three dots, so a count of zero means that they were not
  // written singly.
  EXPECT_EQ(CountDotWrites(ReadFile(log)), 0);
}

TEST_F(PosixStagingTest, LongNameNoticeCountsUtf16CodeUnits) {
  std::string e_acutes;
  // The letter takes two bytes in UTF-8 but one UTF-16 unit, so cutting at an even byte offset
  // removes whole letters. Dropping two bytes leaves 60 letters, and with the four characters of
  // ".txt" that makes 64, the longest name without a notice; all 61 letters make 65.
  for (int i = 0; i < 61; ++i) e_acutes += "\xC3\xA9";
  const std::string latin1 = std::string(61, '\xE9') + ".txt";  // no UTF-8: counted in bytes
  const struct {
    std::string name;
    std::string notice;
    bool unicode;
  } cases[] = {
      {e_acutes.substr(0, 64) + ".txt", "", true},  // 36 characters in 68 bytes
      {e_acutes.substr(2) + ".txt", "", true},      // 64 characters
      {e_acutes + ".txt", "1 character too long(65)", true},
      {latin1, "1 character too long(65)", false},
  };
  for (const auto& c : cases) {
    fs::remove_all(Source());
    fs::remove_all(home());
    MakeSource({c.name});
    const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " Long\n");
    EXPECT_EQ(result.exit_status, 0) << result.error;
    const std::string notice = c.notice.empty()
                                   ? ""
                                   : FolderNotice(Source(), "the name of the following file is " +
                                                                c.notice + ": " + c.name);
    const std::string not_unicode =
        c.unicode ? ""
                  : FolderNotice(Source(),
                                 "the name of the following file is not Unicode text: " + c.name);
    // The order is fixed: the notice on length, then the one on encoding, then the dot of the
    // file. The Latin-1 name draws both notices and is still staged under its own bytes.
    EXPECT_EQ(result.output, notice + not_unicode + ".") << c.name.size();
    EXPECT_EQ(StagedTree(), (Tree{"Long/", "Long/" + c.name}));
  }
}

TEST_F(PosixStagingTest, NamesWithCharactersACdCannotShowDrawNotices) {
  const std::string grinning = "\xF0\x9F\x98\x80";  // U+1F600, beyond UCS-2
  // Only the first character counts towards the notice; the accented letter after it is within
  // UCS-2. The folder name holds two such characters and is reported as 2, although UTF-16 spends
  // four units on them.
  const std::string file = grinning + "\xC3\xA9.txt";
  const std::string folder = grinning + grinning;
  MakeSource({file, "\xE5\x90\x8D.txt"});
  const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " \"Intl/" + folder + "\"\n");
  EXPECT_EQ(result.exit_status, 0) << result.error;
  // One dot for the name that a CD shows, whichever comes first.
  const std::string file_notice =
      FolderNotice(
          Source(),
          "the name of the following file holds 1 character that a CD cannot show: " + file) +
      ".";
  const std::string folder_notice = FolderNotice(
      Staged("Intl"),
      "the name of the following folder holds 2 characters that a CD cannot show: " + folder);
  // The folder's notice comes first because the destination is made before files are copied into
  // it. The two files may be listed in either order, so the plain dot may stand on either side of
  // the other file's notice and dot.
  EXPECT_TRUE(result.output == folder_notice + file_notice + "." ||
              result.output == folder_notice + "." + file_notice)
      << result.output;
  EXPECT_EQ(StagedTree(),
            (Tree{"Intl/", "Intl/" + folder + "/", "Intl/" + folder + "/\xE5\x90\x8D.txt",
                  "Intl/" + folder + "/" + file}));
}

TEST_F(PosixStagingTest, NamesAndFilesByTheJolietStandardDrawNotices) {
  // The pair straddles the 64-unit limit: cut to 64 units the longer name equals the shorter one,
  // so it draws a notice for its length and another for the clash.
  const std::string v64(64, 'V');
  const std::string v65(65, 'V');
  const auto in = [](const std::string& folder, const std::string& text) {
    return FolderNotice(folder, text);
  };
  // The name already in the staging folder goes in `other` and the newcomer in `name`; `kind`
  // describes the newcomer. A file POD arriving where a folder Pod stands is thus reported as a
  // file.
  const auto cannot_tell = [](const std::string& kind, const std::string& other,
                              const std::string& name) {
    return "the disc cannot tell the following " + kind + " from " + other + ": " + name;
  };
  const auto cannot_open = [](const std::string& kind, const std::string& name) {
    return "the name of the following " + kind +
           " is one that Windows cannot open from a disc: " + name;
  };
  const struct {
    const char* what;
    std::vector<std::string> entries;        // below the source folder; folders end in '/'
    std::vector<std::string> staged_before;  // below the staging folder
    std::string commands;                    // %1 and %2 stand for the source folders one and two
    // Notices alone do not fail a run: the rows below expect 0 whatever they report.
    int exit_status;
    // A notice about a file is headed by the source folder that holds it, one about a folder by
    // the staging folder it is made in. Notices precede the dot of their file, and a folder has no
    // dot. In the row with "a:b.txt" the colon is reported first and then the clash with
    // "a_b.txt", since the colon ends up as an underscore.
    std::string output;
  } cases[] = {
      {"names that fit",
       {"one/a.txt", "two/A.txt.bak"},
       {},
       "Copy *.* %1 D\nCopy *.* %2 D\n",
       0,
       ".."},
      {"characters a CD does not allow",
       {"one/a:b.txt", "two/\x01?*;\\"},
       {},
       "Copy *.* %1 D\nCopy *.* %2 D\n",
       0,
       in(Source("one"),
          "the name of the following file holds 1 character that a CD does not allow: a:b.txt") +
           "." +
           in(Source("two"),
              "the name of the following file holds 5 characters that a CD does not allow: "
              "\x01?*;\\") +
           "."},
      {"a name that is not UTF-8",
       {"one/caf\xE9.txt"},
       {},
       "Copy *.* %1 D\n",
       0,
       in(Source("one"), "the name of the following file is not Unicode text: caf\xE9.txt") + "."},
      {"names that differ in case, by two lines",
       {"one/xt_mark.h", "two/xt_MARK.h"},
       {},
       "Copy *.* %1 D\nCopy *.* %2 D\n",
       0,
       "." + in(Source("two"), cannot_tell("file", "xt_mark.h", "xt_MARK.h")) + "."},
      {"a name whose characters become another's",
       {"one/a_b.txt", "two/a:b.txt"},
       {},
       "Copy *.* %1 D\nCopy *.* %2 D\n",
       0,
       "." +
           in(Source("two"),
              "the name of the following file holds 1 character that a CD does not allow: "
              "a:b.txt") +
           in(Source("two"), cannot_tell("file", "a_b.txt", "a:b.txt")) + "."},
      {"names equal in their first 64 units",
       {"one/" + v64, "two/" + v65},
       {},
       "Copy *.* %1 D\nCopy *.* %2 D\n",
       0,
       "." +
           in(Source("two"), "the name of the following file is 1 character too long(65): " + v65) +
           in(Source("two"), cannot_tell("file", v64, v65)) + "."},
      {"folders the run makes",
       {"one/Pod/a.txt", "two/pod/b.txt"},
       {},
       "RecursiveCopy *.* %1 D\nRecursiveCopy *.* %2 D\n",
       0,
       "." + in(Staged("D"), cannot_tell("folder", "Pod", "pod")) + "."},
      {"a file and a folder",
       {"one/Pod/a.txt", "two/POD"},
       {},
       "RecursiveCopy *.* %1 D\nCopy *.* %2 D\n",
       0,
       "." + in(Source("two"), cannot_tell("file", "Pod", "POD")) + "."},
      {"names Windows reads as one",
       {"one/a.", "two/b "},
       {"D/a"},
       "Copy *.* %1 D\nCopy *.* %2 D\n",
       0,
       in(Source("one"), cannot_open("file", "a.")) +
           in(Source("one"), cannot_tell("file", "a", "a.")) + "." +
           in(Source("two"), cannot_open("file", "b ")) + "."},
      {"a device's name",
       {"one/aux.c", "two/CON/x.txt"},
       {},
       "Copy *.* %1 D\nRecursiveCopy *.* %2 D\n",
       0,
       in(Source("one"), cannot_open("file", "aux.c")) + "." +
           in(Staged("D"), cannot_open("folder", "CON")) + "."},
      {"characters no Windows name holds",
       {"one/say \"hi\"", "two/a<b>|c"},
       {},
       "Copy *.* %1 D\nCopy *.* %2 D\n",
       0,
       in(Source("one"), cannot_open("file", "say \"hi\"")) + "." +
           in(Source("two"), cannot_open("file", "a<b>|c")) + "."},
      {"a name the folder held before the run",
       {"one/README.txt", "one/Sub/"},
       {"D/Readme.TXT", "D/SUB/old.txt"},
       "RecursiveCopy *.* %1 D\n",
       0,
       in(Source("one"), cannot_tell("file", "Readme.TXT", "README.txt")) + "." +
           in(Staged("D"), cannot_tell("folder", "SUB", "Sub"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeSourceAfresh(c.entries);
    // These files must be in place before the run, so that the tool meets names it did not stage
    // itself.
    for (const std::string& staged : c.staged_before) WriteFile(Staged(staged), "before");
    std::string commands = c.commands;
    // Each placeholder is replaced once, at its first occurrence, and a row that uses only %1
    // passes over %2.
    for (const auto& folder : {std::pair<const char*, const char*>{"%1", "one"}, {"%2", "two"}}) {
      const size_t at = commands.find(folder.first);
      if (at != std::string::npos) commands.replace(at, 2, Quoted(Source(folder.second)));
    }
    const ProcessResult result = Run(commands);
    EXPECT_EQ(result.exit_status, c.exit_status) << result.error;
    EXPECT_EQ(result.output, c.output);
  }
}

TEST_F(PosixStagingTest, FileOfFourGibibytesOrMoreDrawsANotice) {
  // Sparse files, whose copies fail at once, past the file size limit of
  // the run, after the notice and the dot.
  const struct {
    // The two sizes sit on either side of the boundary: 4294967295 bytes draw no notice and
    // 4294967296 bytes do.
    uintmax_t size;
    std::string notice;
  } cases[] = {
      {(uintmax_t{1} << 32) - 1, ""},
      {uintmax_t{1} << 32,
       FolderNotice(
           Source(),
           "the following file is 4 GiB or larger, which only discs of ISO 9660 level 3 hold: "
           "big.bin")},
  };
  for (const auto& c : cases) {
    MakeSourceAfresh({"big.bin"});
    // Extending the file this way gives it its size without writing its content, so the test needs
    // no 4 GiB of disk space.
    fs::resize_file(Source("big.bin"), c.size);
    ProcessOptions limited = options();
    limited.file_size_limit = 1 << 20;
    const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " D\n", limited);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, c.notice + ".") << c.size;
    EXPECT_EQ(result.error, kCopyError + Source("big.bin") + " to " + Staged("D/big.bin") + "\n");
  }
}

TEST_F(PosixStagingTest, Utf16CommandFileNamesANonAsciiFolder) {
  // The literal is split because a hexadecimal escape takes in as many hex digits as follow, and
  // the "e" after the accented letter is one.
  const std::string folder = temp() /
                             "Donn\xC3\xA9"
                             "es";
  WriteFile(folder + "/a.txt", "a");
  // "Copy *.* <folder> D" in UTF-16 little-endian, as PowerShell writes it.
  std::string content = "\xFF\xFE";
  // The last folder name is 8 bytes in UTF-8: four letters, two bytes for the accented one, and
  // two letters. They are cut off and written again as UTF-16. The rest of the path is widened
  // byte by byte, which is correct only while it is ASCII.
  const std::u16string utf16 =
      u"Copy *.* \"" + std::u16string(folder.begin(), folder.end() - 8) + u"Donn\u00E9es\" D\r\n";
  // The low byte goes first, matching the FF FE mark at the start: the accented letter, 00E9,
  // becomes the bytes E9 00.
  for (const char16_t unit : utf16) {
    content += static_cast<char>(unit & 0xFF);
    content += static_cast<char>(unit >> 8);
  }
  const ProcessResult result = Run(content);
  EXPECT_EQ(result.exit_status, 0) << result.error;
  EXPECT_EQ(result.output, ".");
  EXPECT_EQ(StagedTree(), (Tree{"D/", "D/a.txt"}));
}

TEST_F(PosixStagingTest, StandardOutputThatCannotBeWrittenFailsTheRun) {
  MakeSource({"a.txt", "b.txt"});
  const std::string commands = CommandFile("Copy *.* " + Quoted(Source()) + " Out\n");
  const struct {
    const char* name;
    const char* redirection;
    Tree staged;
  } cases[] = {
      // The dots are held back and fail when written at the end.
      {"full device", ">/dev/full", {"Out/", "Out/a.txt", "Out/b.txt"}},
      // Nothing is done; no file may take the closed descriptor's number.
      {"closed", ">&-", {}},
  };
  for (const auto& c : cases) {
    fs::remove_all(home());
    // The home folder is made again because the check at the end of the round lists it even when
    // the tool has created nothing.
    fs::create_directory(home());
    // The shell takes the two arguments after its script as $0 and $1, so the paths need no
    // quoting inside the script text. With exec the tool replaces the shell and inherits the
    // redirected or closed descriptor.
    const ProcessResult result =
        RunProcess({"/bin/sh", "-c", std::string("exec \"$0\" \"$1\" ") + c.redirection,
                    BURNSTAGE_EXECUTABLE, commands},
                   options());
    EXPECT_EQ(result.exit_status, 1) << c.name;
    EXPECT_EQ(result.error, "Something threw: Could not write to standard output\n") << c.name;
    // An untouched home means that there is no staging folder either, so an empty tree is used
    // without listing one.
    EXPECT_EQ(ListTree(home()).empty() ? Tree{} : StagedTree(), c.staged) << c.name;
  }
}

// Without /proc (a container or chroot that does not mount it) a run that
// copies says so once, before anything is staged. The tool runs in a mount
// namespace of its own, whose /proc is unmounted; that needs root.
TEST_F(PosixStagingTest, WithoutProcStagingSaysSoBeforeAnything) {
  if (geteuid() != 0) GTEST_SKIP() << "unmounting /proc needs root";
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer itself reads /proc, and says so on standard error.
  GTEST_SKIP() << "the tool runs under AddressSanitizer, which needs /proc";
#endif
  static const char kUnshare[] = "/usr/bin/unshare";
  // A trial run of the same unmount, in a namespace that ends with the command. Root alone is not
  // enough in some containers, and then the test skips.
  if (RunProcess({kUnshare, "-m", "/bin/sh", "-c", "umount -l /proc"}).exit_status != 0) {
    GTEST_SKIP() << "no mount namespace of its own for the test (unshare -m)";
  }
  MakeSource({"a.txt", "b.txt"});
  const std::string commands = CommandFile("Copy *.* " + Quoted(Source()) + " Out\n");
  const std::string image = temp() / "out.iso";
  const std::vector<std::string> runs[] = {{commands}, {"--image", image, commands}};
  for (const std::vector<std::string>& arguments : runs) {
    // The lazy unmount works even while /proc is in use. The shell then makes sure that /proc is
    // really gone before it becomes the tool; if it is not, the expected message is missing and
    // the test fails.
    std::vector<std::string> command = {
        kUnshare,
        "-m",
        "/bin/sh",
        "-c",
        "umount -l /proc && test ! -e /proc/self && exec \"$0\" \"$@\"",
        BURNSTAGE_EXECUTABLE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const ProcessResult result = RunProcess(command, options());
    EXPECT_EQ(result.exit_status, 1) << arguments.size();
    EXPECT_EQ(result.output, "") << arguments.size();
    EXPECT_EQ(result.error, "Something threw: Staging needs the /proc file system mounted\n")
        << arguments.size();
    EXPECT_FALSE(fs::exists(OutermostStagingFolder())) << arguments.size();
    EXPECT_FALSE(fs::exists(image));
  }
}

TEST_F(PosixStagingTest, ClosedStandardErrorIsNotTakenByAStagedFile) {
  MakeSource({"a.txt"});
  // The second command names a source folder that does not exist, so the run fails and has an
  // error to report after a.txt is staged. If a file opened for the copy had been given the free
  // descriptor 2, that message could end up in the staged content, which is compared below.
  const std::string commands =
      CommandFile("Copy *.* " + Quoted(Source()) + " Out\nCopy *.* nowhere Never\n");
  const ProcessResult result = RunProcess(
      {"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&-", BURNSTAGE_EXECUTABLE, commands}, options());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, ".");
  EXPECT_EQ(ReadFile(Staged("Out/a.txt")), "content of a.txt");
}

TEST_F(PosixStagingTest, DestinationCannotClimbBackOutThroughALink) {
  MakeSource({"a.txt"});
  const fs::path elsewhere = temp().path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(StagingRoot());
  fs::create_directory_symlink(elsewhere, Staged("moved"));
  // Followed through the link, "moved/../back" would be a folder next to `elsewhere`, outside the
  // staging folder. The expected reading takes ".." away together with "moved" first, which leaves
  // "back" in the staging folder.
  const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " moved/../back\n" +
                                   "Copy *.* " + Quoted(Source()) + " moved/inside\n");
  EXPECT_EQ(result.exit_status, 0) << result.error;
  EXPECT_EQ(result.output, "..");
  EXPECT_EQ(ReadFile(Staged("back/a.txt")), "content of a.txt");
  // A link named directly is followed: that is how part of the staging
  // folder moves to another disk.
  EXPECT_EQ(ListTree(elsewhere), (Tree{"inside/", "inside/a.txt"}));
  EXPECT_FALSE(fs::exists(temp().path() / "back"));
}

// A small file system mounted on the user's profile folder.
class FullDiskTest : public PosixStagingTest {
 protected:
  void SetUp() override {
    if (mount("burnstage-test", home().c_str(), "tmpfs", 0, "size=256k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    // Set only after the mount has succeeded. TearDown also runs when SetUp has skipped the test,
    // and must not then unmount anything.
    mounted_ = true;
  }
  void TearDown() override {
    // Detaching takes the mount out of the tree at once, even if something still holds a file in
    // it.
    if (mounted_) umount2(home().c_str(), MNT_DETACH);
  }

 private:
  bool mounted_ = false;
};

TEST_F(FullDiskTest, FullDiskEndsTheRunWithWholeFilesOnly) {
  MakeSource({});
  // Twelve files of 40 KiB make 480 KiB for a disk of 256 KiB, so at most six fit and the copy
  // must fail part way. Each file has its own letter, so mixed-up content would show in the
  // comparison.
  for (int i = 0; i < 12; ++i) {
    WriteFile(Source("part" + std::to_string(i) + ".bin"),
              std::string(40 << 10, static_cast<char>('a' + i)));
  }
  const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " Full\n");
  EXPECT_EQ(result.exit_status, 1);
  ASSERT_EQ(result.error.rfind(kCopyError, 0), 0u) << result.error;
  // Which file fails depends on the listing order, so its staged path is taken from the message:
  // what follows the last " to ", four characters long, without the newline that ends it.
  const std::string failed = result.error.substr(result.error.rfind(" to ") + 4);
  EXPECT_FALSE(fs::exists(failed.substr(0, failed.size() - 1))) << failed;
  const int staged = ExpectStagedFilesWhole(Source(), Staged("Full"));
  EXPECT_GT(staged, 0);
  EXPECT_LT(staged, 12);
  // The dot comes before the copy is tried, so the file that failed has one too: six whole files
  // would give seven dots.
  EXPECT_EQ(result.output, std::string(static_cast<size_t>(staged) + 1, '.'));
}

}  // namespace
}  // namespace burnstage
