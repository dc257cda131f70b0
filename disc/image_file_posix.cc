#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "common/errors.h"
#include "disc/image_file.h"
#include "platform/durable_file.h"

namespace burnstage {
namespace {

void Draw(const std::string& text) {
  std::fputs(("\r" + text).c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

ImageFile::ImageFile(Text path) : path_(std::move(path)), file_(path_, 0644) {
  if (!file_) Fail();
}

ImageFile::~ImageFile() = default;

void ImageFile::Write(const unsigned char* data, size_t size) {
  end_ += size;
  const int fd = file_.fd();
  if (size > 0 && data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0) {
    if (lseek(fd, static_cast<off_t>(size), SEEK_CUR) < 0) Fail();
    return;
  }
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Fail();
    data += written;
    size -= static_cast<size_t>(written);
  }
}

void ImageFile::Complete() {
  if (ftruncate(file_.fd(), static_cast<off_t>(end_)) != 0) Fail();
  if (!file_.Complete()) FailToName();
}

void ImageFile::Fail() const { throw TextError("Image could not be written: " + path_); }

void ImageFile::FailToName() const {
  if (errno == EEXIST) throw TextError("Image exists: " + path_);
  Fail();
}

ProgressLine::ProgressLine(uint64_t total)
    : total_(total),
      shown_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

ProgressLine::~ProgressLine() {
  if (drawn_ > 0) Draw(std::string(drawn_, ' ') + "\r");
}

void ProgressLine::Update(uint64_t done) {
  if (!shown_ || total_ == 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_ < std::chrono::milliseconds(250)) return;
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const auto left =
      rate > 0 ? static_cast<long long>(static_cast<double>(total_ - done) / rate) : 0;
  const auto tenths = static_cast<long long>(rate * 10 / (1024 * 1024));
  const std::string seconds_left = std::to_string(left % 60);
  const std::string text = std::to_string(done * 100 / total_) + "%  " +
                           std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
                           " MiB/s  " + std::to_string(left / 60) + ":" +
                           (seconds_left.size() < 2 ? "0" : "") + seconds_left + " left ";
  drawn_ = std::max(drawn_, text.size());
  Draw(text);
}

}  // namespace burnstage
