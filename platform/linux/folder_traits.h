// What a folder passes on to the files made in it.

#ifndef BURNSTAGE_PLATFORM_LINUX_FOLDER_TRAITS_H_
#define BURNSTAGE_PLATFORM_LINUX_FOLDER_TRAITS_H_

#include <linux/fs.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/linux/common.h"

namespace burnstage {
namespace detail {

// How a folder's inode flags are read, by its file system. Since Linux
// 5.13 both ioctls answer from one record of the file system (its
// fileattr): ext2 to ext4, btrfs, tmpfs and f2fs fill it from the flags,
// the extended flags following from them, and add only the project, which
// a new file takes from its folder only where the folder has
// FS_PROJINHERIT_FL; xfs fills it from the extended flags, the flags
// following from them. So one ioctl tells what a new file takes there.
enum class FlagsReading {
  kBoth,      // FS_IOC_GETFLAGS and FS_IOC_FSGETXATTR: any other file system
  kFlags,     // FS_IOC_GETFLAGS, and FS_IOC_FSGETXATTR where the project is handed down
  kExtended,  // FS_IOC_FSGETXATTR alone
};

// How the folders of the file system `file_system` have their flags read:
// kBoth where the running kernel or the file system is not one of those
// above.
FlagsReading FlagsReadingOf(const struct statfs& file_system);

// What a folder passes on to the files made in it, as far as it can be
// read: its file system and mount, its group (which it hands down where it
// is set-group-ID or its mount is grpid), its
// extended attributes (default ACL, security label) and its inheritable
// flags and project, read by its file system's FlagsReading. Two folders
// with equal traits make equal files.
struct FolderTraits {
  dev_t device = 0;
  uint64_t mount = 0;
  FlagsReading reading = FlagsReading::kBoth;
  mode_t setgid = 0;
  gid_t group = 0;
  std::vector<std::string> attributes;  // name and value, one after the other
  int flags_error = 0;
  unsigned flags = 0;
  int fsx_error = 0;
  struct fsxattr fsx = {};

  bool operator==(const FolderTraits& other) const {
    return device == other.device && mount == other.mount && reading == other.reading &&
           setgid == other.setgid && group == other.group && attributes == other.attributes &&
           flags_error == other.flags_error && flags == other.flags &&
           fsx_error == other.fsx_error && fsx.fsx_xflags == other.fsx.fsx_xflags &&
           fsx.fsx_extsize == other.fsx.fsx_extsize && fsx.fsx_projid == other.fsx.fsx_projid &&
           fsx.fsx_cowextsize == other.fsx.fsx_cowextsize;
  }
};

// Opens the folder `path` for reading its traits, or returns an invalid
// descriptor.
UniqueFd OpenForTraits(const Text& path);

// Reads the traits of the open folder `fd` into `traits`. The reading of
// its flags is that of `like`, the traits of another folder, where the
// folder is on the same device and mount, and is read from its file system
// (fstatfs) where `like` is null or elsewhere. Returns false when they
// cannot all be read.
bool ReadFolderTraits(const UniqueFd& fd, const FolderTraits* like, FolderTraits* traits);

}  // namespace detail
}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_LINUX_FOLDER_TRAITS_H_
