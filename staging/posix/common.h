// What the POSIX platform files share: the error codes a failed call
// leaves for GetLastError, a descriptor that closes itself, the parts of a
// path, and the file systems whose ways the tool knows.

#ifndef BURNSTAGE_STAGING_POSIX_COMMON_H_
#define BURNSTAGE_STAGING_POSIX_COMMON_H_

#include <sys/statfs.h>
#include <unistd.h>

#include <cstdint>

#include "common/text.h"

namespace burnstage {
namespace detail {

// The Win32 code of the same meaning as `error`.
uint32_t ErrorCodeFromErrno(int error);

// Leaves `code` for GetLastError; returns false.
bool Fail(uint32_t code);

// As Fail, with the code of errno.
bool FailWithErrno();

// As FailWithErrno, for a call on a path whose folder may be missing.
bool FailWithErrnoInFolder();

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  // Gives up the descriptor without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes the descriptor held, if any, and holds `fd` instead.
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The folder part of `path`: "." without a separator, "/" for the root.
Text FolderOf(const Text& path);

// The last element of `path`.
Text NameOf(const Text& path);

// True for the local disk file systems whose ways the tool knows (ext2 to
// ext4, xfs, btrfs, f2fs, tmpfs): their times come from this machine's
// clock, their flush (syncfs) writes every change of their folders, and
// they make a file with the mode asked for where no default ACL says
// otherwise. Network and FUSE file systems may do none of these.
bool IsKnownLocalFileSystem(const struct statfs& file_system);

}  // namespace detail
}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_POSIX_COMMON_H_
