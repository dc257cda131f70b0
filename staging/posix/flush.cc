// The flush at the end of a run over POSIX calls: syncfs on each file system
// that received copies, fsync of each folder that received them under a
// temporary name.

#include "staging/posix/flush.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "staging/platform.h"
#include "staging/posix/common.h"

namespace burnstage {

using detail::ErrorCodeFromErrno;
using detail::Fail;
using detail::UniqueFd;

namespace {

// What FlushStagedFiles flushes: the file systems that copies of the run
// were named on, each with a folder on it held open, and the folders that
// got files under temporary names, whose file systems may keep no journal.
// Only the thread that names copies uses it.
struct StagedFileSystems {
  std::vector<dev_t> devices;
  std::vector<int> folders;  // open, one on each of `devices`
  std::vector<Text> renamed_into;
  bool sync_everything = false;  // a folder that could not be held open
};

StagedFileSystems& Staged() {
  static StagedFileSystems staged;
  return staged;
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
    } else if (fsync(held.get()) != 0 && errno != EINVAL && flushed) {
      flushed = false;
      error = errno;
    }
  }
  if (staged.sync_everything) sync();
  for (const int folder : staged.folders) {
    if (syncfs(folder) != 0 && flushed) {
      flushed = false;
      error = errno;
    }
    close(folder);
  }
  staged = StagedFileSystems();
  if (!flushed) return Fail(ErrorCodeFromErrno(error));
  return true;
}

}  // namespace burnstage
