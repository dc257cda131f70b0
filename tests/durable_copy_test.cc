// Staged files against a power cut and against a run ended by a signal, on
// loop-mounted ext4 and xfs images and on a FUSE mount (bindfs). A power cut
// is the shutdown ioctl that file system test suites use: the file system
// stops at once without writing its log, as if the power were gone, and is
// then unmounted and mounted again. The disk's cache, which such a cut
// keeps, is watched through the kernel's trace of the disk's requests. All
// of it needs root; each case skips with its reason where a mount is
// refused.

#include <fcntl.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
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

enum class FileSystem { kExt4, kExt4WithoutJournal, kXfs, kFuse };

const char* FileSystemName(FileSystem file_system) {
  switch (file_system) {
    case FileSystem::kExt4:
      return "Ext4";
    case FileSystem::kExt4WithoutJournal:
      return "Ext4WithoutJournal";
    case FileSystem::kXfs:
      return "Xfs";
    case FileSystem::kFuse:
      return "Fuse";
  }
  return "";
}

// The requests sent to one disk while it lives, from the kernel's trace
// (tracefs), in an instance of the trace of its own.
class BlockTrace {
 public:
  // A request sent (issued) or done (completed): its kind, as the trace
  // spells it (the first letter F for a flush of the disk's cache, W for a
  // write), and its length in sectors.
  struct Request {
    bool issued;
    std::string kind;
    unsigned long sectors;
  };

  // Starts tracing the disk `device`; started() tells whether the system
  // let it.
  explicit BlockTrace(dev_t device)
      : folder_("/sys/kernel/tracing/instances/burnstage-test-" + std::to_string(getpid())) {
    if (!fs::is_directory("/sys/kernel/tracing/instances") ||
        !fs::create_directory(folder_, error_)) {
      return;
    }
    // The trace's number of a device: its major number above 20 bits.
    const std::string filter =
        "dev == " + std::to_string((static_cast<unsigned long>(major(device)) << 20) |
                                   static_cast<unsigned long>(minor(device)));
    for (const char* event : {"block_rq_issue", "block_rq_complete"}) {
      const fs::path events = fs::path(folder_) / "events/block" / event;
      if (!Write(events / "filter", filter) || !Write(events / "enable", "1")) return;
    }
    started_ = true;
  }
  BlockTrace(const BlockTrace&) = delete;
  BlockTrace& operator=(const BlockTrace&) = delete;
  ~BlockTrace() {
    Stop();
    fs::remove(folder_, error_);
  }

  bool started() const { return started_; }

  // Stops the trace and returns the requests it saw, oldest first.
  std::vector<Request> Stop() {
    std::vector<Request> requests;
    if (!fs::is_directory(folder_)) return requests;
    for (const char* event : {"block_rq_issue", "block_rq_complete"}) {
      Write(fs::path(folder_) / "events/block" / event / "enable", "0");
    }
    std::istringstream trace(ReadFile(fs::path(folder_) / "trace"));
    for (std::string line; std::getline(trace, line);) {
      // "... block_rq_issue: 7,0 WM 4096 () 1234 + 8 ..." or
      // "... block_rq_complete: 7,0 WM () 1234 + 8 ...".
      const bool issued = line.find("block_rq_issue: ") != std::string::npos;
      if (!issued && line.find("block_rq_complete: ") == std::string::npos) continue;
      std::istringstream fields(line.substr(line.find(": ", line.find("block_rq_")) + 2));
      std::string device, kind;
      fields >> device >> kind;
      const size_t plus = line.find(" + ");
      if (kind.empty() || plus == std::string::npos) continue;
      requests.push_back({issued, kind, std::stoul(line.substr(plus + 3))});
    }
    return requests;
  }

 private:
  static bool Write(const fs::path& path, const std::string& text) {
    const int file = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (file < 0) return false;
    const bool written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(file);
    return written;
  }

  const std::string folder_;
  std::error_code error_;
  bool started_ = false;
};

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
    std::vector<std::string> make = {mkfs, "-q", xfs ? "-f" : "-F"};
    if (GetParam() == FileSystem::kExt4WithoutJournal) {
      // Its inode tables written now, not by the kernel after the mount.
      make.insert(make.end(), {"-O", "^has_journal", "-E", "lazy_itable_init=0"});
    }
    make.push_back(image_);
    const ProcessResult made = RunProcess(make);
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

class DiskCacheTest : public MountedFileSystemTest {};

TEST_P(DiskCacheTest, RunThatEndedWellFlushesTheDiskCacheAfterItsLastWrite) {
  // A power cut also loses what waits in the disk's cache: the last request
  // of a run that ended well flushes it, after every write is done.
  MakeFiles(300, 12);
  struct stat profile;
  ASSERT_EQ(stat(home().c_str(), &profile), 0);
  sync();
  BlockTrace trace(profile.st_dev);
  if (!trace.started())
    GTEST_SKIP() << "the kernel's trace (tracefs) is not there to watch the disk";
  const ProcessResult result = Run("RecursiveCopy *.* " + Quoted(Source()) + " T\n");
  const std::vector<BlockTrace::Request> requests = trace.Stop();
  ASSERT_EQ(result.exit_status, 0) << result.error;
  size_t last_flush = requests.size();
  size_t writes = 0;
  for (size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].issued && requests[i].kind.front() == 'F') last_flush = i;
    if (requests[i].issued && requests[i].kind.find('W') != std::string::npos) ++writes;
  }
  // A write or more for each file's data, some merged.
  ASSERT_GE(writes, 100u) << "the trace missed the run's writes";
  ASSERT_LT(last_flush, requests.size()) << "no flush of the disk's cache";
  for (size_t i = last_flush + 1; i < requests.size(); ++i) {
    // A flush's own completion shows as a write of no sectors.
    const BlockTrace::Request& request = requests[i];
    EXPECT_FALSE(request.kind.find('W') != std::string::npos && request.sectors > 0)
        << (request.issued ? "sent" : "done") << " after the last flush: " << request.kind << ", "
        << request.sectors << " sectors";
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, DiskCacheTest,
                         testing::Values(FileSystem::kExt4WithoutJournal),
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
