// The flush at the end of a run over POSIX calls: syncfs on each file system
// that received copies, fsync of each folder that received them under a
// temporary name.

#include "staging/posix/flush.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "staging/platform.h"
#include "staging/posix/common.h"

namespace burnstage {

using detail::ErrorCodeFromErrno;
using detail::Fail;
using detail::UniqueFd;

namespace {

// What FlushStagedFiles flushes: the file systems that copies of the run
// were named on, each with a folder on it held open, the folders that got
// files under temporary names, whose file systems may keep no journal, and
// the folders that hold the folders the run created.
// Only the thread that names copies uses it.
struct StagedFileSystems {
  std::vector<dev_t> devices;
  std::vector<int> folders;  // open, one on each of `devices`
  std::vector<Text> renamed_into;
  std::vector<Text> created_in;  // the parents of created folders
  bool sync_everything = false;  // a folder that could not be held open
};

StagedFileSystems& Staged() {
  static StagedFileSystems staged;
  return staged;
}

// The folder that holds the folder `path`, which may end with separators.
Text ParentOf(const Text& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  return detail::FolderOf(path.substr(0, end));
}

// Sets `error` to errno, the first failure of a flush, unless one is set.
void KeepFirstError(bool* flushed, int* error) {
  if (!*flushed) return;
  *flushed = false;
  *error = errno;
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
  std::vector<Text>& created_in = Staged().created_in;
  Text parent = ParentOf(folder);
  if (created_in.empty() || created_in.back() != parent) created_in.push_back(std::move(parent));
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
    if (syncfs(folder) != 0) KeepFirstError(&flushed, &error);
    close(folder);
  }
  // Then the folders that hold the created folders, and the file systems
  // of those that received no file: after the file systems, so that they
  // find their changes written already.
  std::sort(staged.created_in.begin(), staged.created_in.end());
  staged.created_in.erase(std::unique(staged.created_in.begin(), staged.created_in.end()),
                          staged.created_in.end());
  bool synced_everything = staged.sync_everything;
  for (const Text& parent : staged.created_in) {
    const UniqueFd held(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status;
    if (!held || fstat(held.get(), &status) != 0) {
      if (!synced_everything) sync();
      synced_everything = true;
      continue;
    }
    if (fsync(held.get()) != 0 && errno != EINVAL) KeepFirstError(&flushed, &error);
    if (std::find(staged.devices.begin(), staged.devices.end(), status.st_dev) ==
        staged.devices.end()) {
      staged.devices.push_back(status.st_dev);
      if (syncfs(held.get()) != 0) KeepFirstError(&flushed, &error);
    }
  }
  staged = StagedFileSystems();
  if (!flushed) return Fail(ErrorCodeFromErrno(error));
  return true;
}

}  // namespace burnstage
