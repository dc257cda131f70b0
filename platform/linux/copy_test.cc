#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/copy.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/search.h"
#include "tests/temp_folder.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

class PosixCopyFixture : public testing::Test {
 protected:
  TempFolder temp_;
};

class CopyFileTest : public PosixCopyFixture {};

TEST_F(CopyFileTest, CopiesContentModeAndModificationTime) {
  // Larger than the copy buffer, and not a multiple of it.
  std::string content(3 * 256 * 1024 + 17, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 1000);
  const fs::path source = temp_.path() / "source.bin";
  WriteFile(source, content);
  ASSERT_EQ(chmod(source.c_str(), 0640), 0);
  const timespec times[2] = {{1000000000, 5}, {1234567890, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

  ASSERT_TRUE(CopyFileA(source.string(), temp_ / "copy.bin")) << GetLastError();
  EXPECT_EQ(ReadFile(temp_.path() / "copy.bin"), content);
  struct stat copied;
  ASSERT_EQ(stat((temp_ / "copy.bin").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mode & 07777, 0640u);
  EXPECT_EQ(copied.st_mtim.tv_sec, 1234567890);
  EXPECT_EQ(copied.st_mtim.tv_nsec, 123456789);
}

TEST_F(CopyFileTest, ReadOnlySourceGivesReadOnlyCopy) {
  WriteFile(temp_.path() / "ro", "read only");
  ASSERT_EQ(chmod((temp_ / "ro").c_str(), 0444), 0);
  ASSERT_TRUE(CopyFileA(temp_ / "ro", temp_ / "copy")) << GetLastError();
  EXPECT_EQ(ReadFile(temp_.path() / "copy"), "read only");
  struct stat copied;
  ASSERT_EQ(stat((temp_ / "copy").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mode & 07777, 0444u);
}

TEST_F(CopyFileTest, NeverOverwrites) {
  WriteFile(temp_.path() / "source", "new");
  WriteFile(temp_.path() / "target", "old");
  fs::create_symlink(temp_.path() / "nowhere", temp_.path() / "dangling-target");
  for (const char* target : {"target", "dangling-target"}) {
    EXPECT_FALSE(CopyFileA(temp_ / "source", temp_ / target));
    EXPECT_EQ(GetLastError(), kErrorFileExists);
  }
  EXPECT_EQ(ReadFile(temp_.path() / "target"), "old");
  EXPECT_FALSE(fs::exists(temp_.path() / "nowhere"));
}

TEST_F(CopyFileTest, FailuresCopyNothing) {
  WriteFile(temp_.path() / "source", "x");
  fs::create_directory(temp_.path() / "folder");
  ASSERT_EQ(mkfifo((temp_ / "fifo").c_str(), 0600), 0);
  fs::create_symlink(temp_.path() / "nowhere", temp_.path() / "dangling");
  const struct {
    const char* source;
    const char* target;
    uint32_t error;
  } cases[] = {
      {"missing", "t1", kErrorFileNotFound},        {"dangling", "t2", kErrorFileNotFound},
      {"source", "missing/t3", kErrorPathNotFound}, {"folder", "t4", kErrorAccessDenied},
      {"fifo", "t5", kErrorAccessDenied},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(CopyFileA(temp_ / c.source, temp_ / c.target)) << c.source;
    EXPECT_EQ(GetLastError(), c.error) << c.source;
  }
  EXPECT_EQ(ListTree(temp_.path()),
            (std::vector<std::string>{"dangling", "fifo", "folder/", "source"}));
}

TEST_F(CopyFileTest, RefusesPathsWithNulBytes) {
  WriteFile(temp_.path() / "source", "x");
  EXPECT_FALSE(CopyFileA(temp_ / "source", (temp_ / "t") + Text("\0x", 2)));
  EXPECT_EQ(GetLastError(), kErrorInvalidName);
  EXPECT_FALSE(fs::exists(temp_.path() / "t"));
}

TEST_F(CopyFileTest, FolderCopyGivesTheErrorsOfCopyFile) {
  WriteFile(temp_.path() / "src/source", "x");
  WriteFile(temp_.path() / "src/before", "b");
  fs::create_directory(temp_.path() / "src/folder");
  ASSERT_EQ(mkfifo((temp_ / "src/fifo").c_str(), 0600), 0);
  fs::create_symlink(temp_.path() / "nowhere", temp_.path() / "src/dangling");
  // A folder copy reaches its first file by the whole path and the later
  // ones relative to the folder: each case both ways, into a folder of its
  // own.
  for (const char* target : {"first", "later", "by-file"}) {
    fs::create_directory(temp_.path() / target);
    fs::create_symlink(temp_.path() / "nowhere", temp_.path() / target / "source");
  }
  const struct {
    Text name;
    uint32_t error;
  } cases[] = {
      {"missing", kErrorFileNotFound},       {"dangling", kErrorFileNotFound},
      {"folder", kErrorAccessDenied},        {"fifo", kErrorAccessDenied},
      {"source", kErrorFileExists},  // taken by a dangling link
      {Text("so\0x", 4), kErrorInvalidName},
  };
  FolderCopy later(temp_ / "src", temp_ / "later");
  ASSERT_TRUE(later.Copy("before"));
  for (const auto& c : cases) {
    FolderCopy first(temp_ / "src", temp_ / "first");
    EXPECT_FALSE(first.Copy(c.name)) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    EXPECT_FALSE(later.Copy(c.name)) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    if (!HoldsNulByte(c.name)) {
      EXPECT_FALSE(CopyFileA(temp_ / ("src/" + c.name), temp_ / ("by-file/" + c.name)));
      EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
  }
  EXPECT_EQ(ListTree(temp_.path() / "first"), std::vector<std::string>{"source"});
  EXPECT_EQ(ListTree(temp_.path() / "later"), (std::vector<std::string>{"before", "source"}));
  EXPECT_FALSE(fs::exists(temp_.path() / "nowhere"));
}

// A folder copy reaches a file whose whole path is too long for the system
// relative to its folder, also when it is the first.
TEST_F(CopyFileTest, FolderCopyReachesFilesPastThePathLimit) {
  Text folder = temp_ / "src";
  while (folder.size() < PATH_MAX - 120) folder += "/" + std::string(100, 'f');
  fs::create_directories(folder);
  const std::string name = std::string(200, 'n');
  const int source = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(source, 0) << std::strerror(errno);
  const int out = openat(source, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0) << std::strerror(errno);
  ASSERT_EQ(write(out, "long", 4), 4);
  close(out);
  fs::create_directory(temp_.path() / "staged");
  {
    FolderCopy copy(folder, temp_ / "staged");
    EXPECT_TRUE(copy.Copy(name)) << GetLastError();
  }
  EXPECT_EQ(ReadFile(temp_.path() / "staged" / name), "long");
  // Removed here: a path past the limit cannot be removed by its path.
  EXPECT_EQ(unlinkat(source, name.c_str(), 0), 0);
  close(source);
}

// A prepared copy is named only while its source name reaches the file it
// was read from, unchanged: for the first file of a folder copy, reached by
// its whole path, as for the later ones, reached relative to the folder.
TEST_F(CopyFileTest, PreparedCopyIsNamedOnlyWhileItsSourceIsUnchanged) {
  const struct {
    const char* change;
    bool can_name;
  } cases[] = {{"none", true}, {"replaced", false}, {"rewritten", false}, {"removed", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const fs::path source = temp_.path() / c.change;
    const fs::path target = temp_.path() / (std::string(c.change) + "-staged");
    fs::create_directories(target);
    const std::vector<std::string> names = {"first", "second", "third"};
    for (const std::string& name : names) WriteFile(source / name, "content of " + name);
    const auto change = [&](const std::string& name) {
      const fs::path path = source / name;
      if (std::string(c.change) == "replaced") {
        WriteFile(source / ".fresh", "content of " + name);
        fs::rename(source / ".fresh", path);
      } else if (std::string(c.change) == "rewritten") {
        WriteFile(path, "other content of " + name);
      } else if (std::string(c.change) == "removed") {
        fs::remove(path);
      }
    };
    // The first copy is asked about while it is the folder copy's only
    // one, as in a folder of one file; the later ones after the folder
    // was opened for them.
    FolderCopy copy(source.string(), target.string());
    std::vector<PreparedCopy> prepared;
    for (size_t i = 0; i < names.size(); ++i) {
      prepared.push_back(copy.Prepare(names[i]));
      ASSERT_FALSE(prepared.back().failed()) << names[i];
      if (i == 0) {
        change(names[0]);
        EXPECT_EQ(copy.CanName(prepared[0]), c.can_name) << names[0];
      }
    }
    for (size_t i = 1; i < names.size(); ++i) {
      change(names[i]);
      EXPECT_EQ(copy.CanName(prepared[i]), c.can_name) << names[i];
    }
    if (c.can_name) {
      for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_TRUE(copy.Name(prepared[i])) << names[i];
        EXPECT_EQ(ReadFile(target / names[i]), "content of " + names[i]);
      }
    }
  }
}

// Sets the process's file creation mask for one test and puts the old one
// back afterwards.
class CreationMask {
 public:
  explicit CreationMask(mode_t mask) : old_(umask(mask)) {}
  CreationMask(const CreationMask&) = delete;
  CreationMask& operator=(const CreationMask&) = delete;
  ~CreationMask() { umask(old_); }

 private:
  const mode_t old_;
};

TEST_F(CopyFileTest, CopiesKeepTheirModeWhateverTheCreationMask) {
  // Modes the mask would cut, also for a copy its owner may not write, and,
  // where the run may read what its owner may not (root), one its owner
  // may not even read.
  std::vector<mode_t> modes = {0666, 0751, 0400, 0477};
  if (geteuid() == 0) modes.push_back(0077);
  for (const mode_t mode : modes) {
    const std::string name = "file" + std::to_string(mode);
    WriteFile(temp_.path() / "src" / name, name);
    ASSERT_EQ(chmod((temp_.path() / "src" / name).c_str(), mode), 0);
  }
  fs::create_directory(temp_.path() / "by-folder");
  fs::create_directory(temp_.path() / "by-file");
  const CreationMask mask(0027);
  {
    FolderCopy copy(temp_ / "src", temp_ / "by-folder");
    for (const mode_t mode : modes) {
      const std::string name = "file" + std::to_string(mode);
      ASSERT_TRUE(copy.Copy(name)) << GetLastError();
      ASSERT_TRUE(CopyFileA(temp_ / ("src/" + name), temp_ / ("by-file/" + name)))
          << GetLastError();
    }
  }
  for (const mode_t mode : modes) {
    const std::string name = "file" + std::to_string(mode);
    for (const char* target : {"by-folder", "by-file"}) {
      struct stat copied;
      ASSERT_EQ(stat((temp_.path() / target / name).c_str(), &copied), 0);
      EXPECT_EQ(copied.st_mode & 07777, mode) << target << "/" << name;
    }
  }
  // The copies gave the process its mask back.
  EXPECT_EQ(umask(0027), 0027u);
  // And CreateDirectoryA, called between passes, still applies it.
  ASSERT_TRUE(CreateDirectoryA(temp_ / "made")) << GetLastError();
  struct stat made;
  ASSERT_EQ(stat((temp_ / "made").c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 07777, 0750u);
}

}  // namespace
}  // namespace burnstage
