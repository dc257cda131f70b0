// Copies onto file systems that refuse unnamed files (O_TMPFILE), the usual
// USB stick and network share, where a copy is written under a temporary
// name first: a FUSE mount made by bindfs and, where the kernel has FAT, a
// FAT image. Both need root; each case skips with its reason where the
// mount is refused.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/copy.h"
#include "platform/errors.h"
#include "tests/process.h"
#include "tests/sparse_files.h"
#include "tests/staging_fixture.h"
#include "tests/temp_folder.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

using Tree = std::vector<std::string>;

constexpr char kCopyError[] = "Something threw: CopyFile error copying ";

enum class FileSystem { kFuse, kFat };

std::string FileSystemName(const testing::TestParamInfo<FileSystem>& info) {
  return info.param == FileSystem::kFuse ? "Fuse" : "Fat";
}

// True when the kernel knows the file system `type`.
bool KernelHas(const std::string& type) {
  std::ifstream known("/proc/filesystems");
  for (std::string line; std::getline(known, line);) {
    if (line.substr(line.find('\t') + 1) == type) return true;
  }
  return false;
}

// The entries of `folder` whose names start with a dot.
Tree HiddenEntries(const fs::path& folder) {
  Tree hidden;
  for (const std::string& entry : ListTree(folder)) {
    if (fs::path(entry).filename().string().front() == '.') hidden.push_back(entry);
  }
  return hidden;
}

// The tree below `folder` once the FUSE library has let go of the files
// removed while open: it keeps each under a hidden name of its own
// (".fuse_hidden...") until it has handled their last close, which the
// kernel sends it after the process has ended. Waits for that at most a few
// seconds; a tree that still holds such a name then is returned as it is.
Tree SettledTree(const fs::path& folder) {
  const auto held_by_fuse = [](const std::string& entry) {
    return fs::path(entry).filename().string().rfind(".fuse_hidden", 0) == 0;
  };
  Tree tree;
  WaitUntil(
      [&] {
        tree = ListTree(folder);
        return std::none_of(tree.begin(), tree.end(), held_by_fuse);
      },
      std::chrono::seconds(5));
  return tree;
}

// A test with the user's profile folder on a file system of its own.
class MountedProfileTest : public StagingFixture {
 protected:
  void TearDown() override {
    for (auto mount = mounts_.rbegin(); mount != mounts_.rend(); ++mount) {
      if (umount2(mount->c_str(), 0) != 0) umount2(mount->c_str(), MNT_DETACH);
    }
  }

  // Mounts `file_system` on the profile folder, `capacity` bytes large when
  // given. Returns why that is refused, or nothing.
  std::string Mount(FileSystem file_system, std::optional<int> capacity) {
    file_system_ = file_system;
    if (geteuid() != 0) return "mounting needs root";
    if (file_system == FileSystem::kFuse) {
      if (!fs::exists("/dev/fuse")) return "this system has no FUSE";
      if (!fs::exists("/usr/bin/bindfs")) return "bindfs is not installed";
      fs::create_directory(Disk());
      if (capacity) {
        const std::string size = "size=" + std::to_string(*capacity);
        if (mount("burnstage-test", Disk().c_str(), "tmpfs", 0, size.c_str()) != 0) {
          return std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        }
        mounts_.push_back(Disk());
      }
      const ProcessResult bindfs =
          RunProcess({"/usr/bin/bindfs", "--no-allow-other", Disk().string(), home().string()});
      if (bindfs.exit_status != 0) return "bindfs cannot mount here: " + bindfs.error;
    } else {
      if (!KernelHas("vfat")) return "this kernel has no FAT file system (vfat)";
      if (!fs::exists("/usr/sbin/mkfs.vfat")) return "dosfstools is not installed";
      const std::string image = temp() / "fat.img";
      const ProcessResult made = RunProcess(
          {"/usr/sbin/mkfs.vfat", "-C", image, std::to_string(capacity.value_or(128 << 20) >> 10)});
      if (made.exit_status != 0) return "mkfs.vfat failed: " + made.error;
      // FAT keeps no permission bits; quiet lets the copy set them as it
      // does elsewhere.
      const ProcessResult mounted =
          RunProcess({"/usr/bin/mount", "-o", "loop,quiet", image, home().string()});
      if (mounted.exit_status != 0) return "cannot mount a FAT image here: " + mounted.error;
    }
    mounts_.push_back(home());
    const int unnamed = open(home().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (unnamed >= 0) {
      close(unnamed);
      return "this file system makes unnamed files, so copies do not take the path tested here";
    }
    return "";
  }

  // Where the files of the profile folder are kept: the folder bindfs
  // mirrors, seen without the FUSE daemon in the way, or the profile folder
  // itself.
  fs::path Disk() const {
    return file_system_ == FileSystem::kFuse ? temp().path() / "disk" : home();
  }
  // The path of `relative` below the staging folder, as kept on Disk().
  fs::path OnDisk(const std::string& relative) const {
    return Disk() / "Local Settings/Application Data/Microsoft/CD Burning" / relative;
  }

 private:
  std::optional<FileSystem> file_system_;
  std::vector<fs::path> mounts_;
};

// The user's profile folder on each file system without unnamed files.
class FallbackCopyTest : public MountedProfileTest, public testing::WithParamInterface<FileSystem> {
 protected:
  void SetUp() override {
    const std::string refused = Mount(GetParam(), std::nullopt);
    if (!refused.empty()) GTEST_SKIP() << refused;
  }
};

TEST_P(FallbackCopyTest, CopiesAreWholeAndNoTemporaryFileStays) {
  MakeSource({"a.txt", "b.txt", "c.txt"});
  ASSERT_EQ(chmod(Source("a.txt").c_str(), 0600), 0);
  const timespec times[2] = {{978307200, 0}, {978307200, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Source("a.txt").c_str(), times, 0), 0);
  const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " N\n");
  EXPECT_EQ(result.exit_status, 0) << result.error;
  EXPECT_EQ(result.output, "...");
  EXPECT_EQ(ListTree(OnDisk("N")), (Tree{"a.txt", "b.txt", "c.txt"}));
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    EXPECT_EQ(ReadFile(OnDisk("N") / name), ReadFile(Source(name))) << name;
  }
  struct stat copied;
  ASSERT_EQ(stat(OnDisk("N/a.txt").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mtim.tv_sec, 978307200);
  // FAT keeps only a read-only flag.
  if (GetParam() == FileSystem::kFuse) {
    EXPECT_EQ(copied.st_mode & 07777, 0600u);
  }
}

TEST_P(FallbackCopyTest, FilesWithHolesAreCopiedWhole) {
  MakeSource({});
  for (const SparseFile& file : SparseFiles()) MakeSparseFile(Source(), file);
  const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " H\n");
  EXPECT_EQ(result.exit_status, 0) << result.error;
  EXPECT_EQ(result.output, "...");
  for (const SparseFile& file : SparseFiles()) {
    const fs::path copied = OnDisk(std::string("H/") + file.name);
    EXPECT_EQ(fs::file_size(copied), static_cast<uintmax_t>(file.size)) << file.name;
    EXPECT_TRUE(SameContent(copied, Source(file.name))) << file.name;
  }
  EXPECT_EQ(HiddenEntries(OnDisk("H")), Tree{});
}

TEST_P(FallbackCopyTest, SignalMidCopyLeavesNothingUnderTheName) {
  constexpr off_t kSize = off_t{32} << 20;
  MakeSource({});
  // Data throughout, with bytes that tell its parts apart: of a file with
  // holes only the data is copied, at once.
  WriteFile(Source("big.bin"), SparseData(0, static_cast<size_t>(kSize)));
  const struct {
    int signal;
    bool ignored;            // as under nohup: the copy goes on
    bool temporary_removed;  // else it may stay, hidden
  } cases[] = {{SIGINT, false, true},
               {SIGTERM, false, true},
               {SIGHUP, false, true},
               {SIGKILL, false, false},
               {SIGHUP, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.ignored ? ", ignored" : ""));
    fs::remove_all(home() / "Local Settings");
    // The signal goes once the copy has begun to fill its temporary file.
    uintmax_t copied_when_signalled = 0;
    ProcessOptions signalled = options();
    signalled.signal = c.signal;
    signalled.signal_when = [&] {
      std::error_code missing;
      for (const auto& entry : fs::directory_iterator(OnDisk("K"), missing)) {
        copied_when_signalled = entry.file_size(missing);
        if (copied_when_signalled > 0) return true;
      }
      return false;
    };
    signalled.signal_ignored = c.ignored;
    const ProcessResult first = Run("Copy big.bin " + Quoted(Source()) + " K\n", signalled);
    EXPECT_LT(copied_when_signalled, static_cast<uintmax_t>(kSize));
    if (c.ignored) {
      EXPECT_EQ(first.exit_status, 0) << first.error;
      EXPECT_EQ(ListTree(OnDisk("K")), Tree{"big.bin"});
      EXPECT_TRUE(SameContent(OnDisk("K/big.bin"), Source("big.bin")));
      continue;
    }
    EXPECT_EQ(first.exit_status, 128 + c.signal) << first.error;
    EXPECT_FALSE(fs::exists(OnDisk("K/big.bin")));
    const Tree left = SettledTree(OnDisk("K"));
    if (c.temporary_removed) {
      EXPECT_EQ(left, Tree{});
    } else {
      EXPECT_LE(left.size(), 1u);
      EXPECT_EQ(HiddenEntries(OnDisk("K")), left);
    }

    const ProcessResult again = Run("Copy big.bin " + Quoted(Source()) + " K\n");
    EXPECT_EQ(again.exit_status, 0) << again.error;
    EXPECT_TRUE(SameContent(OnDisk("K/big.bin"), Source("big.bin")));
  }
}

TEST_P(FallbackCopyTest, TakenNameKeepsItsFile) {
  MakeSource({"a.txt", "b.txt"});
  WriteFile(Staged("T/b.txt"), "staged before");
  const ProcessResult result = Run("Copy b.txt " + Quoted(Source()) + " T\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.error, kCopyError + Source("b.txt") + " to " + Staged("T/b.txt") + "\n");
  EXPECT_EQ(ReadFile(OnDisk("T/b.txt")), "staged before");
  EXPECT_EQ(ListTree(OnDisk("T")), Tree{"b.txt"});

  // The same error code as where the copy makes unnamed files, also for a
  // name taken by a dangling link (FAT has no links).
  Tree taken = {"b.txt"};
  std::error_code no_links;
  fs::create_symlink("nowhere", Staged("T/link.txt"), no_links);
  if (!no_links) taken.emplace_back("link.txt");
  for (const std::string& name : taken) {
    EXPECT_FALSE(CopyFileA(Source("a.txt"), Staged("T/" + name))) << name;
    EXPECT_EQ(GetLastError(), kErrorFileExists) << name;
  }
  EXPECT_EQ(ReadFile(OnDisk("T/b.txt")), "staged before");
  EXPECT_EQ(HiddenEntries(OnDisk("T")), Tree{});
  EXPECT_FALSE(fs::exists(OnDisk("T/nowhere")));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FallbackCopyTest,
                         testing::Values(FileSystem::kFuse, FileSystem::kFat), FileSystemName);

// The same, on a file system that fills up.
class FullFallbackDiskTest : public FallbackCopyTest {
 protected:
  void SetUp() override {
    const std::string refused = Mount(GetParam(), 256 << 10);
    if (!refused.empty()) GTEST_SKIP() << refused;
  }
};

TEST_P(FullFallbackDiskTest, FullDiskEndsTheRunWithWholeFilesOnly) {
  MakeSource({});
  for (int i = 0; i < 12; ++i) {
    WriteFile(Source("part" + std::to_string(i) + ".bin"),
              std::string(40 << 10, static_cast<char>('a' + i)));
  }
  const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " Full\n");
  EXPECT_EQ(result.exit_status, 1);
  ASSERT_EQ(result.error.rfind(kCopyError, 0), 0u) << result.error;
  const std::string failed = result.error.substr(result.error.rfind('/') + 1);
  EXPECT_FALSE(fs::exists(OnDisk("Full") / failed.substr(0, failed.size() - 1))) << failed;
  EXPECT_EQ(HiddenEntries(OnDisk("Full")), Tree{});
  int staged = 0;
  for (const std::string& name : ListTree(OnDisk("Full"))) {
    EXPECT_EQ(ReadFile(OnDisk("Full") / name), ReadFile(Source(name))) << name;
    ++staged;
  }
  EXPECT_GT(staged, 0);
  EXPECT_LT(staged, 12);
  EXPECT_EQ(result.output, std::string(static_cast<size_t>(staged) + 1, '.'));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FullFallbackDiskTest,
                         testing::Values(FileSystem::kFuse, FileSystem::kFat), FileSystemName);

// Each way of naming a finished copy: the file systems without unnamed
// files offer one or more, so strace makes the calls before it fail as a
// file system without them answers.
struct Naming {
  const char* name;
  bool on_fuse;         // else on the temporary folder's own file system
  bool refuse_unnamed;  // O_TMPFILE fails with EOPNOTSUPP
  bool refuse_links;    // linkat fails with EPERM, as on FAT
  const char* log_end;  // how the log of the naming call ends
};

const Naming kNamings[] = {
    {"RenameThatRefusesToReplace", false, true, false, "\"a.txt\", RENAME_NOREPLACE) = 0"},
    {"LinkAndUnlink", true, false, false, "\"a.txt\", 0) = 0"},
    {"ExclusiveCreateAndRenameOverIt", true, false, true, "\"a.txt\") = 0"},
};

class NamingTest : public MountedProfileTest, public testing::WithParamInterface<size_t> {
 protected:
  const Naming& way() const { return kNamings[GetParam()]; }

  void SetUp() override {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    if (way().on_fuse) {
      const std::string refused = Mount(FileSystem::kFuse, std::nullopt);
      if (!refused.empty()) GTEST_SKIP() << refused;
    }
  }

  // Runs the tool on `commands` under strace, with the calls of the test's
  // way refused, and the log of its file calls in log(). `target_exists`
  // tells that the target folder is there before the run, which then lists
  // it first for the names it holds.
  ProcessResult RunTraced(const std::string& commands, bool target_exists = false) {
    std::vector<std::string> arguments = {
        "/usr/bin/strace", "-qq", "-o", log(), "-e", "trace=openat,linkat,renameat,renameat2"};
    if (way().refuse_unnamed) {
      // The first open of the target's folder that is not its listing is the
      // one for the unnamed file.
      arguments.insert(arguments.end(), {"-P", Staged("S"), "-e",
                                         std::string("inject=openat:error=EOPNOTSUPP:when=") +
                                             (target_exists ? "2" : "1")});
    }
    if (way().refuse_links) {
      arguments.insert(arguments.end(), {"-e", "inject=linkat:error=EPERM"});
    }
    arguments.insert(arguments.end(), {BURNSTAGE_EXECUTABLE, CommandFile(commands)});
    // LeakSanitizer cannot work in a traced process.
    ProcessOptions traced = options();
    const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
    traced.environment.emplace_back(
        "ASAN_OPTIONS",
        std::string(sanitizer_options ? sanitizer_options : "") + ":detect_leaks=0");
    return RunProcess(arguments, traced);
  }

  std::string log() const { return temp() / "calls.log"; }

  // True when the log shows the copy named the way the test is about.
  bool NamedTheWayTested() const {
    return ReadFile(log()).find(way().log_end) != std::string::npos;
  }
};

TEST_P(NamingTest, CopyIsNamedWholeAndNeverOverTakenName) {
  MakeSource({"a.txt"});
  const timespec times[2] = {{978307200, 0}, {978307200, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Source("a.txt").c_str(), times, 0), 0);
  const std::string commands = "Copy a.txt " + Quoted(Source()) + " S\n";
  const ProcessResult staged = RunTraced(commands);
  if (staged.error.rfind("strace:", 0) == 0 && staged.error.find("ptrace") != std::string::npos) {
    GTEST_SKIP() << "tracing is not allowed here: " << staged.error;
  }
  EXPECT_EQ(staged.exit_status, 0) << staged.error;
  EXPECT_TRUE(NamedTheWayTested()) << ReadFile(log());
  EXPECT_EQ(ListTree(OnDisk("S")), Tree{"a.txt"});
  EXPECT_EQ(ReadFile(OnDisk("S/a.txt")), "content of a.txt");
  struct stat copied;
  ASSERT_EQ(stat(OnDisk("S/a.txt").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mtim.tv_sec, 978307200);

  WriteFile(OnDisk("S/a.txt"), "staged before");
  const ProcessResult taken = RunTraced(commands, true);
  EXPECT_EQ(taken.exit_status, 1);
  EXPECT_EQ(taken.error, kCopyError + Source("a.txt") + " to " + Staged("S/a.txt") + "\n");
  EXPECT_EQ(ListTree(OnDisk("S")), Tree{"a.txt"});
  EXPECT_EQ(ReadFile(OnDisk("S/a.txt")), "staged before");
}

std::string NamingName(const testing::TestParamInfo<size_t>& info) {
  return kNamings[info.param].name;
}

INSTANTIATE_TEST_SUITE_P(Ways, NamingTest, testing::Range(size_t{0}, std::size(kNamings)),
                         NamingName);

}  // namespace
}  // namespace burnstage
