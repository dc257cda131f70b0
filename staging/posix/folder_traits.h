// What a folder passes on to the files made in it.

#ifndef BURNSTAGE_STAGING_POSIX_FOLDER_TRAITS_H_
#define BURNSTAGE_STAGING_POSIX_FOLDER_TRAITS_H_

#include <linux/fs.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"
#include "staging/posix/common.h"

namespace burnstage {
namespace detail {

// What a folder passes on to the files made in it, as far as it can be
// read: its file system and mount, its group (which it hands down where it
// is set-group-ID or its mount is grpid), its
// extended attributes (default ACL, security label) and its inheritable
// flags and project. Two folders with equal traits make equal files.
struct FolderTraits {
  dev_t device = 0;
  uint64_t mount = 0;
  mode_t setgid = 0;
  gid_t group = 0;
  std::vector<std::string> attributes;  // name and value, one after the other
  int flags_error = 0;
  unsigned flags = 0;
  int fsx_error = 0;
  struct fsxattr fsx = {};

  bool operator==(const FolderTraits& other) const {
    return device == other.device && mount == other.mount && setgid == other.setgid &&
           group == other.group && attributes == other.attributes &&
           flags_error == other.flags_error && flags == other.flags &&
           fsx_error == other.fsx_error && fsx.fsx_xflags == other.fsx.fsx_xflags &&
           fsx.fsx_extsize == other.fsx.fsx_extsize && fsx.fsx_projid == other.fsx.fsx_projid &&
           fsx.fsx_cowextsize == other.fsx.fsx_cowextsize;
  }
};

// Opens the folder `path` for reading its traits, or returns an invalid
// descriptor.
UniqueFd OpenForTraits(const Text& path);

// Reads the traits of the open folder `fd` into `traits`. Returns false
// when they cannot all be read.
bool ReadFolderTraits(const UniqueFd& fd, FolderTraits* traits);

}  // namespace detail
}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_POSIX_FOLDER_TRAITS_H_
