// Staged files against a power cut and against a run ended by a signal, on
// loop-mounted ext4 and xfs images and on a FUSE mount (bindfs). A power cut
// is the shutdown ioctl that file system test suites use: the file system
// stops at once without writing its log, as if the power were gone, and is
// then unmounted and mounted again. All of it needs root; each case skips
// with its reason where a mount is refused.

#include <fcntl.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/staging_fixture.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

// The shutdown ioctl (FS_IOC_GOINGDOWN) and its way that drops the log
// (FS_GOING_DOWN_NOLOGFLUSH), which ext4 and xfs share.
constexpr unsigned long kGoingDown = _IOR('X', 125, __u32);
constexpr __u32 kGoingDownNoLogFlush = 0x2;

enum class FileSystem { kExt4, kXfs, kFuse };

const char* FileSystemName(FileSystem file_system) {
  switch (file_system) {
    case FileSystem::kExt4:
      return "Ext4";
    case FileSystem::kXfs:
      return "Xfs";
    case FileSystem::kFuse:
      return "Fuse";
  }
  return "";
}

// The user's profile folder on a file system of the test's own.
class MountedFileSystemTest : public StagingFixture,
                              public testing::WithParamInterface<FileSystem> {
 protected:
  void SetUp() override {
    const std::string refusal = Mount();
    if (!refusal.empty()) GTEST_SKIP() << refusal;
  }
  void TearDown() override {
    for (auto mount = mounts_.rbegin(); mount != mounts_.rend(); ++mount) {
      if (umount2(mount->c_str(), 0) != 0) umount2(mount->c_str(), MNT_DETACH);
    }
  }

  // Mounts the file system of the case on the profile folder. Returns why
  // that is refused, or nothing.
  std::string Mount() {
    if (geteuid() != 0) return "mounting needs root";
    if (GetParam() == FileSystem::kFuse) {
      if (!fs::exists("/dev/fuse")) return "this system has no FUSE";
      if (!fs::exists("/usr/bin/bindfs")) return "bindfs is not installed";
      fs::create_directory(temp() / "disk");
      const ProcessResult bindfs =
          RunProcess({"/usr/bin/bindfs", "--no-allow-other", temp() / "disk", home().string()});
      if (bindfs.exit_status != 0) return "bindfs cannot mount here: " + bindfs.error;
      mounts_.push_back(home());
      return "";
    }
    const bool xfs = GetParam() == FileSystem::kXfs;
    const std::string mkfs = xfs ? "/usr/sbin/mkfs.xfs" : "/usr/sbin/mkfs.ext4";
    if (!fs::exists(mkfs)) return mkfs + " is not installed";
    image_ = temp() / "disk.img";
    // xfs asks for 300 MiB at least; the image is sparse.
    fs::resize_file((WriteFile(image_, ""), image_), uintmax_t{320} << 20);
    const ProcessResult made = RunProcess({mkfs, "-q", xfs ? "-f" : "-F", image_});
    if (made.exit_status != 0) return mkfs + " failed: " + made.error;
    return MountImage();
  }

  // Mounts the image on the profile folder. Returns why it fails, or
  // nothing.
  std::string MountImage() {
    const ProcessResult mounted = RunProcess({"/usr/bin/mount", "-o", "loop", image_, home()});
    if (mounted.exit_status != 0) return "cannot mount a loop image here: " + mounted.error;
    mounts_.push_back(home());
    return "";
  }

  // Stops the image's file system at once, without writing its log, as a
  // power cut does. Returns why that failed, or nothing.
  std::string ShutDown() const {
    const int folder = open(home().c_str(), O_RDONLY | O_DIRECTORY);
    if (folder < 0) return std::strerror(errno);
    __u32 how = kGoingDownNoLogFlush;
    const int result = ioctl(folder, kGoingDown, &how);
    const int error = errno;
    close(folder);
    return result == 0 ? "" : std::strerror(error);
  }

  // Cuts the power of the image's file system, then mounts it again.
  void CutPowerAndMountAgain() {
    ASSERT_EQ(ShutDown(), "");
    MountAgain();
  }

  // Mounts the image's file system again, after a cut.
  void MountAgain() {
    ASSERT_EQ(umount2(home().c_str(), 0), 0) << std::strerror(errno);
    mounts_.pop_back();
    const std::string refusal = MountImage();
    ASSERT_EQ(refusal, "");
  }

  // Makes `count` files in the source folder, of sizes up to 200 KiB, or,
  // with `folders`, spread over that many folders "s<k>" in it.
  void MakeFiles(int count, int folders = 0) const {
    fs::create_directories(Source());
    for (int i = 0; i < count; ++i) {
      const std::string folder = folders == 0 ? "" : "s" + std::to_string(i % folders) + "/";
      WriteFile(Source(folder + "f" + std::to_string(i)),
                std::string(static_cast<size_t>(i % 5) * (50 << 10) + 7,
                            static_cast<char>('a' + i % 26)) +
                    std::to_string(i));
    }
  }

  // The number of files staged under their names in the folder T and its
  // folders, each of which must be whole; hidden temporary files are left
  // out.
  int ExpectStagedFilesWhole() const {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Staged("T"))) {
      if (entry.is_directory() || entry.path().filename().string().front() == '.') continue;
      const std::string relative = entry.path().lexically_relative(Staged("T")).string();
      EXPECT_EQ(ReadFile(entry.path()), ReadFile(Source(relative))) << relative << " is torn";
      ++count;
    }
    return count;
  }

  // The number of files in the staging folder T and its folders, hidden
  // ones included unless `named_only`.
  size_t CountStaged(bool named_only = false) const {
    size_t count = 0;
    std::error_code missing;
    for (fs::recursive_directory_iterator entry(Staged("T"), missing), end;
         !missing && entry != end; entry.increment(missing)) {
      if (entry->is_directory(missing)) continue;
      if (!named_only || entry->path().filename().string().front() != '.') ++count;
    }
    return count;
  }

 private:
  std::string image_;
  std::vector<std::string> mounts_;
};

class PowerCutTest : public MountedFileSystemTest {};

TEST_P(PowerCutTest, RunThatEndedWellHasEveryFileWhole) {
  MakeFiles(60);
  const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " T\n");
  ASSERT_EQ(result.exit_status, 0) << result.error;
  CutPowerAndMountAgain();
  ASSERT_TRUE(fs::exists(Staged("T"))) << "the staged folder is gone";
  EXPECT_EQ(ExpectStagedFilesWhole(), 60);
}

TEST_P(PowerCutTest, EmptyFoldersOfARunThatEndedWellSurvive) {
  // A tree of empty folders only: no file names its file system for the
  // flush.
  for (const char* folder : {"a/b/c", "a/d", "e/f/g/h", "i", "j/k", "j/l/m"}) {
    fs::create_directories(Source(folder));
  }
  const std::vector<std::string> folders = ListTree(Source());
  ASSERT_EQ(folders.size(), 13u);
  for (const char* workers : {"0", "16"}) {
    SCOPED_TRACE(std::string(workers) + " workers");
    fs::remove_all(OutermostStagingFolder());
    // What an earlier run left is on the disk; this run's folders are not.
    sync();
    ProcessOptions run = options();
    run.environment.emplace_back("BURNSTAGE_COPY_WORKERS", workers);
    const ProcessResult result = Run("RecursiveCopy *.* " + Quoted(Source()) + " T\n", run);
    ASSERT_EQ(result.exit_status, 0) << result.error;
    CutPowerAndMountAgain();
    ASSERT_TRUE(fs::exists(Staged("T"))) << "the staged folder is gone";
    EXPECT_EQ(ListTree(Staged("T")), folders);
  }
}

TEST_P(PowerCutTest, CutMidRunLeavesEveryNamedFileWhole) {
  // One folder, and a tree whose later folders' copies are prepared ahead
  // in its first folder.
  const struct {
    const char* command;
    int folders;
  } cases[] = {{"Copy", 0}, {"RecursiveCopy", 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    fs::remove_all(Source());
    fs::remove_all(OutermostStagingFolder());
    MakeFiles(1500, c.folders);
    ProcessOptions cut = options();
    cut.signal = SIGKILL;
    // Once some files are named, another program syncs a file of its own,
    // which commits the file system's journal, and the power goes.
    cut.signal_when = [&] {
      if (CountStaged(true) < 300) return false;
      const int other = open((home() / "other").c_str(), O_WRONLY | O_CREAT, 0600);
      EXPECT_GE(other, 0);
      EXPECT_EQ(write(other, "other", 5), 5);
      EXPECT_EQ(fsync(other), 0);
      close(other);
      EXPECT_EQ(ShutDown(), "");
      return true;
    };
    Run(std::string(c.command) + " *.* " + Quoted(Source()) + " T\n", cut);
    MountAgain();
    // The sync committed the names made before it.
    EXPECT_GE(ExpectStagedFilesWhole(), 300);
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, PowerCutTest,
                         testing::Values(FileSystem::kExt4, FileSystem::kXfs),
                         [](const testing::TestParamInfo<FileSystem>& param) {
                           return std::string(FileSystemName(param.param));
                         });

class KilledRunTest : public MountedFileSystemTest {};

TEST_P(KilledRunTest, SignalMidRunLeavesNothingTorn) {
  // One folder, and a tree whose later folders' copies are prepared ahead
  // in its first folder.
  const struct {
    const char* command;
    int folders;
  } cases[] = {{"Copy", 0}, {"RecursiveCopy", 40}};
  for (const auto& c : cases) {
    fs::remove_all(Source());
    MakeFiles(800, c.folders);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
      SCOPED_TRACE(std::string(c.command) + ", " + strsignal(signal));
      fs::remove_all(OutermostStagingFolder());
      ProcessOptions signalled = options();
      signalled.signal = signal;
      signalled.signal_when = [&] { return CountStaged(true) >= 100; };
      const ProcessResult result =
          Run(std::string(c.command) + " *.* " + Quoted(Source()) + " T\n", signalled);
      EXPECT_EQ(result.exit_status, 128 + signal) << result.error;
      const int staged = ExpectStagedFilesWhole();
      EXPECT_GE(staged, 100);
      EXPECT_LT(staged, 800);
      if (signal == SIGKILL && GetParam() == FileSystem::kFuse) {
        // A temporary file that no handler could remove may stay, hidden.
        EXPECT_LE(CountStaged(), static_cast<size_t>(staged) + 1);
      } else {
        EXPECT_EQ(CountStaged(), static_cast<size_t>(staged));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, KilledRunTest,
                         testing::Values(FileSystem::kExt4, FileSystem::kFuse),
                         [](const testing::TestParamInfo<FileSystem>& param) {
                           return std::string(FileSystemName(param.param));
                         });

}  // namespace
}  // namespace burnstage
