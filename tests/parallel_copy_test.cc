// Copies prepared by worker threads ahead of their naming give the results
// of copying one file at a time: each tree is staged both ways (the
// environment variable BURNSTAGE_COPY_WORKERS=0 is the one-at-a-time way)
// and the two runs must agree byte for byte, on standard output and error
// and on the staged tree.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/staging_fixture.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

// What a run left: its status, its output and every staged entry with the
// content of each file.
struct Outcome {
  int exit_status = -1;
  std::string output;
  std::string error;
  std::map<std::string, std::string> staged;
};

// The trees staged both ways.
enum class Tree {
  kManySmallFolders,
  kOneFolderOfTenThousandFiles,
  kTakenNameAtFileK,
  kUnreadableFileInTheMiddle,
  kFullDisk,
  kFifo,
};

struct TreeCase {
  const char* name;
  Tree tree;
  bool fails;  // the run ends with a copy error part way
};

class ParallelCopyTest : public StagingFixture, public testing::WithParamInterface<TreeCase> {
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

  // Makes the source of the case's tree and returns the command that
  // stages it.
  std::string MakeTree() {
    switch (tree()) {
      case Tree::kManySmallFolders:
        for (int folder = 0; folder < 60; ++folder) {
          MakeFiles("d" + std::to_string(folder / 10) + "/s" + std::to_string(folder), folder % 9);
        }
        return "RecursiveCopy *.* " + Quoted(Source()) + " T\n";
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
    ProcessOptions with_workers = options();
    with_workers.environment.emplace_back("BURNSTAGE_COPY_WORKERS", workers);
    std::vector<std::string> arguments = {BURNSTAGE_EXECUTABLE, CommandFile(commands)};
    if (tree() == Tree::kUnreadableFileInTheMiddle && geteuid() == 0) {
      // Root reads any file: the tool runs without that power.
      arguments.insert(arguments.begin(),
                       {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search"});
    }
    const ProcessResult result = RunProcess(arguments, with_workers);
    Outcome outcome;
    outcome.exit_status = result.exit_status;
    outcome.output = result.output;
    outcome.error = result.error;
    if (fs::exists(StagingRoot())) {
      for (const std::string& entry : StagedTree()) {
        outcome.staged[entry] = entry.back() == '/' ? "" : ReadFile(Staged(entry));
      }
    }
    return outcome;
  }

  // Why the case cannot run here, or nothing.
  std::string Refusal() const {
    if (tree() == Tree::kFullDisk && geteuid() != 0) return "mounting needs root";
    if (tree() == Tree::kUnreadableFileInTheMiddle && geteuid() == 0 &&
        !fs::exists("/usr/bin/setpriv")) {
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
    const Outcome parallel = StageWith(commands, workers);
    EXPECT_EQ(parallel.exit_status, one_at_a_time.exit_status);
    EXPECT_EQ(parallel.output, one_at_a_time.output);
    EXPECT_EQ(parallel.error, one_at_a_time.error);
    EXPECT_EQ(parallel.staged.size(), one_at_a_time.staged.size());
    EXPECT_TRUE(parallel.staged == one_at_a_time.staged);
  }
  // Each case stages something, also the ones that fail part way.
  EXPECT_GT(one_at_a_time.staged.size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(Trees, ParallelCopyTest, testing::ValuesIn(kTrees),
                         [](const testing::TestParamInfo<TreeCase>& tree_case) {
                           const TreeCase& param = tree_case.param;
                           return std::string(param.name);
                         });

class BoundedCopyTest : public StagingFixture {};

TEST_F(BoundedCopyTest, RunUnderASmallLimitOfOpenFilesStagesEverything) {
  const std::string source = temp() / "many";
  for (int i = 0; i < 500; ++i) WriteFile(source + "/m" + std::to_string(i), std::to_string(i));
  const std::string commands = CommandFile("Copy *.* " + Quoted(source) + " M\n");
  const ProcessResult result = RunProcess(
      {"/bin/sh", "-c", "ulimit -n 64 && exec \"$0\" \"$1\"", BURNSTAGE_EXECUTABLE, commands},
      options());
  EXPECT_EQ(result.exit_status, 0) << result.error;
  EXPECT_EQ(result.output, std::string(500, '.'));
  for (int i = 0; i < 500; ++i) {
    EXPECT_EQ(ReadFile(Staged("M/m" + std::to_string(i))), std::to_string(i));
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
