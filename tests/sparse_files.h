#ifndef BURNSTAGE_TESTS_SPARSE_FILES_H_
#define BURNSTAGE_TESTS_SPARSE_FILES_H_

// Files with holes, as disk images and preallocated logs are: made in a
// source folder by the tests of the copies. POSIX only.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace burnstage {

// A file with holes: its data, each part at its offset and of its length,
// and its size; what lies outside the data is a hole.
struct SparseFile {
  const char* name;
  std::vector<std::pair<off_t, size_t>> data;
  off_t size;
};

// Data at the start, a hole, data in the middle and a hole at the end; a
// file that is all hole; and one whose only data is at its end, which does
// not end on a block. Together far larger than the file systems the tests
// stage them onto, where the copies take only their data.
inline std::vector<SparseFile> SparseFiles() {
  constexpr off_t kMiB = off_t{1} << 20;
  return {
      {"middle.img", {{0, 64 << 10}, {12 * kMiB, 40 << 10}}, 24 * kMiB},
      {"empty-disk.img", {}, 16 * kMiB},
      {"tail.log", {{20 * kMiB, 10000}}, 20 * kMiB + 10000},
  };
}

// Bytes that tell their parts apart: each depends on its offset in the
// file, and no block of them is all zero, which a copy might leave a hole.
inline std::string SparseData(off_t offset, size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) {
    const off_t at = offset + static_cast<off_t>(i);
    bytes[i] = static_cast<char>(1 + (at * 7 + at / 4093) % 255);
  }
  return bytes;
}

// Makes `file` in the folder `folder`: its data written where it lies, its
// holes never written.
inline void MakeSparseFile(const std::string& folder, const SparseFile& file) {
  const std::string path = folder + "/" + file.name;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    ADD_FAILURE() << path << ": " << std::strerror(errno);
    return;
  }
  for (const auto& [offset, length] : file.data) {
    const std::string bytes = SparseData(offset, length);
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(length)) << path;
  }
  EXPECT_EQ(ftruncate(fd, file.size), 0) << path << ": " << std::strerror(errno);
  close(fd);
}

}  // namespace burnstage

#endif  // BURNSTAGE_TESTS_SPARSE_FILES_H_
