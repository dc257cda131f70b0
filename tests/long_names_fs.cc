// A small file system in memory, over FUSE, whose names may be as long as
// FUSE lets them be (1,024 bytes) rather than the 255 bytes of every Linux
// disk file system: so the Windows tests under Wine can stage names of up
// to 255 UTF-16 units that take more than 255 bytes in UTF-8. It starts
// with the folder "src" holding such names (LongNames()), each file
// holding its own name; everything else may be made, written and renamed.
//
//   long_names_fs MOUNTPOINT [FUSE OPTION...]
//
// It serves one thread and holds everything in memory until unmounted
// (fusermount3 -u MOUNTPOINT).

#define FUSE_USE_VERSION 31

#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/long_names.h"

namespace {

// A file or folder.
struct Node {
  // Holds the type bits as well as the permissions. IsFolder() reads only this field, so whoever
  // makes or changes a node must keep S_IFDIR or S_IFREG in it.
  mode_t mode = 0;
  std::string data;                                      // a file's content
  // The keys are the only place a name is kept: a node knows neither its own name nor its parent.
  // Each folder owns its entries, so erasing one frees everything beneath it.
  std::map<std::string, std::unique_ptr<Node>> entries;  // a folder's
  timespec modified{};
  timespec accessed{};

  bool IsFolder() const { return S_ISDIR(mode); }
};

// The folder that every lookup starts from, made on the first call and kept until the process
// ends.
Node& Root() {
  static Node root{S_IFDIR | 0755, {}, {}, {}, {}};
  return root;
}

timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// The node at `path`, or null.
Node* Find(const std::string& path) {
  // For "/src/a", the first round takes "src" (start 1, end 4) and the second takes "a" from 5 to
  // the end. "/" alone skips the loop and gives the root. A file met midway has no entries, so the
  // next name is not found and the result is null.
  Node* node = &Root();
  size_t start = 1;
  while (node != nullptr && start < path.size()) {
    const size_t end = path.find('/', start);
    // For the last name `end` is npos; the difference is then still huge, and substr() stops at
    // the end of the path.
    const std::string name = path.substr(start, end - start);
    const auto entry = node->entries.find(name);
    node = entry == node->entries.end() ? nullptr : entry->second.get();
    start = end == std::string::npos ? path.size() : end + 1;
  }
  return node;
}

// The folder that holds `path` and the last name of `path`; a null folder
// when there is none.
std::pair<Node*, std::string> Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "/src/a" splits into "/src" and "a". For "/src" the slash is at 0, so one character is kept to
  // look up "/" rather than an empty path.
  Node* folder = Find(path.substr(0, slash == 0 ? 1 : slash));
  if (folder != nullptr && !folder->IsFolder()) folder = nullptr;
  return {folder, path.substr(slash + 1)};
}

int GetAttributes(const char* path, struct stat* status, fuse_file_info* /*file*/) {
  const Node* node = Find(path);
  if (node == nullptr) return -ENOENT;
  *status = {};
  status->st_mode = node->mode;
  status->st_nlink = node->IsFolder() ? 2 : 1;
  // Every node appears to belong to the user running this process, as nodes store no owner.
  status->st_uid = getuid();
  status->st_gid = getgid();
  // A folder reports 0, its `data` being empty.
  status->st_size = static_cast<off_t>(node->data.size());
  status->st_mtim = node->modified;
  status->st_atim = node->accessed;
  status->st_ctim = node->modified;
  return 0;
}

int ReadFolder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t /*offset*/,
               fuse_file_info* /*file*/, fuse_readdir_flags /*flags*/) {
  const Node* folder = Find(path);
  if (folder == nullptr) return -ENOENT;
  if (!folder->IsFolder()) return -ENOTDIR;
  // Offset 0 in each fill() tells FUSE that the whole listing comes in one call, which is why the
  // offset passed in can be ignored.
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (const auto& entry : folder->entries) {
    fill(buffer, entry.first.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  return 0;
}

// Adds an empty node. `mode` must already carry the type bits, which MakeFolder(), Create() and
// main() put in.
int Make(const char* path, mode_t mode) {
  const auto [folder, name] = Parent(path);
  if (folder == nullptr) return -ENOENT;
  if (folder->entries.count(name) != 0) return -EEXIST;
  auto node = std::make_unique<Node>();
  node->mode = mode;
  node->modified = node->accessed = Now();
  folder->entries.emplace(name, std::move(node));
  folder->modified = Now();
  return 0;
}

int MakeFolder(const char* path, mode_t mode) { return Make(path, S_IFDIR | (mode & 07777)); }

int Create(const char* path, mode_t mode, fuse_file_info* /*file*/) {
  return Make(path, S_IFREG | (mode & 07777));
}

// Stores no handle in `file`: Read() and Write() look the node up again by its path.
int Open(const char* path, fuse_file_info* file) {
  Node* node = Find(path);
  if (node == nullptr) return -ENOENT;
  if (node->IsFolder()) return -EISDIR;
  if ((file->flags & O_TRUNC) != 0) node->data.clear();
  return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* /*file*/) {
  const Node* node = Find(path);
  if (node == nullptr) return -ENOENT;
  const auto start = static_cast<size_t>(offset);
  // Reading at or past the end gives 0 bytes, which means end of file. It also keeps the
  // subtraction below from wrapping: with 10 bytes of data, a read of 4,096 at offset 8 returns 2.
  if (start >= node->data.size()) return 0;
  const size_t count = std::min(size, node->data.size() - start);
  std::copy_n(node->data.begin() + static_cast<std::ptrdiff_t>(start), count, buffer);
  return static_cast<int>(count);
}

int Write(const char* path, const char* buffer, size_t size, off_t offset,
          fuse_file_info* /*file*/) {
  Node* node = Find(path);
  if (node == nullptr) return -ENOENT;
  const auto start = static_cast<size_t>(offset);
  // Writing past the end fills the gap with zero bytes: 2 bytes at offset 5 of a 3-byte file make
  // it 7 long, with bytes 3 and 4 zero.
  if (node->data.size() < start + size) node->data.resize(start + size);
  std::copy_n(buffer, size, node->data.begin() + static_cast<std::ptrdiff_t>(start));
  node->modified = Now();
  return static_cast<int>(size);
}

int Truncate(const char* path, off_t size, fuse_file_info* /*file*/) {
  Node* node = Find(path);
  if (node == nullptr) return -ENOENT;
  // Cuts the content short or extends it with zero bytes.
  node->data.resize(static_cast<size_t>(size));
  node->modified = Now();
  return 0;
}

// Serves both Unlink() and RemoveFolder(); `folder_wanted` says which kind of node the caller may
// remove, and the other kind is refused with the matching error.
int Remove(const char* path, bool folder_wanted) {
  const auto [folder, name] = Parent(path);
  if (folder == nullptr) return -ENOENT;
  const auto entry = folder->entries.find(name);
  if (entry == folder->entries.end()) return -ENOENT;
  if (entry->second->IsFolder() != folder_wanted) return folder_wanted ? -ENOTDIR : -EISDIR;
  if (folder_wanted && !entry->second->entries.empty()) return -ENOTEMPTY;
  folder->entries.erase(entry);
  return 0;
}

int Unlink(const char* path) { return Remove(path, false); }
int RemoveFolder(const char* path) { return Remove(path, true); }

// Moves the node itself, so a folder takes its whole subtree along without any copying. The checks
// all come before the first change, so a refused rename leaves the tree as it was.
int Rename(const char* from, const char* to, unsigned int flags) {
  const auto [from_folder, from_name] = Parent(from);
  const auto [to_folder, to_name] = Parent(to);
  if (from_folder == nullptr || to_folder == nullptr) return -ENOENT;
  const auto entry = from_folder->entries.find(from_name);
  if (entry == from_folder->entries.end()) return -ENOENT;
  const auto taken = to_folder->entries.find(to_name);
  if (taken != to_folder->entries.end()) {
    if ((flags & RENAME_NOREPLACE) != 0) return -EEXIST;
    if (taken->second->IsFolder() && !taken->second->entries.empty()) return -ENOTEMPTY;
  }
  // Ownership is taken out first, as erasing the entry would otherwise destroy the node.
  std::unique_ptr<Node> node = std::move(entry->second);
  from_folder->entries.erase(entry);
  // Replaces and frees whatever node held the target name.
  to_folder->entries[to_name] = std::move(node);
  return 0;
}

int ChangeMode(const char* path, mode_t mode, fuse_file_info* /*file*/) {
  Node* node = Find(path);
  if (node == nullptr) return -ENOENT;
  // The type bits stay, so a change of mode cannot turn a file into a folder.
  node->mode = (node->mode & S_IFMT) | (mode & 07777);
  return 0;
}

// Reports success for an existing path but keeps nothing, so GetAttributes() goes on giving the
// process's own user and group.
int ChangeOwner(const char* path, uid_t /*user*/, gid_t /*group*/, fuse_file_info* /*file*/) {
  return Find(path) == nullptr ? -ENOENT : 0;
}

int SetTimes(const char* path, const timespec times[2], fuse_file_info* /*file*/) {
  Node* node = Find(path);
  if (node == nullptr) return -ENOENT;
  const timespec now = Now();
  // `tv_nsec` may hold a marker instead of a time: UTIME_NOW takes the current time, UTIME_OMIT
  // leaves the kept one alone.
  const auto pick = [&](const timespec& given, timespec* kept) {
    if (given.tv_nsec == UTIME_NOW) {
      *kept = now;
    } else if (given.tv_nsec != UTIME_OMIT) {
      *kept = given;
    }
  };
  pick(times[0], &node->accessed);
  pick(times[1], &node->modified);
  return 0;
}

int Synchronize(const char* /*path*/, int /*data_only*/, fuse_file_info* /*file*/) { return 0; }

}  // namespace

int main(int argc, char* argv[]) {
  // The folder must come before its files, since Make() adds nothing when the parent is not there
  // and Find() below would then return null.
  Make("/src", S_IFDIR | 0755);
  for (const std::string& name : burnstage::LongNames()) {
    const std::string path = "/src/" + name;
    Make(path.c_str(), S_IFREG | 0644);
    Find(path)->data = name;
  }
  fuse_operations operations{};
  operations.getattr = GetAttributes;
  operations.readdir = ReadFolder;
  operations.mkdir = MakeFolder;
  operations.create = Create;
  operations.open = Open;
  operations.read = Read;
  operations.write = Write;
  operations.truncate = Truncate;
  operations.unlink = Unlink;
  operations.rmdir = RemoveFolder;
  operations.rename = Rename;
  operations.chmod = ChangeMode;
  operations.chown = ChangeOwner;
  operations.utimens = SetTimes;
  operations.fsync = Synchronize;
  // Takes the mount point and options from the command line and serves requests until unmounted.
  return fuse_main(argc, argv, &operations, nullptr);
}
