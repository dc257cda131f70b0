// Copies made as unnamed files, then linked under their name.

#include "platform/linux/unnamed_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/flush.h"

namespace burnstage {
namespace detail {
namespace {

// Gives the unnamed file `out` the name `name` in the folder `folder`;
// false with errno set if that fails, also when the name is taken.
bool LinkUnnamedFile(int out, int folder, const Text& name) {
  // Linux 6.10 and later link a file by its descriptor for its opener; older
  // kernels ask for CAP_DAC_READ_SEARCH and answer ENOENT or EPERM without
  // it, and then the link goes through the descriptor's /proc entry.
  static bool link_by_descriptor = true;
  if (link_by_descriptor) {
    if (linkat(out, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    link_by_descriptor = false;
  }
  const Text descriptor_path = "/proc/self/fd/" + std::to_string(out);
  return linkat(AT_FDCWD, descriptor_path.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Starts writing the data of the unnamed file `out` to the device, without
// waiting for it. Returns false with errno set on failure.
bool StartWritingData(int out) { return sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE) == 0; }

// Writes the data of the unnamed file `out` to the device, or the rest of
// it, and waits for it, so that the journal commit that records its name
// finds the data in place. A write error that shows only now is the
// copy's. Returns false with errno set on failure.
bool WriteDataToDevice(int out) {
  return sync_file_range(
             out, 0, 0,
             SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0;
}

}  // namespace

bool FillUnnamedFile(int in, const struct stat& source, int out, TargetFolder& folder) {
  if (!CopyContent(in, source, out, folder.ways()) || !CopyMetadata(out, source, folder) ||
      !StartWritingData(out)) {
    return FailWithErrno();
  }
  return true;
}

bool NameUnnamedFile(int out, const TargetFolder& folder, const Text& name) {
  if (!WriteDataToDevice(out)) return FailWithErrno();
  if (!LinkUnnamedFile(out, folder.fd(), name)) return FailWithErrnoInFolder();
  RememberFileSystem(folder.device(), folder.path());
  return true;
}

}  // namespace detail
}  // namespace burnstage
