// The folder that copies go into.

#include "platform/linux/target_folder.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/xattr.h>

#include <cerrno>

#include "platform/durable_file.h"
#include "platform/linux/common.h"
#include "platform/linux/creation_mask.h"

namespace burnstage {
namespace detail {

TargetFolder::Making TargetFolder::LearnMaking(mode_t mode, UniqueFd* unnamed) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Later callers get the kept answer and their `unnamed` stays untouched, so they make their own
  // file.
  if (making_ != Making::kUnknown) return making_;
  creation_mask_ = ReadCreationMask();
  UniqueFd out = MakeUnnamedFile(AT_FDCWD, path_.c_str(), mode);
  // Only an error that means the file system lacks unnamed files leads on to temporary names. Any
  // other leaves making_ unknown, so a later call tries again.
  if (!out && !HasNoUnnamedFiles(errno)) {
    FailWithErrnoInFolder();
    return Making::kUnknown;
  }
  if (!Open(out ? Making::kUnnamed : Making::kTemporaryName)) {
    FailWithErrnoInFolder();
    // Open has already stored its argument in making_; without this reset the next call would take
    // a folder that failed to open for a usable one.
    making_ = Making::kUnknown;
    return making_;
  }
  unnamed->reset(out.release());
  return making_;
}

bool TargetFolder::Open(Making making) {
  making_ = making;
  fd_.reset(open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd_) return false;
  struct stat folder;
  if (fstat(fd_.get(), &folder) != 0) return false;
  device_ = folder.st_dev;
  // Has to follow the opening, since the check asks the file system through fd_.
  modes_as_made_ = MakesFilesWithTheModeAsked();
  return true;
}

bool TargetFolder::TakesFilesMadeIn(TargetFolder& holding) {
  if (takes_from_holding_ == Answer::kUnknown) {
    // Set before anything is tried, so that whichever condition fails, the refusal is kept and the
    // traits are not read again.
    takes_from_holding_ = Answer::kNo;
    // Held while PassLearntMaking takes the mutex of `holding`, so `holding` must be a different
    // folder.
    const std::lock_guard<std::mutex> lock(mutex_);
    const FolderTraits* there = holding.Traits();
    UniqueFd folder = OpenForTraits(path_);
    FolderTraits here;
    if (there != nullptr && making_ != Making::kTemporaryName &&
        ReadFolderTraits(folder, there, &here) && here == *there &&
        (making_ != Making::kUnknown || holding.PassLearntMaking(this))) {
      // Equal traits: what the holding folder learnt holds here too.
      if (!fd_) {
        fd_.reset(folder.release());
        device_ = here.device;
      }
      takes_from_holding_ = Answer::kYes;
    }
  }
  return takes_from_holding_ == Answer::kYes;
}

bool TargetFolder::MakesFilesWithTheModeAsked() const {
  struct statfs file_system;
  if (fstatfs(fd_.get(), &file_system) != 0) return false;
  if (!IsKnownLocalFileSystem(file_system)) return false;
  // With size 0 getxattr only tells the length, so a result of 0 or more means a default ACL
  // exists.
  if (getxattr(path_.c_str(), "system.posix_acl_default", nullptr, 0) >= 0) return false;
  // No such attribute, or no support for it, proves there is no default ACL. Any other error
  // counts as doubt, which costs only an extra fchmod per file.
  return errno == ENODATA || errno == EOPNOTSUPP;
}

bool TargetFolder::PassLearntMaking(TargetFolder* other) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (making_ != Making::kUnnamed) return false;
  other->making_ = making_;
  other->modes_as_made_ = modes_as_made_;
  other->creation_mask_ = creation_mask_;
  return true;
}

const FolderTraits* TargetFolder::Traits() {
  if (traits_ == Answer::kUnknown) {
    traits_ =
        ReadFolderTraits(OpenForTraits(path_), nullptr, &traits_read_) ? Answer::kYes : Answer::kNo;
  }
  return traits_ == Answer::kYes ? &traits_read_ : nullptr;
}

bool CopyMetadata(int out, const struct stat& source, const TargetFolder& folder) {
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  // With a creation mask of 022, a source mode of 0644 loses nothing and fchmod can be skipped,
  // while 0664 would lose 020 and has to be set.
  return (!folder.ModeNeedsSetting(source.st_mode & 0777) ||
          fchmod(out, source.st_mode & 0777) == 0) &&
         futimens(out, times) == 0;
}

}  // namespace detail
}  // namespace burnstage
