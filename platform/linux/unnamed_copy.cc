// Copies made as unnamed files, then linked under their name.

#include "platform/linux/unnamed_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/durable_file.h"
#include "platform/linux/flush.h"

namespace burnstage {
namespace detail {
namespace {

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
