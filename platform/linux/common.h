// What the Linux platform files share: the error codes a failed call
// leaves for GetLastError, the parts of a path, and the file systems whose
// ways the tool knows.

#ifndef BURNSTAGE_PLATFORM_LINUX_COMMON_H_
#define BURNSTAGE_PLATFORM_LINUX_COMMON_H_

#include <sys/statfs.h>

#include <cstdint>

#include "common/text.h"
#include "platform/unique_fd.h"

namespace burnstage {
namespace detail {

// The Win32 code of the same meaning as `error`.
uint32_t ErrorCodeFromErrno(int error);

// Leaves `code` for GetLastError; returns false.
bool Fail(uint32_t code);

// As Fail, with the code of errno.
bool FailWithErrno();

// As FailWithErrno, for a call on a path whose folder may be missing.
bool FailWithErrnoInFolder();

// The folder part of `path`: "." without a separator, "/" for the root.
Text FolderOf(const Text& path);

// The last element of `path`.
Text NameOf(const Text& path);

// True for the local disk file systems whose ways the tool knows (ext2 to
// ext4, xfs, btrfs, f2fs, tmpfs): their times come from this machine's
// clock, their flush (syncfs) writes every change of their folders, and
// they make a file with the mode asked for where no default ACL says
// otherwise. Network and FUSE file systems may do none of these.
bool IsKnownLocalFileSystem(const struct statfs& file_system);

}  // namespace detail
}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_LINUX_COMMON_H_
