// New files made unnamed or under a temporary name, then named.

#include "platform/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <utility>

#include "platform/linux/common.h"
#include "platform/linux/pending_removal.h"
#include "platform/temporary_names.h"

namespace burnstage {
namespace {

// The name of the next temporary file of this run, unique by construction.
//
// A source may hold a file of any name, and any of them may be staged, so
// no name is safe by its form alone; this one is made of what tells this
// run apart from every other: the process id, unique among running
// processes, the time of the run's first temporary name, which tells it
// from an earlier run with the same id (a run ended by SIGKILL leaves its
// temporary file), and a count, unique within the run. Two runs never make
// the same name, nor one run twice, so a clash needs a staged copy of a
// file that bears this very name; O_EXCL then refuses it and nothing is
// overwritten. The name does not depend on the final name: its length is
// fixed and short, within every file system's limit, whatever the final
// name's length. It starts with a dot (hidden) and holds only letters,
// digits, '-' and '.', with no dot at the end, which FAT and SMB names keep
// as they are.
Text NextTemporaryName() {
  static const auto process = static_cast<uint64_t>(getpid());
  static const auto time = static_cast<uint64_t>(std::time(nullptr));
  static uint64_t count = 0;
  return TemporaryCopyName(kLinuxTemporaryLead, process, time, count++);
}

}  // namespace

UniqueFd MakeUnnamedFile(int folder, const char* path, mode_t mode) {
  return UniqueFd(openat(folder, path, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
}

bool HasNoUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

bool LinkUnnamedFile(int fd, int folder, const Text& name) {
  // Linux 6.10 and later link a file by its descriptor for its opener; older
  // kernels ask for CAP_DAC_READ_SEARCH and answer ENOENT or EPERM without
  // it, and then the link goes through the descriptor's /proc entry.
  static bool link_by_descriptor = true;
  if (link_by_descriptor) {
    if (linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    link_by_descriptor = false;
  }
  return linkat(AT_FDCWD, DescriptorPath(fd).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

TemporaryFile::TemporaryFile(int folder, mode_t mode)
    : folder_(folder), name_(NextTemporaryName()) {
  detail::RemovePendingFileOnTermination();
  // A signal between the create and the record would leave the file; one
  // while the name is recorded but the create failed on a taken name would
  // remove a file that is not ours.
  const detail::TerminationSignalsHeld held;
  fd_ = openat(folder, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd_ < 0) return;
  created_ = true;
  detail::SetPendingRemoval(folder, name_.c_str(), fd_);
}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) Close();
  if (created_ && !named_) unlinkat(folder_, name_.c_str(), 0);
  detail::ClearPendingRemoval();
}

bool TemporaryFile::Close() {
  const int closed = fd_;
  fd_ = -1;
  detail::ForgetPendingDescriptor();
  return close(closed) == 0;
}

bool TemporaryFile::GiveName(const Text& name) {
  named_ = Rename(name);
  return named_;
}

bool TemporaryFile::Rename(const Text& name) {
  const char* temporary = name_.c_str();
  if (renameat2(folder_, temporary, folder_, name.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (linkat(folder_, temporary, folder_, name.c_str(), 0) == 0) {
    // Should this fail, the file is complete under its name all the same
    // and only a hidden second name stays.
    unlinkat(folder_, temporary, 0);
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
  const detail::TerminationSignalsHeld held;
  const int placeholder = openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
  if (placeholder < 0) return false;
  close(placeholder);
  if (renameat(folder_, temporary, folder_, name.c_str()) == 0) return true;
  const int error = errno;
  unlinkat(folder_, name.c_str(), 0);
  errno = error;
  return false;
}

DurableNewFile::DurableNewFile(const Text& path, mode_t mode) : path_(path) {
  folder_.reset(open(detail::FolderOf(path_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder_) return;
  unnamed_ = MakeUnnamedFile(folder_.get(), ".", mode);
  if (unnamed_ || !HasNoUnnamedFiles(errno)) return;
  auto hidden = std::make_unique<TemporaryFile>(folder_.get(), mode);
  if (*hidden) hidden_ = std::move(hidden);
}

DurableNewFile::~DurableNewFile() = default;

int DurableNewFile::fd() const { return unnamed_ ? unnamed_.get() : hidden_->fd(); }

bool DurableNewFile::Complete() {
  if (fsync(fd()) != 0) return false;
  const Text name = detail::NameOf(path_);
  if (unnamed_) {
    if (!LinkUnnamedFile(unnamed_.get(), folder_.get(), name)) return false;
    unnamed_.reset(-1);
  } else {
    if (!hidden_->Close() || !hidden_->GiveName(name)) return false;
    hidden_.reset();
  }
  const UniqueFd folder(open(detail::FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder && fsync(folder.get()) == 0;
}

}  // namespace burnstage
