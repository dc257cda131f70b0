// The paths and file systems that the Linux platform files share.

#include "platform/linux/common.h"

#include <linux/magic.h>

#include "platform/errors.h"

namespace burnstage {
namespace detail {
Text FolderOf(const Text& path) {
  const size_t separator = path.rfind('/');
  if (separator == Text::npos) return ".";
  if (separator == 0) return "/";
  return path.substr(0, separator);
}

Text NameOf(const Text& path) {
  const size_t separator = path.rfind('/');
  return separator == Text::npos ? path : path.substr(separator + 1);
}

bool IsKnownLocalFileSystem(const struct statfs& file_system) {
  switch (static_cast<unsigned long>(file_system.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace detail

}  // namespace burnstage
