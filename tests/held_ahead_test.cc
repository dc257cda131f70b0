// Copies held ahead by the worker threads against one file at a time
// (BURNSTAGE_COPY_WORKERS=0) where held copies take what one at a time
// would still have, or read what one at a time reads later: full disks,
// a hung mount, a grpid mount, sources changed while the naming thread
// waits, folders that hand down a project or an extent size hint of their
// own. Each case is staged both ways, and the two runs must agree on their
// status, standard output and error, and the staged tree (modes, groups,
// ACLs, projects, extent size hints and contents). All of it needs root:
// the cases mount file systems of their own on the profile folder.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/differential.h"
#include "tests/process.h"
#include "tests/staging_fixture.h"
#include "tests/temp_folder.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Gives the folder `path` the project `project`, handed down to what is
// made in it, or none (0), and the extent size hint `extent_size` for what
// is made in it, or none (0).
void HandDown(const std::string& path, uint32_t project, uint32_t extent_size) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << path << ": " << std::strerror(errno);
    return;
  }
  struct fsxattr attributes = {};
  EXPECT_EQ(ioctl(fd, FS_IOC_FSGETXATTR, &attributes), 0) << std::strerror(errno);
  attributes.fsx_projid = project;
  if (project != 0) attributes.fsx_xflags |= FS_XFLAG_PROJINHERIT;
  attributes.fsx_extsize = extent_size;
  if (extent_size != 0) attributes.fsx_xflags |= FS_XFLAG_EXTSZINHERIT;
  EXPECT_EQ(ioctl(fd, FS_IOC_FSSETXATTR, &attributes), 0) << path << ": " << std::strerror(errno);
  close(fd);
}

enum class Case {
  kTraitsDifferOnAFullDisk,
  kInodesRunOut,
  kBlocksRunOutOnExt4,
  kStoppedFuseDaemon,
  kGrpidMount,
  kEmptyPattern,
  kSourceReplacedByNewFile,
  kSourceReplacedByFifo,
  kSourceReplacedByUnreadableFile,
  kProjectHandedDownOnExt4,
  kProjectHandedDownOnXfs,
  kExtentSizeHandedDownOnXfs,
};

struct HeldCase {
  const char* name;
  Case which;
  int status;  // one at a time's
};

// The longest a run may take before it counts as hung and is killed.
constexpr auto kHung = std::chrono::seconds(20);

class ParallelCopyHeldAheadTest : public DifferentialTest,
                                  public testing::WithParamInterface<HeldCase> {
 protected:
  Case which() const {
    const HeldCase& param = GetParam();
    return param.which;
  }

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    if (which() == Case::kStoppedFuseDaemon &&
        (!fs::exists("/dev/fuse") || !fs::exists("/usr/bin/bindfs"))) {
      GTEST_SKIP() << "no FUSE, or bindfs is not installed";
    }
    if (which() == Case::kSourceReplacedByUnreadableFile && !fs::exists("/usr/bin/setpriv")) {
      GTEST_SKIP() << "root reads every file, and setpriv is not installed to run without that";
    }
    if (which() == Case::kProjectHandedDownOnExt4) {
      // Project ids on ext4 need the kernel's quota support.
      const std::string refused = MountExt4WithProjects();
      Unmount();
      if (!refused.empty()) {
        GTEST_SKIP() << "no ext4 with project ids (the kernel's quota support): " << refused;
      }
    }
    if ((which() == Case::kProjectHandedDownOnXfs || which() == Case::kExtentSizeHandedDownOnXfs) &&
        !fs::exists("/usr/sbin/mkfs.xfs")) {
      GTEST_SKIP() << "xfsprogs is not installed";
    }
  }

  void TearDown() override {
    if (daemon_ > 0) {
      // The daemon goes on, the mount goes, then the daemon.
      kill(daemon_, SIGCONT);
      umount2(Source("m").c_str(), MNT_DETACH);
      kill(daemon_, SIGTERM);
      waitpid(daemon_, nullptr, 0);
    }
    Unmount();
  }

  // Mounts a new file system on the profile folder: a tmpfs with `options`,
  // or an ext4 image of `kib` KiB mounted with `options`.
  void MountTmpfs(const std::string& options) {
    Unmount();
    ASSERT_EQ(mount("burnstage-test", home().c_str(), "tmpfs", 0, options.c_str()), 0)
        << std::strerror(errno);
    mounted_ = true;
  }
  void MountExt4(int kib, const std::string& options) {
    const std::string refused = MountImage(
        kib, {"/usr/sbin/mkfs.ext4", "-q", "-F", "-b", "1024", "-N", "256", "-O", "^has_journal"},
        options);
    ASSERT_EQ(refused, "");
  }
  // An ext4 image with project ids, or why it cannot be mounted.
  std::string MountExt4WithProjects() {
    return MountImage(8192,
                      {"/usr/sbin/mkfs.ext4", "-q", "-F", "-b", "1024", "-N", "256", "-I", "256",
                       "-O", "^has_journal,project,quota"},
                      "rw");
  }
  // An xfs image, a little larger than the smallest mkfs.xfs makes.
  void MountXfs() {
    const std::string refused = MountImage(320 << 10, {"/usr/sbin/mkfs.xfs", "-q", "-f"}, "rw");
    ASSERT_EQ(refused, "");
  }
  // Formats an image of `kib` KiB by the command `format`, given the
  // image's path, and mounts it on the profile folder with `options`.
  // Returns why that failed, or nothing.
  std::string MountImage(int kib, std::vector<std::string> format, const std::string& options) {
    Unmount();
    const std::string image = temp() / "disk.img";
    fs::remove(image);
    WriteFile(image, "");
    fs::resize_file(image, static_cast<uintmax_t>(kib) << 10);
    format.push_back(image);
    const ProcessResult made = RunProcess(format);
    if (made.exit_status != 0) return format[0] + " failed: " + made.error;
    const ProcessResult mounted =
        RunProcess({"/usr/bin/mount", "-o", "loop," + options, image, home()});
    if (mounted.exit_status != 0) return "cannot mount the image: " + mounted.error;
    mounted_ = true;
    return "";
  }
  void Unmount() {
    if (mounted_ && umount2(home().c_str(), 0) != 0) umount2(home().c_str(), MNT_DETACH);
    mounted_ = false;
  }

  // Makes `count` files "<prefix><i>.txt" of `size` bytes in the source
  // folder `folder`, each with content of its own.
  void MakeFiles(const std::string& folder, const std::string& prefix, int count,
                 size_t size = 100) const {
    fs::create_directories(Source(folder));
    for (int i = 0; i < count; ++i) {
      const std::string name = prefix + std::to_string(i) + ".txt";
      WriteFile(Source(folder + "/" + name),
                std::string(size, static_cast<char>('a' + i % 26)) + name);
    }
  }

  // The name of the `k`th file of the source folder `folder` in the order
  // the folder lists them, which is the order the tool copies them in.
  std::string NthListed(const std::string& folder, size_t k) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Source(folder))) {
      if (!entry.is_directory()) names.push_back(entry.path().filename().string());
    }
    return names.at(k);
  }

  // Makes the case's source and returns its command file's content.
  std::string MakeTree() {
    switch (which()) {
      case Case::kTraitsDifferOnAFullDisk:
        MakeFiles("", "a", 5);
        MakeFiles("sub", "s", 1);
        WriteFile(Source("sub/big.bin"), std::string(size_t{6} << 20, 'b'));
        return "RecursiveCopy *.* " + Quoted(Source()) + " d\n";
      case Case::kInodesRunOut:
        MakeFiles("", "r", 20);
        MakeFiles("s", "s", 20);
        return "RecursiveCopy *.* " + Quoted(Source()) + " d\n";
      case Case::kBlocksRunOutOnExt4:
        // Folders whose entries need new blocks of the folder, the file
        // names long enough that a few fill a block.
        for (int folder = 0; folder < 6; ++folder) {
          const std::string name = "f" + std::to_string(folder);
          MakeFiles(name, name + "-" + std::string(120, 'n'), 12, 1500);
        }
        return "RecursiveCopy *.* " + Quoted(Source()) + " d\n";
      case Case::kStoppedFuseDaemon:
        MakeFiles("", "a", 3);
        MakeFiles("m", "x", 1);
        MakeFiles("z", "z", 2);
        return "RecursiveCopy *.* " + Quoted(Source()) + " d\n";
      case Case::kGrpidMount:
        MakeFiles("", "a", 4);
        for (const char* folder : {"s0", "s1", "s2"}) MakeFiles(folder, "g", 5);
        return "RecursiveCopy *.* " + Quoted(Source()) + " d\n";
      case Case::kProjectHandedDownOnExt4:
      case Case::kProjectHandedDownOnXfs:
      case Case::kExtentSizeHandedDownOnXfs:
        // The files of "sub" are held in "d", whose project or extent size
        // hint is not that of "sub"; "made" is made by the run.
        MakeFiles("", "a", 3);
        MakeFiles("sub", "s", 4);
        MakeFiles("made", "m", 3);
        return "RecursiveCopy *.* " + Quoted(Source()) + " d\n";
      case Case::kEmptyPattern:
        MakeFiles("", "a", 2);
        MakeFiles("p", "p", 2);
        MakeFiles("p/q", "q", 1);
        MakeFiles("r", "r", 1);
        return "RecursiveCopy \"\" " + Quoted(Source()) + " d\n";
      case Case::kSourceReplacedByNewFile:
      case Case::kSourceReplacedByFifo:
      case Case::kSourceReplacedByUnreadableFile:
        MakeReplacedFolder();
        return "Copy *.* " + Quoted(Source("b")) + " d\n";
    }
    return "";
  }

  // Makes the folder "b" whose 45th file a case replaces, anew: names too
  // long for the disc draw notices, which fill standard output long before
  // the last of them is named.
  void MakeReplacedFolder() const {
    fs::remove_all(Source("b"));
    MakeFiles("b", std::string(70, 'v'), 60);
  }

  // Readies the staging folder, and the source where a run changes it, for
  // a run.
  void BeforeRun() {
    switch (which()) {
      case Case::kSourceReplacedByNewFile:
      case Case::kSourceReplacedByFifo:
      case Case::kSourceReplacedByUnreadableFile:
        MakeReplacedFolder();
        break;
      case Case::kTraitsDifferOnAFullDisk:
        MountTmpfs("size=10m");
        fs::create_directories(Staged("d/sub"));
        ASSERT_EQ(RunProcess({"/usr/bin/setfacl", "-d", "-m", "u::rwx,g::r-x,o::---,m::rwx",
                              Staged("d/sub")})
                      .exit_status,
                  0);
        break;
      case Case::kInodesRunOut:
        MountTmpfs("nr_inodes=40");
        break;
      case Case::kBlocksRunOutOnExt4:
        MountExt4(1024, "rw");
        // Leaves a little room: a few of the files fit, and then neither a
        // file nor a folder's new block.
        WriteFile(home() / "filler", std::string(static_cast<size_t>(fill_kib_) << 10, 'f'));
        break;
      case Case::kStoppedFuseDaemon:
        // The first file's name is taken: the run ends there.
        WriteFile(Staged("d/" + NthListed("", 0)), "taken");
        if (daemon_ == 0) StartStoppedDaemon();
        break;
      case Case::kProjectHandedDownOnExt4:
      case Case::kProjectHandedDownOnXfs:
        if (which() == Case::kProjectHandedDownOnExt4) {
          ASSERT_EQ(MountExt4WithProjects(), "");
        } else {
          MountXfs();
        }
        fs::create_directories(Staged("d/sub"));
        HandDown(Staged("d"), 7, 0);
        HandDown(Staged("d/sub"), 8, 0);
        break;
      case Case::kExtentSizeHandedDownOnXfs:
        MountXfs();
        fs::create_directories(Staged("d/sub"));
        HandDown(Staged("d/sub"), 0, 1 << 20);
        break;
      case Case::kGrpidMount:
        MountExt4(8192, "rw,grpid");
        fs::create_directories(Staged("d/s1"));
        ASSERT_EQ(chown(Staged("d/s1").c_str(), 0, 12346), 0) << std::strerror(errno);
        ASSERT_EQ(chmod(Staged("d/s1").c_str(), 0755), 0);
        break;
      default:
        break;
    }
  }

  // Mounts the source folder "m" by bindfs and stops its daemon, so that
  // whatever touches the mount waits.
  void StartStoppedDaemon() {
    fs::rename(Source("m"), temp() / "m-real");
    fs::create_directory(Source("m"));
    struct stat before = {};
    ASSERT_EQ(stat(Source("m").c_str(), &before), 0);
    daemon_ = fork();
    ASSERT_GE(daemon_, 0);
    if (daemon_ == 0) {
      const std::string real = temp() / "m-real";
      const std::string point = Source("m");
      execl("/usr/bin/bindfs", "bindfs", "-f", "--no-allow-other", real.c_str(), point.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    const std::string point = Source("m");
    const bool mounted = WaitUntil([&] {
      struct stat after = before;
      return stat(point.c_str(), &after) == 0 && after.st_dev != before.st_dev;
    });
    ASSERT_TRUE(mounted) << "bindfs did not mount";
    ASSERT_EQ(kill(daemon_, SIGSTOP), 0);
  }

  // Replaces the source file `victim` as the case says.
  void Replace(const std::string& victim) const {
    const std::string path = Source("b/" + victim);
    const std::string fresh = Source("b/.fresh");
    switch (which()) {
      case Case::kSourceReplacedByNewFile:
        WriteFile(fresh, "NEW");
        fs::rename(fresh, path);
        break;
      case Case::kSourceReplacedByFifo:
        fs::remove(path);
        EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
        break;
      case Case::kSourceReplacedByUnreadableFile:
        WriteFile(fresh, "SECRET");
        fs::permissions(fresh, fs::perms::none);
        fs::rename(fresh, path);
        break;
      default:
        break;
    }
  }

  // The tool's command line for the case, `commands` its command file.
  std::vector<std::string> Arguments(const std::string& commands) const {
    std::vector<std::string> arguments = {BURNSTAGE_EXECUTABLE, CommandFile(commands)};
    if (which() == Case::kSourceReplacedByUnreadableFile) {
      // Root reads any file: the tool runs without that power.
      arguments.insert(arguments.begin(),
                       {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search"});
    }
    return arguments;
  }

  // Stages with `workers` workers and returns what the run left.
  Outcome StageWith(const std::string& commands, const std::string& workers) {
    fs::remove_all(OutermostStagingFolder());
    BeforeRun();
    ProcessResult result;
    if (which() == Case::kSourceReplacedByNewFile || which() == Case::kSourceReplacedByFifo ||
        which() == Case::kSourceReplacedByUnreadableFile) {
      result = RunWithOutputHeld(commands, workers);
    } else {
      ProcessOptions run = WithWorkers(workers);
      // A run that hangs is killed, and fails the comparison.
      const auto start = Clock::now();
      run.signal = SIGKILL;
      run.signal_when = [start] { return Clock::now() - start > kHung; };
      if (which() == Case::kStoppedFuseDaemon) {
        // LeakSanitizer stops every thread at the end to scan it, which a
        // thread that waits on the stopped daemon never does.
        const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
        run.environment.emplace_back(
            "ASAN_OPTIONS",
            std::string(sanitizer_options ? sanitizer_options : "") + ":detect_leaks=0");
      }
      result = RunProcess(Arguments(commands), run);
      EXPECT_NE(result.exit_status, 128 + SIGKILL) << workers << " workers: the run hung";
    }
    return OutcomeOf(result);
  }

  // Runs the tool with its standard output on a pipe that is full from the
  // start, so that the naming thread waits at its first write while the
  // workers prepare the later copies; then replaces the source file listed
  // 45th and reads the pipe to its end.
  ProcessResult RunWithOutputHeld(const std::string& commands, const std::string& workers) {
    const std::string victim = NthListed("b", 45);
    return RunProcessWithOutputHeld(Arguments(commands), WithWorkers(workers),
                                    [&](int child, bool /*held*/) {
                                      WaitUntilHeld(child, workers != "0");
                                      Replace(victim);
                                    });
  }

  // With `workers`, waits until every file of the folder is named or held
  // prepared (the unnamed files the tool `child` holds show as deleted in
  // /proc), or a few seconds have passed: the copies the case's fault needs
  // are then ready.
  void WaitUntilHeld(int child, bool workers) const {
    if (!workers) return;
    const std::string proc = "/proc/" + std::to_string(child);
    WaitUntil([&] {
      size_t held = 0;
      std::error_code gone;
      for (fs::directory_iterator entry(proc + "/fd", gone), end; !gone && entry != end;
           entry.increment(gone)) {
        std::error_code unread;
        const fs::path target = fs::read_symlink(entry->path(), unread);
        if (!unread && target.string().find("(deleted)") != std::string::npos) ++held;
      }
      size_t named = 0;
      if (fs::exists(Staged("d"))) {
        for (const auto& entry : fs::directory_iterator(Staged("d"))) {
          static_cast<void>(entry);
          ++named;
        }
      }
      return held + named >= 60;
    });
  }

 public:
  int fill_kib_ = 0;  // for kBlocksRunOutOnExt4

 private:
  bool mounted_ = false;
  pid_t daemon_ = 0;
};

const HeldCase kHeldCases[] = {
    {"TraitsDifferOnAFullDisk", Case::kTraitsDifferOnAFullDisk, 0},
    {"InodesRunOut", Case::kInodesRunOut, 1},
    {"BlocksRunOutOnExt4", Case::kBlocksRunOutOnExt4, -1},
    {"StoppedFuseDaemon", Case::kStoppedFuseDaemon, 1},
    {"GrpidMount", Case::kGrpidMount, 0},
    {"EmptyPattern", Case::kEmptyPattern, 0},
    {"SourceReplacedByNewFile", Case::kSourceReplacedByNewFile, 0},
    {"SourceReplacedByFifo", Case::kSourceReplacedByFifo, 1},
    {"SourceReplacedByUnreadableFile", Case::kSourceReplacedByUnreadableFile, 1},
    {"ProjectHandedDownOnExt4", Case::kProjectHandedDownOnExt4, 0},
    {"ProjectHandedDownOnXfs", Case::kProjectHandedDownOnXfs, 0},
    {"ExtentSizeHandedDownOnXfs", Case::kExtentSizeHandedDownOnXfs, 0},
};

TEST_P(ParallelCopyHeldAheadTest, StagesAsOneFileAtATimeDoes) {
  const HeldCase& param = GetParam();
  SCOPED_TRACE(param.name);
  const std::string commands = MakeTree();
  // The full ext4 image at several fill levels; the other cases once.
  const std::vector<int> fills = which() == Case::kBlocksRunOutOnExt4
                                     ? std::vector<int>{760, 800, 830, 870}
                                     : std::vector<int>{0};
  for (const int fill : fills) {
    SCOPED_TRACE("fill " + std::to_string(fill) + " KiB");
    fill_kib_ = fill;
    const Outcome one_at_a_time = StageWith(commands, "0");
    if (param.status >= 0) {
      EXPECT_EQ(one_at_a_time.exit_status, param.status);
    }
    EXPECT_NE(one_at_a_time.output, "");
    const Outcome held = StageWith(commands, "16");
    EXPECT_EQ(held.exit_status, one_at_a_time.exit_status);
    if (which() == Case::kBlocksRunOutOnExt4) {
      // ext4's allocator on a nearly full image is not the same from run to
      // run, one at a time too: its runs end a file or two apart. Held
      // copies that took the room ended the run a folder or more earlier.
      const auto files = [](const Outcome& outcome) {
        return std::count_if(outcome.staged.begin(), outcome.staged.end(),
                             [](const auto& entry) { return entry.first.back() != '/'; });
      };
      EXPECT_LE(std::abs(files(held) - files(one_at_a_time)), 2)
          << held.error << " / " << one_at_a_time.error;
      for (const auto& [entry, traits] : held.staged) {
        if (entry.back() == '/') continue;
        EXPECT_EQ(traits.substr(traits.find('\n') + 1), ReadFile(Source(entry.substr(2)))) << entry;
      }
      continue;
    }
    ExpectSameOutcome(one_at_a_time, held);
    switch (which()) {
      case Case::kGrpidMount:
        // The folder gave its files its group, without set-group-ID.
        EXPECT_NE(one_at_a_time.staged.at("d/s1/g0.txt").find(" 12346 "), std::string::npos);
        break;
      case Case::kProjectHandedDownOnExt4:
      case Case::kProjectHandedDownOnXfs:
        // Each file has the project of its folder.
        EXPECT_NE(one_at_a_time.staged.at("d/sub/s0.txt").find(" project 8 "), std::string::npos);
        EXPECT_NE(one_at_a_time.staged.at("d/made/m0.txt").find(" project 7 "), std::string::npos);
        break;
      case Case::kExtentSizeHandedDownOnXfs:
        EXPECT_NE(one_at_a_time.staged.at("d/sub/s0.txt").find(" extent 1048576\n"),
                  std::string::npos);
        EXPECT_NE(one_at_a_time.staged.at("d/made/m0.txt").find(" extent 0\n"), std::string::npos);
        break;
      case Case::kSourceReplacedByNewFile:
        // The file named after the change holds what replaced it.
        EXPECT_EQ(std::count_if(held.staged.begin(), held.staged.end(),
                                [](const auto& entry) {
                                  const std::string& staged = entry.second;
                                  return staged.size() > 4 &&
                                         staged.compare(staged.size() - 4, 4, "\nNEW") == 0;
                                }),
                  1);
        break;
      default:
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParallelCopyHeldAheadTest, testing::ValuesIn(kHeldCases),
                         [](const testing::TestParamInfo<HeldCase>& held_case) {
                           const HeldCase& param = held_case.param;
                           return std::string(param.name);
                         });

// A FIFO and a file that trade names all the time while the tool copies
// their folder: whichever the name reaches when the copy opens it, a writer
// that waits on the FIFO for a reader must stay waiting.
TEST(ParallelCopyFifoTest, FifoSwappedInAfterTheTypeCheckIsNotOpened) {
  if (geteuid() != 0) GTEST_SKIP() << "the other tests of this file need root; so does this one";
  const TempFolder temp;
  const fs::path source = temp / "src";
  fs::create_directories(source);
  WriteFile(source / "file", std::string(1000, 'f'));
  ASSERT_EQ(mkfifo((source / "pipe").c_str(), 0600), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int end = open((source / "pipe").c_str(), O_WRONLY);
    _exit(end < 0 ? 2 : 3);
  }
  // The writer waits for a reader before the names start to move.
  const std::string wchan = "/proc/" + std::to_string(writer) + "/wchan";
  WaitUntil([&wchan] {
    std::string waits;
    if (FILE* file = std::fopen(wchan.c_str(), "r")) {
      char text[64] = {};
      if (std::fgets(text, sizeof text, file) != nullptr) waits = text;
      std::fclose(file);
    }
    return waits == "wait_for_partner";
  });
  std::atomic<bool> swapping{true};
  // The loop allocates nothing: a run forked while this thread held the
  // allocator's lock would wait for it for ever before its exec.
  const std::string file_name = (source / "file").string();
  const std::string pipe_name = (source / "pipe").string();
  std::thread swapper([&] {
    while (swapping.load()) {
      renameat2(AT_FDCWD, file_name.c_str(), AT_FDCWD, pipe_name.c_str(), RENAME_EXCHANGE);
    }
  });
  const fs::path home = temp / "home";
  WriteFile(temp / "commands.txt", "Copy *.* \"" + source.string() + "\" T\n");
  for (int run = 0; run < 40; ++run) {
    fs::remove_all(home);
    fs::create_directories(home);
    ProcessOptions options;
    options.environment.emplace_back("HOME", home.string());
    options.environment.emplace_back("BURNSTAGE_COPY_WORKERS", run % 2 == 0 ? "0" : "16");
    RunProcess({BURNSTAGE_EXECUTABLE, temp / "commands.txt"}, options);
  }
  swapping.store(false);
  swapper.join();
  int status = 0;
  EXPECT_EQ(waitpid(writer, &status, WNOHANG), 0) << "a copy opened the FIFO";
  // Releases the writer, under whichever name the FIFO is now.
  struct stat file = {};
  ASSERT_EQ(stat((source / "file").c_str(), &file), 0);
  const fs::path fifo = source / (S_ISFIFO(file.st_mode) ? "file" : "pipe");
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  if (reader < 0) kill(writer, SIGKILL);
  waitpid(writer, &status, 0);
  if (reader >= 0) close(reader);
}

}  // namespace
}  // namespace burnstage
