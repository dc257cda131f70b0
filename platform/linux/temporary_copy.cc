// Copies made under a temporary name, then renamed.

#include "platform/linux/temporary_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/durable_file.h"
#include "platform/errors.h"
#include "platform/linux/content_ways.h"
#include "platform/linux/flush.h"

namespace burnstage {
namespace detail {
bool CopyUnderTemporaryName(int in, const struct stat& source, TargetFolder& folder,
                            const Text& name) {
  TemporaryFile out(folder.fd(), source.st_mode & 0777);
  // A taken temporary name is told apart from a taken target name.
  if (!out) return Fail(errno == EEXIST ? kErrorAlreadyExists : ErrorCodeFromErrno(errno));
  // Such a file system may keep no journal that orders the name after the
  // data: the data goes to the device first.
  if (!CopyContent(in, source, out.fd(), folder.ways()) ||
      !CopyMetadata(out.fd(), source, folder) || fdatasync(out.fd()) != 0 || !out.Close()) {
    return FailWithErrno();
  }
  if (!out.GiveName(name)) return FailWithErrnoInFolder();
  RememberRenamedInto(folder.device(), folder.path());
  return true;
}

}  // namespace detail
}  // namespace burnstage
