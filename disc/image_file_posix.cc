#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "common/errors.h"
#include "disc/image_file.h"
#include "staging/posix/common.h"
#include "staging/posix/pending_removal.h"

namespace burnstage {
ImageFile::ImageFile(Text path) : path_(std::move(path)), folder_(detail::FolderOf(path_)) {
  fd_ = open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd_ >= 0) return;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail();
  hidden_ =
      folder_ + "/." + detail::NameOf(path_) + "." + std::to_string(getpid()) + ".burnstage-tmp";
  if (hidden_.size() >= detail::kPendingNameSize) Fail();
  detail::RemovePendingFileOnTermination();
  // A signal between the create and the record would leave the file.
  const detail::TerminationSignalsHeld held;
  fd_ = open(hidden_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) Fail();
  detail::SetPendingRemoval(AT_FDCWD, hidden_.c_str(), fd_);
}

ImageFile::~ImageFile() {
  if (!hidden_.empty()) detail::ForgetPendingDescriptor();
  if (fd_ >= 0) close(fd_);
  if (!hidden_.empty() && !named_) unlink(hidden_.c_str());
  if (!hidden_.empty()) detail::ClearPendingRemoval();
}

void ImageFile::Write(const unsigned char* data, size_t size) {
  end_ += size;
  if (size > 0 && data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0) {
    if (lseek(fd_, static_cast<off_t>(size), SEEK_CUR) < 0) Fail();
    return;
  }
  while (size > 0) {
    const ssize_t written = write(fd_, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Fail();
    data += written;
    size -= static_cast<size_t>(written);
  }
}

void ImageFile::Complete() {
  if (ftruncate(fd_, static_cast<off_t>(end_)) != 0 || fsync(fd_) != 0) Fail();
  if (hidden_.empty()) {
    const Text descriptor = "/proc/self/fd/" + std::to_string(fd_);
    if (linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      FailToName();
    }
  } else if (renameat2(AT_FDCWD, hidden_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0) {
    // NFS and FUSE have no such rename: a second link, then the hidden
    // name removed.
    if (errno != EINVAL && errno != ENOSYS) FailToName();
    if (link(hidden_.c_str(), path_.c_str()) != 0) FailToName();
    unlink(hidden_.c_str());
  }
  named_ = true;
  if (!hidden_.empty()) detail::ClearPendingRemoval();
  const int closed = fd_;
  fd_ = -1;
  if (close(closed) != 0) Fail();
  const int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) Fail();
  const bool synced = fsync(folder) == 0;
  close(folder);
  if (!synced) Fail();
}

void ImageFile::Fail() const { throw TextError("Image could not be written: " + path_); }

void ImageFile::FailToName() const {
  if (errno == EEXIST) throw TextError("Image exists: " + path_);
  Fail();
}

}  // namespace burnstage
