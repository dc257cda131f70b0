// The ways the content of a file is moved into its copy.

#include "platform/linux/content_ways.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace burnstage {
namespace detail {
namespace {

// True when `error` says that the file systems of the two files offer no
// such copy between them at all, not that this one file cannot be copied.
bool RefusedForTheFileSystems(int error) {
  return error == EOPNOTSUPP || error == ENOTTY || error == EXDEV || error == ENOSYS;
}

// How a copy step ended.
enum class Step { kDone, kRefused, kFailed };

// Copies `size` bytes, or all bytes up to the end when `size` is 0 (a
// pseudo file shows no size yet has content), by `transfer`, which moves up
// to its count of bytes from the source to the copy, each at its file
// position, and returns how many, 0 at the end of the source, or -1 with
// errno set. A source that ends early is copied up to its end; one that
// grows meanwhile is copied as far as `size`, the size it had when the copy
// took its times. kRefused when it fails before it copied anything with
// errno EXDEV, ENOSYS, EINVAL or EOPNOTSUPP: the call does not serve these
// files, and another may.
template <typename Transfer>
Step TransferContent(off_t size, Transfer transfer) {
  constexpr off_t kChunk = off_t{1} << 30;
  const bool to_end = size == 0;
  off_t remaining = size;
  bool copied_any = false;
  while (to_end || remaining > 0) {
    const ssize_t copied =
        transfer(static_cast<size_t>(to_end ? kChunk : std::min(remaining, kChunk)));
    if (copied == 0) return Step::kDone;
    if (copied < 0) {
      const bool unsupported =
          errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP;
      return copied_any || !unsupported ? Step::kFailed : Step::kRefused;
    }
    copied_any = true;
    remaining -= copied;
  }
  return Step::kDone;
}

// The size of the buffer of a copy through user space.
constexpr size_t kBufferSize = size_t{256} << 10;

// A thread's buffer for copies through user space, made at its first such
// copy; page-aligned, which the kernel copies from and to fastest.
class CopyBuffer {
 public:
  CopyBuffer() = default;
  CopyBuffer(const CopyBuffer&) = delete;
  CopyBuffer& operator=(const CopyBuffer&) = delete;
  ~CopyBuffer() { std::free(data_); }

  // The buffer, or null when there is no memory for it.
  char* get() {
    if (data_ == nullptr) data_ = static_cast<char*>(std::aligned_alloc(4096, kBufferSize));
    return data_;
  }

 private:
  char* data_ = nullptr;
};

thread_local CopyBuffer thread_copy_buffer;

// Moves up to `count` bytes from `in` to `out` through the buffer; as
// copy_file_range, it returns how many, 0 at the end, or -1.
ssize_t ReadAndWrite(int in, int out, size_t count) {
  char* const copy_buffer = thread_copy_buffer.get();
  if (copy_buffer == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  const ssize_t read_count = read(in, copy_buffer, std::min(count, kBufferSize));
  if (read_count <= 0) return read_count;
  for (ssize_t written = 0; written < read_count;) {
    const ssize_t count_written =
        write(out, copy_buffer + written, static_cast<size_t>(read_count - written));
    if (count_written < 0) return -1;
    written += count_written;
  }
  return read_count;
}

}  // namespace

bool CopyContent(int in, const struct stat& source, int out, ContentWays& ways) {
  if (ways.MayClone(source.st_dev)) {
    if (ioctl(out, FICLONE, in) == 0) return true;
    if (RefusedForTheFileSystems(errno)) ways.CloneRefused(source.st_dev);
  }
  if (ways.MayCopyInKernel(source.st_dev)) {
    const Step step = TransferContent(source.st_size, [&](size_t count) {
      return copy_file_range(in, nullptr, out, nullptr, count, 0);
    });
    if (step != Step::kRefused) return step == Step::kDone;
    if (RefusedForTheFileSystems(errno)) ways.KernelCopyRefused(source.st_dev);
  }
  const Step step = TransferContent(
      source.st_size, [&](size_t count) { return sendfile(out, in, nullptr, count); });
  if (step != Step::kRefused) return step == Step::kDone;
  return TransferContent(source.st_size,
                         [&](size_t count) { return ReadAndWrite(in, out, count); }) == Step::kDone;
}

}  // namespace detail
}  // namespace burnstage
