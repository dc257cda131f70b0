// What a folder passes on to the files made in it, read by its descriptor.

#include "platform/linux/folder_traits.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>

namespace burnstage {
namespace detail {
namespace {

// The inode flags that a new file takes from its folder on some file
// system, or that change what the folder lets be made in it; the others (a
// hashed index, extents, inline data) tell of the folder alone.
constexpr unsigned kInheritableFlags =
    FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_IMMUTABLE_FL | FS_APPEND_FL |
    FS_NODUMP_FL | FS_NOATIME_FL | FS_NOCOMP_FL | FS_ENCRYPT_FL | FS_JOURNAL_DATA_FL |
    FS_NOTAIL_FL | FS_DIRSYNC_FL | FS_TOPDIR_FL | FS_VERITY_FL | FS_NOCOW_FL | FS_DAX_FL |
    FS_PROJINHERIT_FL | FS_CASEFOLD_FL;

// Reads the extended attributes of the open folder `fd` into `attributes`.
// Returns false on failure.
bool ReadAttributes(int fd, std::vector<std::string>* attributes) {
  const ssize_t list_size = flistxattr(fd, nullptr, 0);
  if (list_size <= 0) return list_size == 0 || errno == ENOTSUP;
  std::string list(static_cast<size_t>(list_size), '\0');
  const ssize_t listed = flistxattr(fd, &list[0], list.size());
  if (listed < 0) return false;
  list.resize(static_cast<size_t>(listed));
  for (size_t at = 0; at < list.size(); at = list.find('\0', at) + 1) {
    const std::string name = list.c_str() + at;
    const ssize_t value_size = fgetxattr(fd, name.c_str(), nullptr, 0);
    if (value_size < 0) return false;
    std::string value(static_cast<size_t>(value_size), '\0');
    const ssize_t read_size = fgetxattr(fd, name.c_str(), &value[0], value.size());
    if (read_size < 0) return false;
    value.resize(static_cast<size_t>(read_size));
    attributes->push_back(name);
    attributes->push_back(value);
  }
  return true;
}

// True when the running kernel is Linux 5.13 or later, whose two flag
// ioctls answer from one record of the file system.
bool FlagsShareOneRecord() {
  struct utsname system;
  if (uname(&system) != 0) return false;
  char* end = nullptr;
  const unsigned long major = std::strtoul(system.release, &end, 10);
  if (*end != '.') return false;
  const unsigned long minor = std::strtoul(end + 1, nullptr, 10);
  return major > 5 || (major == 5 && minor >= 13);
}

// Reads the flags of the open folder `fd` into `traits` by its reading.
void ReadFlags(int fd, FolderTraits* traits) {
  if (traits->reading != FlagsReading::kExtended) {
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      traits->flags = static_cast<unsigned>(flags) & kInheritableFlags;
    } else {
      traits->flags_error = errno;
    }
    // The other ioctl would add the project alone; a new file takes it
    // only from a folder that hands it down.
    if (traits->reading == FlagsReading::kFlags && (traits->flags & FS_PROJINHERIT_FL) == 0) {
      return;
    }
  }
  if (ioctl(fd, FS_IOC_FSGETXATTR, &traits->fsx) != 0) {
    traits->fsx = {};
    traits->fsx_error = errno;
  }
  traits->fsx.fsx_xflags &= ~static_cast<uint32_t>(FS_XFLAG_HASATTR);
}

}  // namespace

FlagsReading FlagsReadingOf(const struct statfs& file_system) {
  static const bool kOneRecord = FlagsShareOneRecord();
  if (!kOneRecord) return FlagsReading::kBoth;
  switch (static_cast<unsigned long>(file_system.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return FlagsReading::kFlags;
    case XFS_SUPER_MAGIC:
      return FlagsReading::kExtended;
    default:
      return FlagsReading::kBoth;
  }
}

UniqueFd OpenForTraits(const Text& path) {
  return UniqueFd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
}

bool ReadFolderTraits(const UniqueFd& fd, const FolderTraits* like, FolderTraits* traits) {
  if (!fd) return false;
  struct statx status;
  if (statx(fd.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_MNT_ID, &status) != 0 ||
      (status.stx_mask & STATX_MNT_ID) == 0) {
    return false;
  }
  traits->device = makedev(status.stx_dev_major, status.stx_dev_minor);
  traits->mount = status.stx_mnt_id;
  if (like != nullptr && like->device == traits->device && like->mount == traits->mount) {
    traits->reading = like->reading;
  } else {
    struct statfs file_system;
    if (fstatfs(fd.get(), &file_system) != 0) return false;
    traits->reading = FlagsReadingOf(file_system);
  }
  traits->setgid = status.stx_mode & S_ISGID;
  // Compared also without set-group-ID: a grpid (bsdgroups) mount hands
  // every folder's group down to its files.
  traits->group = status.stx_gid;
  if (!ReadAttributes(fd.get(), &traits->attributes)) return false;
  ReadFlags(fd.get(), traits);
  return true;
}

}  // namespace detail
}  // namespace burnstage
