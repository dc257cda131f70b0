// A file system over FUSE that holds one file, "file.bin", which changes
// the moment it is opened, in the way its first argument names:
//
//   changing_fs BEHAVIOUR MOUNTPOINT [FUSE OPTION...]
//
//   steady     stays as it is
//   shrinks    loses its second half (its times stay)
//   grows      gains half its size again (its times stay)
//   rewritten  gets other bytes of the same size and a later modification
//              time
//   touched    keeps its bytes and modification time; its change time is
//              later
//
// So a reader that looks at it and then reads it meets the change between
// the two, every time. Reads go to the file system directly (direct_io),
// and its status is asked anew each time (mount with -o attr_timeout=0).

#define FUSE_USE_VERSION 31

#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <string>

namespace {

const char kFile[] = "/file.bin";
constexpr size_t kSize = 300000;

std::string behaviour;
std::string data;
timespec modified{1000000000, 0};
timespec changed{1000000000, 0};

int GetAttributes(const char* path, struct stat* status, fuse_file_info* /*file*/) {
  *status = {};
  status->st_uid = getuid();
  status->st_gid = getgid();
  status->st_mtim = status->st_atim = status->st_ctim = modified;
  if (std::strcmp(path, "/") == 0) {
    status->st_mode = S_IFDIR | 0755;
    status->st_nlink = 2;
    return 0;
  }
  if (std::strcmp(path, kFile) != 0) return -ENOENT;
  status->st_mode = S_IFREG | 0644;
  status->st_nlink = 1;
  status->st_size = static_cast<off_t>(data.size());
  status->st_blocks = static_cast<blkcnt_t>((data.size() + 511) / 512);
  status->st_ctim = changed;
  return 0;
}

int ReadFolder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t /*offset*/,
               fuse_file_info* /*file*/, fuse_readdir_flags /*flags*/) {
  if (std::strcmp(path, "/") != 0) return -ENOTDIR;
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, kFile + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

int Open(const char* path, fuse_file_info* file) {
  if (std::strcmp(path, kFile) != 0) return -ENOENT;
  file->direct_io = 1;
  if (behaviour == "shrinks") {
    data.resize(kSize / 2);
  } else if (behaviour == "grows") {
    data.resize(kSize + kSize / 2, 'g');
  } else if (behaviour == "rewritten") {
    std::fill(data.begin(), data.end(), 'r');
    modified.tv_sec += 1;
    changed.tv_sec += 1;
  } else if (behaviour == "touched") {
    changed.tv_sec += 1;
  }
  return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* /*file*/) {
  if (std::strcmp(path, kFile) != 0) return -ENOENT;
  const auto start = static_cast<size_t>(offset);
  if (start >= data.size()) return 0;
  const size_t count = std::min(size, data.size() - start);
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(start), count, buffer);
  return static_cast<int>(count);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) return 2;
  behaviour = argv[1];
  for (size_t i = 0; i < kSize; ++i) data += static_cast<char>('a' + i % 26);
  fuse_operations operations{};
  operations.getattr = GetAttributes;
  operations.readdir = ReadFolder;
  operations.open = Open;
  operations.read = Read;
  // The behaviour is not FUSE's argument.
  argv[1] = argv[0];
  return fuse_main(argc - 1, argv + 1, &operations, nullptr);
}
