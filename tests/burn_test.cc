// Burns onto libburn's "stdio:" pseudo-drives, a regular file and a loop
// block device, as no real drive exists here: the target read back by
// xorriso holds the staging folder and the image --image writes of it; a
// drive that is in use, holds an image, is too small, fills up or is
// signalled mid-burn says so and keeps what it held.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/process.h"
#include "tests/staging_fixture.h"
#include "tests/temp_folder.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

const char kXorriso[] = "/usr/bin/xorriso";

// Bytes that do not repeat within a sector and that no file system
// compresses or leaves as a hole.
std::string Noise(size_t size, unsigned seed) {
  std::string data(size, '\0');
  unsigned long long state = seed * 2654435761ULL + 1;
  for (char& byte : data) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    byte = static_cast<char>(state >> 56);
  }
  return data;
}

std::string Head(const std::string& path, size_t size) {
  std::ifstream in(path, std::ios::binary);
  std::string data(size, '\0');
  in.read(data.data(), static_cast<std::streamsize>(size));
  data.resize(static_cast<size_t>(in.gcount()));
  return data;
}

// `image` with what two runs write apart blanked: the times of writing in
// its volume descriptors (sectors 16 on, up to the terminator), and the
// checksums over them: libisofs' checksum tags and the array of checksums
// before the session's tag, which starts with the session's.
std::string WithoutWritingTimes(std::string image) {
  for (size_t sector = 16; (sector + 1) * 2048 <= image.size(); ++sector) {
    const size_t at = sector * 2048;
    if (image.compare(at + 1, 5, "CD001") != 0) break;
    if (static_cast<unsigned char>(image[at]) == 255) break;
    image.replace(at + 813, 68, 68, '\0');
  }
  static const std::string kSessionTag = "libisofs_checksum_tag_v1 pos=";
  for (size_t at = 0; at + 2048 <= image.size(); at += 2048) {
    if (image.compare(at, 9, "libisofs_") != 0) continue;
    size_t from = at;
    if (image.compare(at, kSessionTag.size(), kSessionTag) == 0) {
      const size_t range = image.find("range_size=", at);
      if (range != std::string::npos && range < at + 2048) {
        from = std::min(at, std::stoul(image.substr(range + 11, 12)) * 2048);
      }
      // The sector before it, the files' checksum array, opens with
      // checksums of the session, which hold its writing times too (the
      // trees here hold few files: one sector).
      if (from >= 2048) from = std::min(from, at - 2048);
    }
    image.replace(from, at + 2048 - from, at + 2048 - from, '\0');
  }
  return image;
}

class BurnTest : public StagingFixture {
 protected:
  void SetUp() override {
    if (!BURNSTAGE_BURNING) GTEST_SKIP() << "this build burns no discs";
    if (!fs::exists(kXorriso)) GTEST_SKIP() << "xorriso is not installed";
  }

  std::string Target() const { return temp() / "disc.iso"; }

  ProcessResult Tool(std::vector<std::string> arguments,
                     std::optional<ProcessOptions> given = std::nullopt) const {
    arguments.insert(arguments.begin(), BURNSTAGE_EXECUTABLE);
    return RunProcess(arguments, given ? *given : options());
  }

  // Stages a few files, one with a name that Joliet changes, and one of
  // `big_bytes` of noise.
  void StageFiles(size_t big_bytes) const {
    fs::create_directories(Staged("Sub/Deeper"));
    WriteFile(Staged("a.txt"), "content of a.txt");
    WriteFile(Staged("a:b.txt"), "a name Joliet does not take");
    WriteFile(Staged("Sub/big.bin"), Noise(big_bytes, 7));
    fs::permissions(Staged("Sub/big.bin"), static_cast<fs::perms>(0640));
    fs::last_write_time(Staged("a.txt"),
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 40));
    // The folders too, which each listing of them would otherwise touch.
    for (const std::string& entry : {Staged("a.txt"), Staged("a:b.txt"), Staged("Sub/big.bin"),
                                     Staged("Sub/Deeper"), Staged("Sub"), StagingRoot()}) {
      KeepAccessTime(entry);
    }
  }

  // Sets the access time of `entry` after its last change, so that reading
  // it (the burn, a cancelled one) leaves it, and every image records the
  // same, whatever second it is made in.
  static void KeepAccessTime(const std::string& entry) {
    struct timespec times[2] = {{time(nullptr) + 3600, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, entry.c_str(), times, 0), 0) << entry;
  }

  // Holds the image on the target `path` (a file or a device) against the
  // staging folder: the tree, the bytes, modes and times xorriso extracts.
  void CheckReadBack(const std::string& path) const {
    const std::string out = temp() / "extracted";
    fs::remove_all(out);
    const ProcessResult extracted =
        RunProcess({kXorriso, "-osirrox", "on", "-indev", "stdio:" + path, "-extract", "/", out});
    ASSERT_EQ(extracted.exit_status, 0) << extracted.error;
    EXPECT_EQ(ListTree(out), StagedTree());
    for (std::string entry : StagedTree()) {
      if (entry.back() == '/') entry.pop_back();
      struct stat want;
      struct stat got;
      ASSERT_EQ(lstat(Staged(entry).c_str(), &want), 0) << entry;
      ASSERT_EQ(lstat((out + "/" + entry).c_str(), &got), 0) << entry;
      EXPECT_EQ(got.st_mode, want.st_mode) << entry;
      EXPECT_EQ(got.st_mtime, want.st_mtime) << entry;
      if (S_ISREG(want.st_mode)) {
        EXPECT_TRUE(SameContent(out + "/" + entry, Staged(entry))) << entry;
      }
    }
  }

  // Burns the staging folder onto `drive` (whose image lands in `path`)
  // and holds the target against the staging folder and against the image
  // --image --verify writes (both record checksums), byte for byte but for
  // the times of writing, and the output against that of --image.
  void BurnAndCheck(const std::string& drive, const std::string& path,
                    const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> arguments = {"--burn", drive};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ProcessResult burnt = Tool(arguments);
    ASSERT_EQ(burnt.exit_status, 0) << burnt.error;
    EXPECT_EQ(burnt.error, "");
    const std::string image = temp() / "image.iso";
    fs::remove(image);
    const ProcessResult made = Tool({"--image", image, "--verify"});
    ASSERT_EQ(made.exit_status, 0) << made.error;
    const uintmax_t size = fs::file_size(image);
    const std::string sectors = std::to_string(size / 2048);
    // The account before the size line, then the disc's size line.
    const size_t made_line = made.output.rfind("Image " + image + ": ");
    const size_t burnt_line =
        burnt.output.rfind("Disc " + drive + ": " + sectors + " sectors of the ");
    ASSERT_NE(burnt_line, std::string::npos) << burnt.output;
    EXPECT_EQ(burnt.output.substr(0, burnt_line), made.output.substr(0, made_line));
    EXPECT_NE(made.output.find("the disc names the following file a_b.txt: a:b.txt"),
              std::string::npos)
        << made.output;
    const std::string burnt_image = WithoutWritingTimes(Head(path, size));
    const std::string written_image = WithoutWritingTimes(ReadFile(image));
    EXPECT_EQ(burnt_image.size(), written_image.size());
    const auto differ = std::mismatch(burnt_image.begin(), burnt_image.end(), written_image.begin(),
                                      written_image.end());
    EXPECT_TRUE(differ.first == burnt_image.end())
        << "the burnt image differs from byte " << (differ.first - burnt_image.begin()) << " on";
    CheckReadBack(path);
  }
};

TEST_F(BurnTest, RegularFileHoldsTheStagingFolderAndTheImage) {
  StageFiles(3 << 20);
  BurnAndCheck("stdio:" + Target(), Target());
}

// The command file runs between the checks of the drive and the burn: a
// drive refused stages nothing; one taken burns what the run staged.
TEST_F(BurnTest, CommandFileStagesOnlyForADriveThatCanBurn) {
  MakeSource({"one.txt", "two.txt"});
  const std::string commands = CommandFile("Copy *.* " + Quoted(Source()) + " Here\n");
  StageFiles(1000);
  ASSERT_EQ(Tool({"--burn", "stdio:" + Target()}).exit_status, 0);
  const std::string held = ReadFile(Target());
  const ProcessResult refused = Tool({commands, "--burn", "stdio:" + Target()});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.error, "Something threw: Disc is not blank: stdio:" + Target() + "\n");
  EXPECT_FALSE(fs::exists(Staged("Here"))) << "staged for a drive that was refused";
  EXPECT_EQ(ReadFile(Target()), held);
  const ProcessResult burnt = Tool({commands, "--burn", "stdio:" + Target(), "--overwrite"});
  EXPECT_EQ(burnt.exit_status, 0) << burnt.error;
  EXPECT_EQ(burnt.output.rfind("..", 0), 0u) << burnt.output;  // the dots of the staging
  CheckReadBack(Target());
}

// An image on the target is never written over unless asked; a target
// that holds anything else is no disc yet.
TEST_F(BurnTest, TargetHoldingAnImageIsRefusedUntouchedAndOverwrittenWhenAsked) {
  StageFiles(100000);
  const std::string image = temp() / "old.iso";
  ASSERT_EQ(Tool({"--image", image}).exit_status, 0);
  fs::copy_file(image, Target());
  WriteFile(Staged("new.txt"), "staged after the first image");
  KeepAccessTime(Staged("new.txt"));
  const ProcessResult refused = Tool({"--burn", "stdio:" + Target()});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.output, "");
  EXPECT_EQ(refused.error, "Something threw: Disc is not blank: stdio:" + Target() + "\n");
  EXPECT_TRUE(SameContent(Target(), image));
  BurnAndCheck("stdio:" + Target(), Target(), {"--overwrite"});
}

TEST_F(BurnTest, DummyWritesNothing) {
  StageFiles(200000);
  const std::string held = Noise(64 << 10, 3);
  WriteFile(Target(), held);
  const std::string missing = temp() / "missing.iso";
  for (const std::string& path : {Target(), missing}) {
    SCOPED_TRACE(path);
    const ProcessResult dummy = Tool({"--burn", "stdio:" + path, "--dummy"});
    EXPECT_EQ(dummy.exit_status, 0) << dummy.error;
    EXPECT_NE(dummy.output.find("the disc names the following file a_b.txt: a:b.txt"),
              std::string::npos)
        << dummy.output;
    EXPECT_NE(dummy.output.find("Disc stdio:" + path + ": "), std::string::npos) << dummy.output;
  }
  EXPECT_EQ(ReadFile(Target()), held);
  EXPECT_FALSE(fs::exists(missing));
}

// A burn held slow by libburn's speed of a "stdio:" drive: a second run
// meanwhile finds the drive in use; the signal cancels the burn, and the
// drive is free for the next run at once.
TEST_F(BurnTest, DriveInUseAndSignalMidBurn) {
  StageFiles(4 << 20);
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    fs::remove(Target());
    ProcessResult second;
    ProcessOptions killing = options();
    killing.signal = signal_number;
    killing.signal_when = [&] {
      std::error_code error;
      if (fs::file_size(Target(), error) == 0 || error) return false;  // not yet writing
      second = Tool({"--burn", "stdio:" + Target(), "--overwrite"});
      return true;
    };
    const ProcessResult first = Tool({"--burn", "stdio:" + Target(), "--speed", "1"}, killing);
    EXPECT_EQ(second.exit_status, 1);
    EXPECT_EQ(second.error, "Something threw: Drive is in use: stdio:" + Target() + "\n");
    EXPECT_EQ(first.exit_status, 1) << first.error;
    EXPECT_NE(first.error.find("Something threw: Burn cancelled: the disc in stdio:" + Target() +
                               " may be unusable\n"),
              std::string::npos)
        << first.error;
    EXPECT_LT(fs::file_size(Target()), 4u << 20) << "the burn was not cut short";
  }
  BurnAndCheck("stdio:" + Target(), Target(), {"--overwrite"});
}

TEST_F(BurnTest, OptionsThatTheBurnRefuses) {
  const struct {
    std::vector<std::string> arguments;
  } cases[] = {
      {{"--burn", "stdio:x", "--disc", "dvd"}},
      {{"--burn", "stdio:x", "--image", "y"}},
      {{"--burn", "stdio:x", "--print-size"}},
      {{"--burn", "stdio:x", "--speed", "0"}},
      {{"--burn", "stdio:x", "--speed", "fast"}},
      {{"--dummy", "c"}},
      {{"--overwrite", "c"}},
      {{"--eject", "c"}},
      {{"--speed", "4", "c"}},
      {{"--verify", "c"}},
      {{"--print-size", "--verify"}},
      {{"--burn", "stdio:x", "--dummy", "--verify"}},
      {{"--check-disc", "stdio:x", "c"}},
      {{"--check-disc", "stdio:x", "--burn", "stdio:x"}},
      {{"--drives", "c"}},
      {{"--drives", "--check-disc", "stdio:x"}},
  };
  for (const auto& c : cases) {
    const ProcessResult result = Tool(c.arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.error.rfind("USAGE: ", 0), 0u) << result.error;
  }
  EXPECT_FALSE(fs::exists(temp() / "x"));
}

// The first sector of the data of the file `path` of the image `image`, as
// xorriso reports it; -1 when it does not.
long long DataSectorOf(const std::string& image, const std::string& path) {
  const ProcessResult report =
      RunProcess({kXorriso, "-indev", "stdio:" + image, "-find", path, "-exec", "report_lba"});
  std::istringstream lines(report.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("File data lba:", 0) != 0) continue;
    std::istringstream fields(line.substr(line.find(':') + 1));
    long long extent = 0;
    long long start = 0;
    char comma = 0;
    if (fields >> extent >> comma >> start) return start;
  }
  return -1;
}

// Flips the byte at `offset` of the file `path`.
void FlipByte(const std::string& path, long long offset) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(offset);
  const char byte = static_cast<char>(file.get() ^ 0x55);
  file.seekp(offset);
  file.put(byte);
  ASSERT_TRUE(file.good()) << path;
}

// A burn records the checksums of its session and of each file, and
// --verify and --check-disc hold the disc to them: a flipped byte of a
// file's data names that file; one of the directory tree fails the check.
TEST_F(BurnTest, VerifyAndCheckDiscNameWhatTheDiscDoesNotHold) {
  StageFiles(1 << 20);
  const std::string drive = "stdio:" + Target();
  const ProcessResult burnt = Tool({"--burn", drive, "--verify"});
  ASSERT_EQ(burnt.exit_status, 0) << burnt.error;
  EXPECT_EQ(burnt.output.substr(burnt.output.rfind('\n', burnt.output.size() - 2) + 1),
            "Disc " + drive + " holds what was written\n");
  const ProcessResult checked = Tool({"--check-disc", drive});
  EXPECT_EQ(checked.exit_status, 0) << checked.error;
  EXPECT_EQ(checked.output, "Disc " + drive + " holds what was written\n");
  const std::string whole = ReadFile(Target());

  const long long big = DataSectorOf(Target(), "/Sub/big.bin");
  ASSERT_GT(big, 0);
  const long long small = DataSectorOf(Target(), "/a.txt");
  ASSERT_GT(small, 0);
  const std::string staged_big = Staged("Sub/big.bin");
  const std::string staged_small = Staged("a.txt");
  const struct {
    const char* what;
    std::vector<long long> offsets;
    std::string error;  // the start of the report
  } cases[] = {
      {"a byte of a file",
       {big * 2048 + 5000},
       "Something threw: Disc does not hold what was written: " + staged_big + "\n"},
      {"a byte of two files",
       {big * 2048 + 100, small * 2048 + 3},
       "Something threw: Disc does not hold what was written: " + staged_big +
           "\nDisc does not hold what was written: " + staged_small + "\n"},
      {"a byte of the primary volume descriptor",
       {16 * 2048 + 40},
       "Something threw: Disc does not hold what was written: " + drive + "\n"},
      {"a byte of the root folder's records",
       {20 * 2048 + 40},
       "Something threw: Disc could not be read back: " + drive + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Target(), whole);
    for (const long long offset : c.offsets) FlipByte(Target(), offset);
    const ProcessResult damaged = Tool({"--check-disc", drive});
    EXPECT_EQ(damaged.exit_status, 1);
    EXPECT_EQ(damaged.output, "");
    EXPECT_EQ(damaged.error, c.error);
  }

  // An image made without --verify holds no checksums; one made with it
  // is verified as it is written.
  fs::remove(Target());
  ASSERT_EQ(Tool({"--image", Target()}).exit_status, 0);
  const ProcessResult none = Tool({"--check-disc", drive});
  EXPECT_EQ(none.exit_status, 1);
  EXPECT_EQ(none.error, "Something threw: Disc holds no checksums: " + drive + "\n");
  fs::remove(Target());
  const ProcessResult verified = Tool({"--image", Target(), "--verify"});
  EXPECT_EQ(verified.exit_status, 0) << verified.error;
  EXPECT_NE(verified.output.find("\nImage " + Target() + " holds what was written\n"),
            std::string::npos)
      << verified.output;
}

// A burn held slow by libburn's speed of a "stdio:" drive shows the
// progress line of the image while standard error is a terminal, and
// erases it.
TEST_F(BurnTest, ProgressLineWhileTheDriveWrites) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "script (util-linux) is not installed";
  StageFiles(1 << 20);
  const std::string out = temp() / "out.txt";
  const std::string command = "exec " + std::string(BURNSTAGE_EXECUTABLE) +
                              " --burn 'stdio:" + Target() + "' --speed 1 > '" + out + "'";
  const ProcessResult result =
      RunProcess({"/usr/bin/script", "-qec", command, "/dev/null"}, options());
  ASSERT_EQ(result.exit_status, 0) << result.output;
  const std::string& shown = result.output;  // what the terminal got: standard error
  ASSERT_GE(shown.size(), 3u) << "no progress line";
  EXPECT_EQ(shown.front(), '\r');
  EXPECT_NE(shown.find(" MiB/s  0:"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" left "), std::string::npos) << shown;
  const size_t last = shown.rfind('\r', shown.size() - 2);
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(shown.substr(last + 1, shown.size() - last - 2),
            std::string(shown.size() - last - 2, ' '));
  EXPECT_EQ(shown.back(), '\r');
  EXPECT_NE(ReadFile(out).find("Disc stdio:" + Target() + ": "), std::string::npos)
      << ReadFile(out);
}

// The drives libburn finds, each on a line of its own; none here but the
// pseudo-drives, which it does not list.
TEST_F(BurnTest, DrivesAreListedOrNoneFound) {
  const ProcessResult listed = Tool({"--drives"});
  EXPECT_EQ(listed.exit_status, 0) << listed.error;
  EXPECT_EQ(listed.error, "");
  ASSERT_FALSE(listed.output.empty());
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    if (line == "No drives found") {
      EXPECT_EQ(listed.output, "No drives found\n");
      continue;
    }
    EXPECT_EQ(line.rfind("/dev/", 0), 0u) << line;
    EXPECT_NE(line.find(" free sectors"), std::string::npos) << line;
  }
}

// Loop devices and small file systems, which need root.
class MountedBurnTest : public BurnTest {
 protected:
  void TearDown() override {
    for (const std::string& device : loops_) RunProcess({"/usr/sbin/losetup", "-d", device});
    if (mounted_) umount2(Mounted().c_str(), MNT_DETACH);
  }

  std::string Mounted() const { return temp() / "mnt"; }

  // A new loop device over a file of `bytes` of noise; "" when there is
  // none, with `why` set.
  std::string LoopDevice(size_t bytes, std::string* why) {
    if (geteuid() != 0) {
      *why = "loop devices need root";
      return "";
    }
    const std::string backing = temp() / ("loop" + std::to_string(loops_.size()) + ".img");
    WriteFile(backing, Noise(bytes, 11));
    const ProcessResult made = RunProcess({"/usr/sbin/losetup", "-f", "--show", backing});
    if (made.exit_status != 0) {
      *why = "no loop device here: " + made.error;
      return "";
    }
    std::string device = made.output.substr(0, made.output.find('\n'));
    loops_.push_back(device);
    return device;
  }

  // Mounts a tmpfs of `megabytes` on Mounted(); returns why not, or "".
  std::string MountTmpfs(int megabytes) {
    if (geteuid() != 0) return "mounting needs root";
    fs::create_directories(Mounted());
    const std::string size = "size=" + std::to_string(megabytes) + "m";
    if (mount("tmpfs", Mounted().c_str(), "tmpfs", 0, size.c_str()) != 0) {
      return "cannot mount a tmpfs here";
    }
    mounted_ = true;
    return "";
  }

 private:
  std::vector<std::string> loops_;
  bool mounted_ = false;
};

TEST_F(MountedBurnTest, LoopDeviceTakesTheImageOrRefusesItUntouched) {
  StageFiles(3 << 20);
  std::string why;
  const std::string small = LoopDevice(1 << 20, &why);
  if (small.empty()) GTEST_SKIP() << why;
  const std::string held = ReadFile(small);
  const ProcessResult refused = Tool({"--burn", "stdio:" + small});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.output, "");
  EXPECT_NE(refused.error.find("Something threw: Image does not fit on the disc: "),
            std::string::npos);
  EXPECT_NE(refused.error.find(" sectors, the disc holds 512\n"), std::string::npos)
      << refused.error;
  EXPECT_EQ(ReadFile(small), held);

  const std::string large = LoopDevice(8 << 20, &why);
  ASSERT_FALSE(large.empty()) << why;
  BurnAndCheck("stdio:" + large, large);
}

// What the drive could not write ends the run with libburn's reason: the
// file system under the target fills up mid-burn.
TEST_F(MountedBurnTest, FullFileSystemUnderTheTarget) {
  const std::string why = MountTmpfs(8);
  if (!why.empty()) GTEST_SKIP() << why;
  StageFiles(4 << 20);
  const std::string target = Mounted() + "/disc.iso";
  ProcessResult burnt;
  std::thread burn([&] { burnt = Tool({"--burn", "stdio:" + target, "--speed", "1"}); });
  const bool writing = WaitUntil([&] {
    std::error_code error;
    return fs::file_size(target, error) > 0 && !error;
  });
  // Fills what is left of the file system while the burn goes on.
  {
    std::ofstream filler(Mounted() + "/filler", std::ios::binary);
    const std::string block = Noise(64 << 10, 5);
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  burn.join();
  ASSERT_TRUE(writing);
  EXPECT_EQ(burnt.exit_status, 1);
  EXPECT_EQ(
      burnt.error.rfind("Something threw: Disc could not be written: stdio:" + target + ": ", 0),
      0u)
      << burnt.error;
}

// A user who may not open the device is told which group may.
TEST_F(MountedBurnTest, UnreadableDeviceNamesItsGroup) {
  if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  std::string why;
  const std::string device = LoopDevice(1 << 20, &why);
  if (device.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(chown(device.c_str(), 0, 6), 0);  // the group "disk" of Debian
  ASSERT_EQ(chmod(device.c_str(), 0660), 0);
  fs::permissions(temp().path(), fs::perms::all);
  const ProcessResult result =
      RunProcess({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                  BURNSTAGE_EXECUTABLE, "--burn", "stdio:" + device},
                 options());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.error, "Something threw: Drive cannot be opened: stdio:" + device +
                              ": Permission denied; the group disk may open it\n");
}

}  // namespace
}  // namespace burnstage
