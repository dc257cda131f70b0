// A POSIX file descriptor that closes itself: the handle of the Linux
// layer's files, also for the tool's own Linux-only code.

#ifndef BURNSTAGE_PLATFORM_UNIQUE_FD_H_
#define BURNSTAGE_PLATFORM_UNIQUE_FD_H_

#include <unistd.h>

namespace burnstage {

// Closes the descriptor it holds when it goes.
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

}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_UNIQUE_FD_H_
