// The ways the content of a file is moved into its copy.

#include "platform/linux/content_ways.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

// Copies `size` bytes from the file positions of `in` to those of `out`,
// or all bytes up to the end when `size` is 0, the fastest way left: an
// in-kernel copy, a copy from file to file, or a read and write loop. What
// the file systems of the source device `device` refuse is noted in `ways`.
// Returns false with errno set on failure.
bool CopyRange(int in, off_t size, int out, dev_t device, ContentWays& ways) {
  if (ways.MayCopyInKernel(device)) {
    const Step step = TransferContent(
        size, [&](size_t count) { return copy_file_range(in, nullptr, out, nullptr, count, 0); });
    if (step != Step::kRefused) return step == Step::kDone;
    if (RefusedForTheFileSystems(errno)) ways.KernelCopyRefused(device);
  }
  const Step step =
      TransferContent(size, [&](size_t count) { return sendfile(out, in, nullptr, count); });
  if (step != Step::kRefused) return step == Step::kDone;
  return TransferContent(size, [&](size_t count) { return ReadAndWrite(in, out, count); }) ==
         Step::kDone;
}

// True when the file of status `source` may hold holes: fewer blocks are
// allocated to it than its size takes.
bool MayHoldHoles(const struct stat& source) {
  return source.st_size > 0 &&
         static_cast<uintmax_t>(source.st_blocks) * 512 < static_cast<uintmax_t>(source.st_size);
}

// How a copy of the data alone ended.
enum class Sparse { kDone, kUnsupported, kFailed };

// Copies the data of `in`, whose status is `source`, to the empty file
// `out`, extent by extent as the source's file system finds them
// (SEEK_DATA, SEEK_HOLE), each by CopyRange, and gives the copy its size
// at the end: where the copy's file system keeps holes, those of the
// source stay holes; where it keeps none, they are filled with zeros.
// A source that ends early is copied up to its end. kUnsupported when the
// source's file system cannot find its data, before anything is copied;
// kFailed with errno set on failure.
Sparse CopyData(int in, const struct stat& source, int out, ContentWays& ways) {
  const off_t size = source.st_size;
  off_t end = 0;  // the end of the data copied so far
  for (off_t offset = 0; offset < size;) {
    const off_t data = lseek(in, offset, SEEK_DATA);
    if (data < 0) {
      // ENXIO: no data after `offset`, or the source ends before it.
      if (errno == ENXIO) break;
      if (offset == 0 && (errno == EINVAL || errno == EOPNOTSUPP)) return Sparse::kUnsupported;
      return Sparse::kFailed;
    }
    if (data >= size) break;
    const off_t hole = lseek(in, data, SEEK_HOLE);
    if (hole < 0) {
      if (errno == ENXIO) break;
      return Sparse::kFailed;
    }
    const off_t extent_end = std::min(hole, size);
    if (lseek(in, data, SEEK_SET) < 0 || lseek(out, data, SEEK_SET) < 0 ||
        !CopyRange(in, extent_end - data, out, source.st_dev, ways)) {
      return Sparse::kFailed;
    }
    end = lseek(out, 0, SEEK_CUR);
    if (end < 0) return Sparse::kFailed;
    if (end < extent_end) break;  // the source ended early
    offset = extent_end;
  }
  // The source's end now, which may lie before its size at the start.
  const off_t source_end = lseek(in, 0, SEEK_END);
  if (source_end < 0) return Sparse::kFailed;
  const off_t copy_size = std::max(end, std::min(size, source_end));
  if (copy_size != end && ftruncate(out, copy_size) != 0) return Sparse::kFailed;
  return Sparse::kDone;
}

}  // namespace

bool CopyContent(int in, const struct stat& source, int out, ContentWays& ways) {
  // A shared extent keeps the holes of the source by itself.
  if (ways.MayClone(source.st_dev)) {
    if (ioctl(out, FICLONE, in) == 0) return true;
    if (RefusedForTheFileSystems(errno)) ways.CloneRefused(source.st_dev);
  }
  if (MayHoldHoles(source)) {
    const Sparse copied = CopyData(in, source, out, ways);
    if (copied != Sparse::kUnsupported) return copied == Sparse::kDone;
  }
  return CopyRange(in, source.st_size, out, source.st_dev, ways);
}

}  // namespace detail
}  // namespace burnstage
