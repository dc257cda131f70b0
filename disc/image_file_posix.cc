/*
 * Writes an image in order, leaving chunks of nothing but zeros as holes. Complete must come last,
 * since it settles the length and then the name.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "common/errors.h"
#include "disc/image_file.h"
#include "platform/durable_file.h"

namespace burnstage {
ImageFile::ImageFile(Text path) : path_(std::move(path)), file_(path_, 0644) {
  if (!file_) Fail();
}

ImageFile::~ImageFile() = default;

void ImageFile::Write(const unsigned char* data, size_t size) {
  end_ += size;
  const int fd = file_.fd();
  // Comparing the chunk with itself shifted by one byte shows that each byte equals the first,
  // which is zero.
  if (size > 0 && data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0) {
    if (lseek(fd, static_cast<off_t>(size), SEEK_CUR) < 0) Fail();
    return;
  }
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = EIO;  // no byte taken, and no reason told
    if (written <= 0) Fail();
    data += written;
    size -= static_cast<size_t>(written);
  }
}

void ImageFile::Complete() {
  // Seeking past the end does not lengthen a file, so a hole at the very end exists only once the
  // length is set.
  if (ftruncate(file_.fd(), static_cast<off_t>(end_)) != 0) Fail();
  if (!file_.Complete()) FailToName();
}

void ImageFile::Fail() const {
  throw TextError("Image could not be written: " + path_ + ": " + std::strerror(errno));
}

void ImageFile::FailToName() const {
  if (errno == EEXIST) throw TextError("Image exists: " + path_);
  Fail();
}

}  // namespace burnstage
