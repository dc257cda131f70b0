// Copies made as unnamed files, then linked under their name.

#include "platform/linux/unnamed_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/durable_file.h"
#include "platform/linux/flush.h"

namespace burnstage {
namespace detail {
bool FillUnnamedFile(int in, const struct stat& source, int out, TargetFolder& folder,
                     bool write_together, WaitingWrite* waiting) {
  *waiting = 0;
  if (!CopyContent(in, source, out, folder.ways()) || !CopyMetadata(out, source, folder)) {
    return FailWithErrno();
  }
  if (write_together && static_cast<uint64_t>(source.st_size) < kMostBytesWrittenTogether) {
    *waiting = NoteWaitingWrite();
    return true;
  }
  return StartWritingData(out) ? true : FailWithErrno();
}

bool NameUnnamedFile(int out, const TargetFolder& folder, const Text& name, WaitingWrite waiting) {
  WriteWaitingData(waiting, folder);
  if (!WriteDataToDevice(out)) return FailWithErrno();
  if (!LinkUnnamedFile(out, folder.fd(), name)) return FailWithErrnoInFolder();
  RememberFileSystem(folder.device(), folder.path());
  return true;
}

}  // namespace detail
}  // namespace burnstage
