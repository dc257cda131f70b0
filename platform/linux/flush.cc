// The flush at the end of a run over POSIX calls: syncfs and an fsync on each
// file system that received copies, fsync of each folder that received them
// under a temporary name.

#include "platform/linux/flush.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

#include "platform/flush.h"
#include "platform/linux/common.h"

namespace burnstage {

using detail::ErrorCodeFromErrno;
using detail::Fail;
using detail::FolderOf;

namespace {

// What FlushStagedFiles flushes: the file systems that copies of the run
// were named on, each with a folder on it held open, the folders that got
// files under temporary names, whose file systems may keep no journal, and
// the folders the run created.
// Only the thread that names copies uses it.
struct StagedFileSystems {
  std::vector<dev_t> devices;
  std::vector<int> folders;  // open, one on each of `devices`
  std::vector<Text> renamed_into;
  std::vector<Text> created;     // the folders the run created
  bool sync_everything = false;  // a folder that could not be held open
};

StagedFileSystems& Staged() {
  static StagedFileSystems staged;
  return staged;
}

// Flushes the file system of the open folder `folder` with the device's
// cache: syncfs, then fsync of the folder. Without a journal (ext2, an ext4
// made without one) syncfs flushes the device's cache before its last
// writes of the inodes' and folders' blocks, which may then wait in that
// cache; the fsync flushes it again after them. Returns false with errno set
// on failure.
bool FlushFileSystem(int folder) {
  if (syncfs(folder) != 0) return false;
  return fsync(folder) == 0 || errno == EINVAL;
}

// Sets `error` to errno, the first failure of a flush, unless one is set.
void KeepFirstError(bool* flushed, int* error) {
  if (!*flushed) return;
  *flushed = false;
  *error = errno;
}

// Flushes the file system of the folder `folder`, unless `staged` holds
// it already, keeping the first failure in `flushed` and `error`. Returns
// true when the folders on it must be flushed each as well.
bool FlushFileSystemOf(const Text& folder, StagedFileSystems* staged, bool* flushed, int* error) {
  const UniqueFd held(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat status;
  struct statfs file_system;
  if (!held || fstat(held.get(), &status) != 0 || fstatfs(held.get(), &file_system) != 0) {
    sync();
    return true;
  }
  if (std::find(staged->devices.begin(), staged->devices.end(), status.st_dev) ==
      staged->devices.end()) {
    staged->devices.push_back(status.st_dev);
    if (!FlushFileSystem(held.get())) KeepFirstError(flushed, error);
  }
  return !detail::IsKnownLocalFileSystem(file_system);
}

}  // namespace

namespace detail {

void RememberFileSystem(dev_t device, const Text& folder) {
  StagedFileSystems& staged = Staged();
  if (std::find(staged.devices.begin(), staged.devices.end(), device) != staged.devices.end()) {
    return;
  }
  const int held = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (held < 0) {
    staged.sync_everything = true;
    return;
  }
  staged.devices.push_back(device);
  staged.folders.push_back(held);
}

void RememberCreatedFolder(const Text& folder) {
  size_t end = folder.size();
  while (end > 1 && folder[end - 1] == '/') --end;
  Staged().created.push_back(folder.substr(0, end));
}

void RememberRenamedInto(dev_t device, const Text& folder) {
  RememberFileSystem(device, folder);
  std::vector<Text>& renamed_into = Staged().renamed_into;
  if (renamed_into.empty() || renamed_into.back() != folder) renamed_into.push_back(folder);
}

}  // namespace detail

bool FlushStagedFiles() {
  StagedFileSystems& staged = Staged();
  bool flushed = true;
  int error = 0;
  // The folders first, then each file system with the device's cache.
  for (const Text& folder : staged.renamed_into) {
    const UniqueFd held(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held) {
      staged.sync_everything = true;
    } else if (fsync(held.get()) != 0 && errno != EINVAL) {
      KeepFirstError(&flushed, &error);
    }
  }
  if (staged.sync_everything) sync();
  for (const int folder : staged.folders) {
    if (!FlushFileSystem(folder)) KeepFirstError(&flushed, &error);
    close(folder);
  }
  // Then the file systems of the folders the run created, and, where a
  // file system's flush may not write its folders (FUSE, network file
  // systems), the folders that hold them.
  std::vector<Text>& created = staged.created;
  std::sort(created.begin(), created.end());
  created.erase(std::unique(created.begin(), created.end()), created.end());
  std::map<Text, bool> flush_holders;  // by the folder that held a created tree
  for (const Text& folder : created) {
    const Text holder = FolderOf(folder);
    Text root = holder;
    while (std::binary_search(created.begin(), created.end(), root) && FolderOf(root) != root) {
      root = FolderOf(root);
    }
    auto known = flush_holders.find(root);
    if (known == flush_holders.end()) {
      known = flush_holders.emplace(root, FlushFileSystemOf(root, &staged, &flushed, &error)).first;
    }
    if (!known->second) continue;
    const UniqueFd held(open(holder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held) {
      sync();
    } else if (fsync(held.get()) != 0 && errno != EINVAL) {
      KeepFirstError(&flushed, &error);
    }
  }
  staged = StagedFileSystems();
  if (!flushed) return Fail(ErrorCodeFromErrno(error));
  return true;
}

}  // namespace burnstage
