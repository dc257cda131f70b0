// A POSIX file descriptor that closes itself, and the path that reaches an
// open one: the handles of the Linux layer's files, also for the tool's own
// Linux-only code.

#ifndef BURNSTAGE_PLATFORM_UNIQUE_FD_H_
#define BURNSTAGE_PLATFORM_UNIQUE_FD_H_

#include <unistd.h>

#include <string>

#include "common/text.h"

namespace burnstage {

// Closes the descriptor it holds when it goes.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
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

// The path by which this process reaches its open descriptor `fd` (its
// /proc entry), which opens the very file the descriptor holds.
inline Text DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_UNIQUE_FD_H_
