// Copies prepared by worker threads ahead of their naming give the results
// of copying one file at a time: each tree is staged both ways (the
// environment variable BURNSTAGE_COPY_WORKERS=0 is the one-at-a-time way)
// and the two runs must agree byte for byte, on standard output and error
// and on the staged tree.

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "tests/differential.h"
#include "tests/process.h"
#include "tests/sparse_files.h"
#include "tests/staging_fixture.h"
#include "tests/temp_folder.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

// The trees staged both ways.
enum class Tree {
  kManySmallFolders,
  kOneFolderOfTenThousandFiles,
  kTakenNameAtFileK,
  kUnreadableFileInTheMiddle,
  kFullDisk,
  kFifo,
  // Trees whose later folders are prepared ahead of their turn.
  kSetGidFolderMidTree,
  kDefaultAclFolderMidTree,
  kTakenNameInALaterFolder,
  kUnreadableFolderMidTree,
  kFolderLoopMidTree,
  kDestinationInsideSource,
  kSourceInsideDestination,
  kOneFilePerFolder,
  // Files of a MiB and more among small ones, so that batches of small
  // copies meet large ones and give back what they took.
  kLargeFilesAmongSmall,
  // Files with holes among small ones, whose copies take their data alone.
  kSparseFilesAmongSmall,
  // A folder changed after the forecast listed it, before the naming
  // thread comes to it: the run is held at its first output meanwhile.
  kFileAddedAfterForecast,
  kFileRemovedAfterForecast,
  kSubfolderSwappedForAFile,
};

struct TreeCase {
  const char* name;
  Tree tree;
  bool fails;  // the run ends with a copy error part way
};

// Watches, by inotify, the folder `path` for its listings: each open of it
// for reading that is closed again.
class FolderListings {
 public:
  explicit FolderListings(const std::string& path)
      : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
        watch_(fd_ < 0 ? -1 : inotify_add_watch(fd_, path.c_str(), IN_CLOSE_NOWRITE)) {
    EXPECT_GE(watch_, 0) << path << ": " << std::strerror(errno);
  }
  FolderListings(const FolderListings&) = delete;
  FolderListings& operator=(const FolderListings&) = delete;
  ~FolderListings() {
    if (fd_ >= 0) close(fd_);
  }

  // Waits until a listing of the folder has ended since the watch began or
  // the last one this returned for, at most `deadline`; returns whether one
  // did.
  bool WaitForOne(std::chrono::milliseconds deadline) const {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      alignas(struct inotify_event) char events[4096];
      const ssize_t got = read(fd_, events, sizeof events);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
        // An event of the folder itself, not of a file in it.
        if (event->wd == watch_ && event->len == 0) return true;
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (watch_ < 0 || left.count() <= 0) return false;
      struct pollfd ready = {fd_, POLLIN, 0};
      poll(&ready, 1, static_cast<int>(left.count()));
    }
  }

 private:
  int fd_;
  int watch_;
};

class ParallelCopyTest : public DifferentialTest, public testing::WithParamInterface<TreeCase> {
 protected:
  Tree tree() const {
    const TreeCase& param = GetParam();
    return param.tree;
  }
  bool fails() const {
    const TreeCase& param = GetParam();
    return param.fails;
  }

  void TearDown() override {
    if (mounted_) umount2(home().c_str(), MNT_DETACH);
  }

  // Makes `count` files "f<i>.txt" in the source folder `folder`, each with
  // content of its own, some sizes above a page.
  void MakeFiles(const std::string& folder, int count) const {
    fs::create_directories(Source(folder));
    for (int i = 0; i < count; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      WriteFile(Source(folder + "/" + name), std::string(static_cast<size_t>(i % 7) * 1000 + 1,
                                                         static_cast<char>('a' + i % 26)) +
                                                 name);
    }
  }

  // The name of the `k`th entry of the source folder `folder` in the order
  // the folder lists them, which is the order the tool copies them in.
  std::string NthListed(const std::string& folder, size_t k) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Source(folder))) {
      names.push_back(entry.path().filename().string());
    }
    return names.at(k);
  }

  // Makes 60 folders "d<i / 10>/s<i>" of i % 9 files below the source
  // folder and returns the command that stages them into "T".
  std::string MakeSmallFolders() const {
    for (int folder = 0; folder < 60; ++folder) {
      MakeFiles("d" + std::to_string(folder / 10) + "/s" + std::to_string(folder), folder % 9);
    }
    return "RecursiveCopy *.* " + Quoted(Source()) + " T\n";
  }

  // True for the cases whose source changes while the run is held.
  bool ChangesWhileHeld() const {
    return tree() == Tree::kFileAddedAfterForecast || tree() == Tree::kFileRemovedAfterForecast ||
           tree() == Tree::kSubfolderSwappedForAFile;
  }

  // Makes the tree that changes while the run is held: 20 files whose long
  // names draw notices, more than a pipe's worth of output, in the root;
  // folders "s0" to "s5" of three files each after them, "s2/inner" holding
  // a file of its own. Returns the command that stages it.
  std::string MakeChangingTree() const {
    fs::remove_all(Source());
    MakeFiles("", 0);
    for (int i = 0; i < 20; ++i) {
      WriteFile(Source("long" + std::to_string(i) + std::string(200, 'x') + ".txt"),
                std::to_string(i));
    }
    for (int folder = 0; folder < 6; ++folder) MakeFiles("s" + std::to_string(folder), 3);
    WriteFile(Source("s2/inner/deep.txt"), "deep");
    return "RecursiveCopy *.* " + Quoted(Source()) + " T\n";
  }

  // The change of the case, made while the run is held.
  void ChangeSource() const {
    if (tree() == Tree::kFileAddedAfterForecast) {
      WriteFile(Source("s2/added.txt"), "added");
    } else if (tree() == Tree::kFileRemovedAfterForecast) {
      fs::remove(Source("s2/f1.txt"));
    } else if (tree() == Tree::kSubfolderSwappedForAFile) {
      fs::remove_all(Source("s2/inner"));
      WriteFile(Source("s2/inner"), "now a file");
    }
  }

  // Makes the source of the case's tree and returns the command that
  // stages it.
  std::string MakeTree() {
    switch (tree()) {
      case Tree::kOneFilePerFolder:
        for (int folder = 0; folder < 300; ++folder) {
          MakeFiles("day" + std::to_string(folder / 100) + "/item" + std::to_string(folder), 1);
        }
        return "RecursiveCopy *.* " + Quoted(Source()) + " T\n";
      case Tree::kLargeFilesAmongSmall:
        for (const char* folder : {"a", "b/c"}) {
          MakeFiles(folder, 60);
          for (int i = 0; i < 6; ++i) {
            const std::string name = "big" + std::to_string(i) + ".bin";
            WriteFile(Source(std::string(folder) + "/" + name),
                      std::string((size_t{1} << 20) + static_cast<size_t>(i) * 4099,
                                  static_cast<char>('A' + i)) +
                          name);
          }
        }
        return "RecursiveCopy *.* " + Quoted(Source()) + " T\n";
      case Tree::kSparseFilesAmongSmall:
        MakeFiles("a", 40);
        MakeFiles("b", 40);
        for (const SparseFile& file : SparseFiles()) MakeSparseFile(Source("a"), file);
        return "RecursiveCopy *.* " + Quoted(Source()) + " T\n";
      case Tree::kFileAddedAfterForecast:
      case Tree::kFileRemovedAfterForecast:
      case Tree::kSubfolderSwappedForAFile:
        return MakeChangingTree();
      case Tree::kManySmallFolders:
      case Tree::kSetGidFolderMidTree:
      case Tree::kDefaultAclFolderMidTree:
      case Tree::kTakenNameInALaterFolder:
        return MakeSmallFolders();
      case Tree::kUnreadableFolderMidTree: {
        std::string commands = MakeSmallFolders();
        fs::permissions(Source("d3/s31"), fs::perms::none);
        return commands;
      }
      case Tree::kFolderLoopMidTree: {
        std::string commands = MakeSmallFolders();
        fs::create_directory_symlink("../..", Source("d4/s40/up"));
        return commands;
      }
      case Tree::kDestinationInsideSource:
        // The files are made in the staging folder before each run.
        return "RecursiveCopy *.* " + Quoted(Staged("")) + " T\n";
      case Tree::kSourceInsideDestination:
        return "RecursiveCopy *.* " + Quoted(Staged("T/a")) + " T\n";
      case Tree::kOneFolderOfTenThousandFiles:
        MakeFiles("big", 10000);
        return "Copy *.txt " + Quoted(Source("big")) + " T\n";
      case Tree::kTakenNameAtFileK:
        MakeFiles("k", 200);
        return "Copy *.* " + Quoted(Source("k")) + " T\n";
      case Tree::kUnreadableFileInTheMiddle:
        MakeFiles("u", 200);
        fs::permissions(Source("u/" + NthListed("u", 100)), fs::perms::none);
        return "Copy *.* " + Quoted(Source("u")) + " T\n";
      case Tree::kFullDisk:
        MakeFiles("full", 0);
        for (int i = 0; i < 40; ++i) {
          WriteFile(Source("full/part" + std::to_string(i) + ".bin"),
                    std::string(12 << 10, static_cast<char>('a' + i % 26)));
        }
        return "Copy *.* " + Quoted(Source("full")) + " Full\n";
      case Tree::kFifo: {
        MakeFiles("fifo", 60);
        const std::string middle = Source("fifo/" + NthListed("fifo", 30));
        fs::remove(middle);
        EXPECT_EQ(mkfifo(middle.c_str(), 0600), 0);
        return "Copy *.* " + Quoted(Source("fifo")) + " T\n";
      }
    }
    return "";
  }

  // Readies the staging folder for a run of the case.
  void BeforeRun() {
    if (tree() == Tree::kTakenNameAtFileK) {
      WriteFile(Staged("T/" + NthListed("k", 77)), "taken");
    } else if (tree() == Tree::kSetGidFolderMidTree) {
      // A folder that gives its files its own group, which root can choose.
      fs::create_directories(Staged("T/d3/s33"));
      if (geteuid() == 0) {
        ASSERT_EQ(chown(Staged("T/d3/s33").c_str(), 0, 4321), 0);
      }
      ASSERT_EQ(chmod(Staged("T/d3/s33").c_str(), 02775), 0);
    } else if (tree() == Tree::kDefaultAclFolderMidTree) {
      fs::create_directories(Staged("T/d2/s25"));
      ASSERT_EQ(RunProcess({"/usr/bin/setfacl", "-d", "-m", "u::rwx,g::---,o::---,m::rwx",
                            Staged("T/d2/s25")})
                    .exit_status,
                0);
    } else if (tree() == Tree::kTakenNameInALaterFolder) {
      WriteFile(Staged("T/d4/s44/" + NthListed("d4/s44", 3)), "taken");
    } else if (tree() == Tree::kDestinationInsideSource) {
      for (const char* file : {"one.txt", "a/two.txt", "a/b/three.txt", "c/four.txt"}) {
        fs::create_directories(fs::path(Staged(file)).parent_path());
        WriteFile(Staged(file), file);
      }
    } else if (tree() == Tree::kSourceInsideDestination) {
      // The copies of a/a land in a, those of a/a/b in a/b, which is copied
      // after them: one at a time, a/b is listed with the copies in it.
      for (const char* file : {"T/a/top.txt", "T/a/a/middle.txt", "T/a/a/b/inner.txt",
                               "T/a/b/outer.txt", "T/a/c/last.txt"}) {
        fs::create_directories(fs::path(Staged(file)).parent_path());
        WriteFile(Staged(file), file);
      }
    } else if (tree() == Tree::kFullDisk) {
      // A small file system on the profile folder, new for each run.
      if (mounted_) umount2(home().c_str(), MNT_DETACH);
      ASSERT_EQ(mount("burnstage-test", home().c_str(), "tmpfs", 0, "size=256k"), 0)
          << std::strerror(errno);
      mounted_ = true;
    }
  }

  // Stages with `workers` workers after the case's preparation and returns
  // what the run left.
  Outcome StageWith(const std::string& commands, const std::string& workers) {
    fs::remove_all(OutermostStagingFolder());
    BeforeRun();
    const ProcessOptions with_workers = WithWorkers(workers);
    std::vector<std::string> arguments = {BURNSTAGE_EXECUTABLE, CommandFile(commands)};
    if ((tree() == Tree::kUnreadableFileInTheMiddle || tree() == Tree::kUnreadableFolderMidTree) &&
        geteuid() == 0) {
      // Root reads any file: the tool runs without that power.
      arguments.insert(arguments.begin(),
                       {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search"});
    }
    ProcessResult result;
    if (ChangesWhileHeld()) {
      // A new tree, whose change times must have settled for the forecast's
      // listing to be taken where the folder is unchanged.
      MakeChangingTree();
      WaitUntilSettled(Source());
      const bool forecast = workers != "0";
      result = RunHeld(arguments, with_workers, forecast, [this] { ChangeSource(); });
    } else {
      result = RunProcess(arguments, with_workers);
    }
    return OutcomeOf(result);
  }

  // Waits until the change time of every folder of the tree `root` is
  // settled: the tool takes a listing that its forecast read ahead only
  // where the folder's change time lay more than kSettledChangeSeconds in
  // the past when it was read (the coarsest step of file systems' times). A
  // change time cannot be set, so the test waits for the clock to pass it:
  // the tool's rule, not a race.
  static void WaitUntilSettled(const std::string& root) {
    struct stat status = {};
    ASSERT_EQ(stat(root.c_str(), &status), 0) << root;
    int64_t newest = status.st_ctim.tv_sec;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_directory() || entry.is_symlink()) continue;
      ASSERT_EQ(stat(entry.path().c_str(), &status), 0) << entry.path();
      newest = std::max<int64_t>(newest, status.st_ctim.tv_sec);
    }
    const bool settled = WaitUntil(
        [newest] {
          struct timespec now = {};
          return clock_gettime(CLOCK_REALTIME, &now) == 0 &&
                 newest + kSettledChangeSeconds < now.tv_sec;
        },
        std::chrono::seconds(kSettledChangeSeconds + 2));
    ASSERT_TRUE(settled) << "the change times of " << root << " lie in the future";
  }

  // Runs the tool as RunProcess does, with standard output on a pipe that
  // is full from the start, so that the naming thread waits at its first
  // write while the workers and the forecast go on ahead; once it waits,
  // and (when the run has a `forecast`) the forecast has listed the folder
  // "s2" that the change is made in, makes `change` and reads the pipe to
  // its end.
  ProcessResult RunHeld(const std::vector<std::string>& arguments, const ProcessOptions& options,
                        bool forecast, const std::function<void()>& change) const {
    const FolderListings listings(Source("s2"));
    return RunProcessWithOutputHeld(arguments, options, [&](int /*child*/, bool held) {
      EXPECT_TRUE(held) << "the run was not held at its output";
      if (forecast) {
        EXPECT_TRUE(listings.WaitForOne(std::chrono::seconds(10)))
            << "the forecast did not list s2 while the run was held";
      }
      change();
    });
  }

  // Why the case cannot run here, or nothing.
  std::string Refusal() const {
    if (tree() == Tree::kFullDisk && geteuid() != 0) return "mounting needs root";
    if (tree() == Tree::kDefaultAclFolderMidTree) {
      if (!fs::exists("/usr/bin/setfacl")) return "setfacl (Debian acl) is not installed";
      const fs::path probe = temp() / "acl-probe";
      fs::create_directories(probe);
      const ProcessResult acl =
          RunProcess({"/usr/bin/setfacl", "-d", "-m", "u::rwx,g::---,o::---", probe.string()});
      fs::remove(probe);
      if (acl.exit_status != 0) return "the file system refuses ACLs: " + acl.error;
    }
    if ((tree() == Tree::kUnreadableFileInTheMiddle || tree() == Tree::kUnreadableFolderMidTree) &&
        geteuid() == 0 && !fs::exists("/usr/bin/setpriv")) {
      return "root reads every file, and setpriv is not installed to run the tool without that";
    }
    return "";
  }

 private:
  bool mounted_ = false;
};

const TreeCase kTrees[] = {
    {"ManySmallFolders", Tree::kManySmallFolders, false},
    {"OneFolderOfTenThousandFiles", Tree::kOneFolderOfTenThousandFiles, false},
    {"TakenNameAtFileK", Tree::kTakenNameAtFileK, true},
    {"UnreadableFileInTheMiddle", Tree::kUnreadableFileInTheMiddle, true},
    {"FullDisk", Tree::kFullDisk, true},
    {"Fifo", Tree::kFifo, true},
    {"SetGidFolderMidTree", Tree::kSetGidFolderMidTree, false},
    {"DefaultAclFolderMidTree", Tree::kDefaultAclFolderMidTree, false},
    {"TakenNameInALaterFolder", Tree::kTakenNameInALaterFolder, true},
    {"UnreadableFolderMidTree", Tree::kUnreadableFolderMidTree, true},
    {"FolderLoopMidTree", Tree::kFolderLoopMidTree, true},
    {"DestinationInsideSource", Tree::kDestinationInsideSource, false},
    {"SourceInsideDestination", Tree::kSourceInsideDestination, false},
    {"OneFilePerFolder", Tree::kOneFilePerFolder, false},
    {"LargeFilesAmongSmall", Tree::kLargeFilesAmongSmall, false},
    {"SparseFilesAmongSmall", Tree::kSparseFilesAmongSmall, false},
    {"FileAddedAfterForecast", Tree::kFileAddedAfterForecast, false},
    {"FileRemovedAfterForecast", Tree::kFileRemovedAfterForecast, false},
    {"SubfolderSwappedForAFile", Tree::kSubfolderSwappedForAFile, false},
};

TEST_P(ParallelCopyTest, StagesAsOneFileAtATimeDoes) {
  const TreeCase& param = GetParam();
  SCOPED_TRACE(param.name);
  const std::string refusal = Refusal();
  if (!refusal.empty()) GTEST_SKIP() << refusal;
  const std::string commands = MakeTree();
  const Outcome one_at_a_time = StageWith(commands, "0");
  EXPECT_EQ(one_at_a_time.exit_status, fails() ? 1 : 0) << one_at_a_time.error;
  for (const char* workers : {"8", "16"}) {
    SCOPED_TRACE(std::string(workers) + " workers");
    ExpectSameOutcome(one_at_a_time, StageWith(commands, workers));
  }
  // Each case stages something, also the ones that fail part way.
  EXPECT_GT(one_at_a_time.staged.size(), 10u);
  if (tree() == Tree::kSetGidFolderMidTree && geteuid() == 0) {
    // The folder gave its files its group, not the one of the run.
    EXPECT_EQ(TraitsField(one_at_a_time.staged.at("T/d3/s33/f0.txt"), 1), "4321");
  } else if (tree() == Tree::kDefaultAclFolderMidTree) {
    // The folder gave its files an ACL of their own.
    EXPECT_NE(TraitsField(one_at_a_time.staged.at("T/d2/s25/f0.txt"), 2), "");
  } else if (tree() == Tree::kFileAddedAfterForecast) {
    // The change came before the naming thread came to the folder.
    EXPECT_EQ(one_at_a_time.staged.count("T/s2/added.txt"), 1u);
  } else if (tree() == Tree::kFileRemovedAfterForecast) {
    EXPECT_EQ(one_at_a_time.staged.count("T/s2/f1.txt"), 0u);
    EXPECT_EQ(one_at_a_time.staged.count("T/s2/f2.txt"), 1u);
  } else if (tree() == Tree::kSubfolderSwappedForAFile) {
    EXPECT_EQ(one_at_a_time.staged.count("T/s2/inner"), 1u);
    EXPECT_EQ(one_at_a_time.staged.count("T/s2/inner/"), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, ParallelCopyTest, testing::ValuesIn(kTrees),
                         [](const testing::TestParamInfo<TreeCase>& tree_case) {
                           const TreeCase& param = tree_case.param;
                           return std::string(param.name);
                         });

class BoundedCopyTest : public StagingFixture {};

TEST_F(BoundedCopyTest, RunUnderASmallLimitOfOpenFilesStagesEverything) {
  // 500 files in one folder, and in a tree of 50 folders whose later
  // folders are prepared ahead.
  for (const int folders : {1, 50}) {
    SCOPED_TRACE(std::to_string(folders) + " folders");
    const std::string source = temp() / ("many" + std::to_string(folders));
    std::vector<std::string> files;
    for (int i = 0; i < 500; ++i) {
      files.push_back((folders == 1 ? "" : "s" + std::to_string(i % folders) + "/") + "m" +
                      std::to_string(i));
      WriteFile(source + "/" + files.back(), std::to_string(i));
    }
    const std::string commands =
        CommandFile(std::string(folders == 1 ? "Copy" : "RecursiveCopy") + " *.* " +
                    Quoted(source) + " M" + std::to_string(folders) + "\n");
    const ProcessResult result = RunProcess(
        {"/bin/sh", "-c", "ulimit -n 64 && exec \"$0\" \"$1\"", BURNSTAGE_EXECUTABLE, commands},
        options());
    EXPECT_EQ(result.exit_status, 0) << result.error;
    EXPECT_EQ(result.output, std::string(500, '.'));
    for (int i = 0; i < 500; ++i) {
      EXPECT_EQ(
          ReadFile(Staged("M" + std::to_string(folders) + "/" + files[static_cast<size_t>(i)])),
          std::to_string(i));
    }
  }
}

TEST_F(BoundedCopyTest, WriterOnAFifoStaysBlocked) {
  MakeSource({"a.txt"});
  const std::string fifo = Source("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A writer that waits for the FIFO's reader; the copy must not become one.
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int end = open(fifo.c_str(), O_WRONLY);
    _exit(end < 0 ? 2 : 3);
  }
  const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " F\n");
  EXPECT_EQ(result.exit_status, 1);
  int status = 0;
  EXPECT_EQ(waitpid(writer, &status, WNOHANG), 0) << "the copy opened the FIFO";
  // Releases the writer.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  EXPECT_GE(reader, 0) << std::strerror(errno);
  if (reader < 0) kill(writer, SIGKILL);
  waitpid(writer, &status, 0);
  if (reader >= 0) close(reader);
}

}  // namespace
}  // namespace burnstage
