// End-to-end cases for the ways a file's content is copied: within one file
// system, between two, through user space, by shared extents, and into a
// folder whose default ACL would change the mode of a new file. The cases
// that mount a file system need root and skip with their reason elsewhere.

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/sparse_files.h"
#include "tests/staging_fixture.h"
#include "tests/temp_folder.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

using Tree = std::vector<std::string>;

// The file with holes that MakeFiles makes.
const std::string kHoles = SparseFiles().front().name;

// The blocks allocated to the file `path`, in units of 512 bytes.
blkcnt_t AllocatedBlocks(const std::string& path) {
  struct stat status = {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path << ": " << std::strerror(errno);
  return status.st_blocks;
}

// A file's content that tells its parts apart: every byte depends on its
// offset.
std::string PatternOfSize(size_t size) {
  std::string content(size, '\0');
  for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + i / 4093);
  return content;
}

class CopyWaysTest : public StagingFixture {
 protected:
  void TearDown() override {
    for (auto mount = mounts_.rbegin(); mount != mounts_.rend(); ++mount) {
      if (umount2(mount->c_str(), 0) != 0) umount2(mount->c_str(), MNT_DETACH);
    }
  }

  // Mounts a tmpfs on `folder`. Returns why that is refused, or nothing.
  std::string MountTmpfs(const fs::path& folder) {
    fs::create_directories(folder);
    if (mount("burnstage-test", folder.c_str(), "tmpfs", 0, "size=16m") != 0) {
      return std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    }
    mounts_.push_back(folder);
    return "";
  }

  // Notes a mount made by the test, to be undone after it.
  void Mounted(const fs::path& folder) { mounts_.push_back(folder); }

  // Makes, in the folder `folder`, files that a wrong copy gets wrong: one
  // larger than any copy buffer and not a multiple of a page, an empty one,
  // one of a few bytes, each with its own mode and times, one more in a
  // subfolder, and one with holes at its middle and end (kHoles).
  static void MakeFiles(const fs::path& folder) {
    WriteFile(folder / "big.bin", PatternOfSize((size_t{3} << 20) + 17));
    MakeSparseFile(folder, SparseFiles().front());
    WriteFile(folder / "empty.txt", "");
    WriteFile(folder / "small.txt", "small");
    WriteFile(folder / "Sub" / "inner.bin", PatternOfSize(300000));
    const struct {
      const char* name;
      mode_t mode;
    } modes[] = {{"big.bin", 0640}, {"empty.txt", 0600}, {"small.txt", 0755}};
    for (const auto& m : modes) {
      ASSERT_EQ(chmod((folder / m.name).c_str(), m.mode), 0);
      const timespec times[2] = {{1000000000, 0}, {1234567890, 123456789}};
      ASSERT_EQ(utimensat(AT_FDCWD, (folder / m.name).c_str(), times, 0), 0);
    }
  }

  // Expects every file below `staged` to equal its source below `source`
  // in content, permission bits and modification time, and both trees to
  // hold the same entries.
  static void ExpectCopies(const fs::path& source, const fs::path& staged) {
    EXPECT_EQ(ListTree(staged), ListTree(source));
    for (const std::string& entry : ListTree(source)) {
      if (entry.back() == '/') continue;
      EXPECT_EQ(ReadFile(staged / entry), ReadFile(source / entry)) << entry;
      struct stat original, copied;
      ASSERT_EQ(stat((source / entry).c_str(), &original), 0);
      ASSERT_EQ(stat((staged / entry).c_str(), &copied), 0) << entry;
      EXPECT_EQ(copied.st_mode & 07777, original.st_mode & 07777) << entry;
      EXPECT_EQ(copied.st_mtim.tv_sec, original.st_mtim.tv_sec) << entry;
      EXPECT_EQ(copied.st_mtim.tv_nsec, original.st_mtim.tv_nsec) << entry;
    }
  }

 private:
  std::vector<fs::path> mounts_;
};

// True when a line of the strace log `log` matches `call`.
bool LogHolds(const std::string& log, const std::string& call) {
  const std::regex pattern(call);
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, pattern)) return true;
  }
  return false;
}

TEST_F(CopyWaysTest, EveryWayCopiesContentModeAndTimes) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  MakeFiles(Source());
  // strace refuses the faster ways as file systems do that offer no such
  // copy between them, so that the next way takes over.
  const std::vector<std::string> no_clone = {"-e", "inject=ioctl:error=EOPNOTSUPP"};
  const std::vector<std::string> no_kernel_copy = {"-e", "inject=copy_file_range:error=EXDEV"};
  const std::vector<std::string> no_sendfile = {"-e", "inject=sendfile:error=EINVAL"};
  // As a file system that cannot tell where a file's data lies.
  const std::vector<std::string> no_data_seek = {"-e", "inject=lseek:error=EINVAL"};
  const struct {
    const char* way;
    std::vector<std::vector<std::string>> refusals;
    const char* call;  // a call that moves bytes that way, as strace logs it
    bool keeps_holes;
  } cases[] = {
      {"in the kernel", {}, "(copy_file_range\\(.* = [1-9][0-9]*|ioctl\\(.*FICLONE.* = 0)", true},
      {"file to file", {no_clone, no_kernel_copy}, "sendfile\\(.* = [1-9][0-9]*", true},
      // Not the dots on standard output.
      {"through user space",
       {no_clone, no_kernel_copy, no_sendfile},
       "write\\((?![12],).* = [1-9][0-9]*",
       true},
      {"without finding the data",
       {no_clone, no_data_seek},
       "lseek\\(.*SEEK_DATA.*EINVAL.*",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    fs::remove_all(home() / "Local Settings");
    // One log per thread, calls.log.<thread id>, so that no call in the
    // log is cut in two by another thread's.
    const std::string log = temp() / "calls.log";
    std::vector<std::string> arguments = {"/usr/bin/strace",
                                          "-ff",
                                          "-qq",
                                          "-o",
                                          log,
                                          "-e",
                                          "trace=ioctl,copy_file_range,sendfile,write,lseek"};
    for (const auto& refusal : c.refusals) {
      arguments.insert(arguments.end(), refusal.begin(), refusal.end());
    }
    arguments.insert(
        arguments.end(),
        {BURNSTAGE_EXECUTABLE, CommandFile("RecursiveCopy *.* " + Quoted(Source()) + " W\n")});
    // LeakSanitizer cannot work in a traced process.
    ProcessOptions traced = options();
    const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
    traced.environment.emplace_back(
        "ASAN_OPTIONS",
        std::string(sanitizer_options ? sanitizer_options : "") + ":detect_leaks=0");
    const ProcessResult result = RunProcess(arguments, traced);
    if (result.error.rfind("strace:", 0) == 0 && result.error.find("ptrace") != std::string::npos) {
      GTEST_SKIP() << "tracing is not allowed here: " << result.error;
    }
    EXPECT_EQ(result.exit_status, 0) << result.error;
    EXPECT_EQ(result.output, ".....");
    std::string logs;
    for (const auto& entry : fs::directory_iterator(temp().path())) {
      if (entry.path().filename().string().rfind("calls.log.", 0) == 0) {
        logs += ReadFile(entry.path().string());
        fs::remove(entry.path());
      }
    }
    EXPECT_TRUE(LogHolds(logs, c.call)) << logs;
    ExpectCopies(Source(), Staged("W"));
    // The source's file system keeps the holes of the copy too.
    const blkcnt_t source_blocks = AllocatedBlocks(Source(kHoles));
    const blkcnt_t copy_blocks = AllocatedBlocks(Staged("W/" + kHoles));
    if (c.keeps_holes) {
      EXPECT_LE(copy_blocks, source_blocks);
    } else {
      EXPECT_GT(copy_blocks, source_blocks);
    }
  }
}

TEST_F(CopyWaysTest, CopiesFromAnotherFileSystem) {
  const std::string refused = MountTmpfs(Source());
  if (!refused.empty()) GTEST_SKIP() << refused;
  MakeFiles(Source());
  const ProcessResult result = Run("RecursiveCopy *.* " + Quoted(Source()) + " X\n");
  EXPECT_EQ(result.exit_status, 0) << result.error;
  EXPECT_EQ(result.output, ".....");
  struct stat source, staged;
  ASSERT_EQ(stat(Source().c_str(), &source), 0);
  ASSERT_EQ(stat(Staged("X").c_str(), &staged), 0);
  EXPECT_NE(source.st_dev, staged.st_dev);
  ExpectCopies(Source(), Staged("X"));
}

TEST_F(CopyWaysTest, PseudoFileThatShowsNoSizeIsCopiedToItsEnd) {
  struct stat version;
  if (stat("/proc/version", &version) != 0 || version.st_size != 0) {
    GTEST_SKIP() << "no /proc/version that shows no size";
  }
  const ProcessResult result = Run("Copy version /proc P\n");
  EXPECT_EQ(result.exit_status, 0) << result.error;
  const std::string copied = ReadFile(Staged("P/version"));
  EXPECT_FALSE(copied.empty());
  EXPECT_EQ(copied, ReadFile("/proc/version"));
}

TEST_F(CopyWaysTest, DefaultAclLeavesEachCopyTheModeOfItsSource) {
  if (!fs::exists("/usr/bin/setfacl")) GTEST_SKIP() << "setfacl (Debian acl) is not installed";
  MakeSource({"shared.txt", "tool.sh", "private.txt", "Sub/inner.txt"});
  const struct {
    const char* name;
    mode_t mode;
  } modes[] = {
      {"shared.txt", 0644}, {"tool.sh", 0755}, {"private.txt", 0600}, {"Sub/inner.txt", 0664}};
  for (const auto& m : modes) ASSERT_EQ(chmod(Source(m.name).c_str(), m.mode), 0);
  // New files in the folder, and in the folders made in it, get no group
  // or other bits, whatever mode they are made with.
  fs::create_directories(Staged("A"));
  const ProcessResult acl =
      RunProcess({"/usr/bin/setfacl", "-d", "-m", "u::rwx,g::---,o::---", Staged("A")});
  if (acl.exit_status != 0) GTEST_SKIP() << "the file system refuses ACLs: " << acl.error;
  const int probe = open(Staged("A/probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(probe, 0);
  close(probe);
  struct stat probed;
  ASSERT_EQ(stat(Staged("A/probe").c_str(), &probed), 0);
  fs::remove(Staged("A/probe"));
  if ((probed.st_mode & 0777) != 0600) GTEST_SKIP() << "the default ACL does not act here";

  const ProcessResult result = Run("RecursiveCopy *.* " + Quoted(Source()) + " A\n");
  EXPECT_EQ(result.exit_status, 0) << result.error;
  for (const auto& m : modes) {
    struct stat copied;
    ASSERT_EQ(stat(Staged(std::string("A/") + m.name).c_str(), &copied), 0) << m.name;
    EXPECT_EQ(copied.st_mode & 07777, m.mode) << m.name;
  }
}

// True when the first extent of the file `path` is shared with another
// file, as a clone's extents are.
bool FirstExtentShared(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The request with room for one extent after it.
  alignas(fiemap) char buffer[sizeof(fiemap) + sizeof(fiemap_extent)] = {};
  auto* request = reinterpret_cast<fiemap*>(buffer);
  request->fm_length = FIEMAP_MAX_OFFSET;
  request->fm_flags = FIEMAP_FLAG_SYNC;
  request->fm_extent_count = 1;
  const bool mapped = ioctl(fd, FS_IOC_FIEMAP, request) == 0;
  close(fd);
  return mapped && request->fm_mapped_extents == 1 &&
         (request->fm_extents[0].fe_flags & FIEMAP_EXTENT_SHARED) != 0;
}

TEST_F(CopyWaysTest, CloningFileSystemSharesTheExtentsOfEveryCopy) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  if (!fs::exists("/usr/bin/mkfs.btrfs") && !fs::exists("/usr/sbin/mkfs.btrfs")) {
    GTEST_SKIP() << "btrfs-progs is not installed";
  }
  const std::string image = temp() / "btrfs.img";
  WriteFile(image, "");
  fs::resize_file(image, uintmax_t{256} << 20);
  const ProcessResult made = RunProcess({"/bin/sh", "-c", "mkfs.btrfs -q \"$0\"", image});
  if (made.exit_status != 0) GTEST_SKIP() << "mkfs.btrfs failed: " << made.error;
  const ProcessResult mounted = RunProcess({"/usr/bin/mount", "-o", "loop", image, home()});
  if (mounted.exit_status != 0) GTEST_SKIP() << "cannot mount a btrfs image: " << mounted.error;
  Mounted(home());

  // btrfs lists a folder in the order its names were made: a file from
  // another file system, which cannot be cloned, comes between the others.
  const fs::path source = home() / "src";
  WriteFile(source / "a.bin", PatternOfSize(256 << 10));
  WriteFile(source / "foreign.bin", "");
  WriteFile(temp().path() / "foreign.bin", PatternOfSize(200 << 10));
  ASSERT_EQ(mount((temp().path() / "foreign.bin").c_str(), (source / "foreign.bin").c_str(),
                  nullptr, MS_BIND, nullptr),
            0)
      << std::strerror(errno);
  Mounted(source / "foreign.bin");
  WriteFile(source / "b.bin", PatternOfSize(256 << 10));
  WriteFile(source / "c.bin", PatternOfSize(512 << 10));
  WriteFile(source / "Sub" / "d.bin", PatternOfSize(128 << 10));
  sync();

  // btrfs shares extents on copy_file_range too; the log tells whether
  // each copy was a clone. The worker threads make the copies: each
  // thread is traced, into a log of its own (calls.log.<thread id>), so
  // that no call is cut in two by another thread's.
  const std::string log = temp() / "calls.log";
  ProcessOptions traced = options();
  const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
  traced.environment.emplace_back(
      "ASAN_OPTIONS", std::string(sanitizer_options ? sanitizer_options : "") + ":detect_leaks=0");
  const ProcessResult result = RunProcess(
      {"/usr/bin/strace", "-ff", "-qq", "-o", log, "-e", "trace=ioctl", BURNSTAGE_EXECUTABLE,
       CommandFile("RecursiveCopy *.* " + Quoted(source.string()) + " C\n")},
      traced);
  if (result.error.rfind("strace:", 0) == 0 && result.error.find("ptrace") != std::string::npos) {
    GTEST_SKIP() << "tracing is not allowed here: " << result.error;
  }
  EXPECT_EQ(result.exit_status, 0) << result.error;
  EXPECT_EQ(result.output, ".....");
  int clones = 0;
  int logs = 0;
  std::string calls;
  for (const auto& entry : fs::directory_iterator(temp().path())) {
    if (entry.path().filename().string().rfind("calls.log.", 0) != 0) continue;
    ++logs;
    const std::string thread_calls = ReadFile(entry.path().string());
    calls += thread_calls;
    std::istringstream lines(thread_calls);
    for (std::string line; std::getline(lines, line);) {
      if (std::regex_match(line, std::regex("ioctl\\(.*FICLONE.* = 0"))) ++clones;
    }
  }
  // The main thread and its workers.
  EXPECT_GT(logs, 1);
  EXPECT_EQ(clones, 4) << calls;
  for (const char* name : {"a.bin", "b.bin", "c.bin", "Sub/d.bin"}) {
    EXPECT_EQ(ReadFile(Staged(std::string("C/") + name)), ReadFile(source / name)) << name;
    EXPECT_TRUE(FirstExtentShared(Staged(std::string("C/") + name))) << name;
  }
  EXPECT_EQ(ReadFile(Staged("C/foreign.bin")), ReadFile(temp().path() / "foreign.bin"));
  EXPECT_FALSE(FirstExtentShared(Staged("C/foreign.bin")));
}

// The file systems that keep holes, which the copies of files with holes
// are staged onto.
enum class HoleKeeper { kTmpfs, kExt4 };

std::string HoleKeeperName(const testing::TestParamInfo<HoleKeeper>& info) {
  return info.param == HoleKeeper::kTmpfs ? "Tmpfs" : "Ext4";
}

class SparseCopyWaysTest : public CopyWaysTest, public testing::WithParamInterface<HoleKeeper> {
 protected:
  // Mounts the case's file system on the profile folder, too small for
  // the files with holes were they filled. Returns why that is refused, or
  // nothing.
  std::string MountTarget() {
    if (GetParam() == HoleKeeper::kTmpfs) return MountTmpfs(home());
    if (!fs::exists("/usr/sbin/mkfs.ext4")) return "/usr/sbin/mkfs.ext4 is not installed";
    const std::string image = temp() / "ext4.img";
    WriteFile(image, "");
    fs::resize_file(image, uintmax_t{32} << 20);
    const ProcessResult made = RunProcess({"/usr/sbin/mkfs.ext4", "-q", "-F", image});
    if (made.exit_status != 0) return "mkfs.ext4 failed: " + made.error;
    const ProcessResult mounted = RunProcess({"/usr/bin/mount", "-o", "loop", image, home()});
    if (mounted.exit_status != 0) return "cannot mount a loop image here: " + mounted.error;
    Mounted(home());
    return "";
  }
};

TEST_P(SparseCopyWaysTest, KeepsTheHolesCpKeeps) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  // The sources on a tmpfs, which keeps holes wherever the tests run.
  std::string refused = MountTmpfs(Source());
  if (refused.empty()) refused = MountTarget();
  if (!refused.empty()) GTEST_SKIP() << refused;
  for (const SparseFile& file : SparseFiles()) MakeSparseFile(Source(), file);
  WriteFile(Source("plain.txt"), "no holes");
  // cp's copies on the same file system, whose blocks the staged copies
  // are held to.
  fs::create_directory(home() / "cp");
  for (const SparseFile& file : SparseFiles()) {
    const ProcessResult copied = RunProcess({"/usr/bin/cp", "--sparse=always", Source(file.name),
                                             (home() / "cp" / file.name).string()});
    ASSERT_EQ(copied.exit_status, 0) << copied.error;
  }
  // One file at a time, and by worker threads that copy ahead of the
  // naming.
  for (const char* workers : {"0", "4"}) {
    SCOPED_TRACE(std::string("workers ") + workers);
    fs::remove_all(OutermostStagingFolder());
    ProcessOptions run = options();
    run.environment.emplace_back("BURNSTAGE_COPY_WORKERS", workers);
    const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " S\n", run);
    ASSERT_EQ(result.exit_status, 0) << result.error;
    EXPECT_EQ(result.output, "....");
    sync();
    EXPECT_TRUE(SameContent(Staged("S/plain.txt"), Source("plain.txt")));
    for (const SparseFile& file : SparseFiles()) {
      const std::string staged = Staged(std::string("S/") + file.name);
      EXPECT_EQ(fs::file_size(staged), static_cast<uintmax_t>(file.size)) << file.name;
      EXPECT_TRUE(SameContent(staged, Source(file.name))) << file.name;
      EXPECT_LE(AllocatedBlocks(staged), AllocatedBlocks((home() / "cp" / file.name).string()))
          << file.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SparseCopyWaysTest,
                         testing::Values(HoleKeeper::kTmpfs, HoleKeeper::kExt4), HoleKeeperName);

}  // namespace
}  // namespace burnstage
