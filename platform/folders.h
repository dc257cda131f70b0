// Folders: the shell's special folders, making folders, the names the
// system cannot hold, and a folder's identity and change time.

#ifndef BURNSTAGE_PLATFORM_FOLDERS_H_
#define BURNSTAGE_PLATFORM_FOLDERS_H_

#include <cstddef>
#include <cstdint>

#include "common/text.h"

namespace burnstage {

// The user's CD staging folder, relative to the profile folder: the folder
// the shell burns CDs from on Windows XP.
extern const char StagingSubpath[];

// The folder the shell burns CDs from on Windows Vista and later, relative
// to the local application data folder.
extern const char LocalAppDataStagingSubpath[];

constexpr int kCsidlLocalAppdata = 0x1c;
constexpr int kCsidlCookies = 0x21;
constexpr int kCsidlCdburnArea = 0x3b;
constexpr int kCsidlFlagDontVerify = 0x4000;

// Sets `path` to the current user's special folder `csidl`, as the shell
// tells it, which need not be an absolute path. Three are asked for:
// kCsidlCookies, the Cookies folder directly inside the profile folder,
// which must exist; and, with kCsidlFlagDontVerify, kCsidlCdburnArea, the
// folder the shell burns CDs from, and kCsidlLocalAppdata, which need not
// exist yet and which only the Windows shell knows. Returns zero on
// success, the only answer that sets `path`; a negative value on failure;
// another positive value (S_FALSE) when the shell knows no such folder.
int32_t SHGetFolderPathA(int csidl, Text* path);

// True where the shell burns CDs from LocalAppDataStagingSubpath in the
// local application data folder: on Windows Vista and later.
bool ShellBurnsFromLocalAppData();

// Creates the folder `path`. Returns false on failure, when GetLastError
// tells kErrorPathNotFound (a parent is missing) and kErrorAlreadyExists
// apart from all other causes.
bool CreateDirectoryA(const Text& path);

// True when the system cannot hold a file or folder named `name`, though
// the name looks fine elsewhere: on Windows one whose end Win32 drops, as
// WindowsDropsEndOf tells; nothing on POSIX.
bool SystemCannotHoldName(const Text& name);

// True when Windows reserves `name` for a device, as IsWindowsDeviceName
// tells, which Win32 takes for the device wherever such a name ends a path;
// nothing on POSIX.
bool SystemReservesName(const Text& name);

// The longest name, in NameLengthOnSystem's units, that the file system
// holding the folder `path` gives a file or folder in it: where `path` does
// not exist yet, the file system of its nearest existing parent. On POSIX
// pathconf's _PC_NAME_MAX in bytes, the largest size_t where it tells no
// limit or none of the folders can be asked; on Windows 255 UTF-16 code
// units, the limit of its file systems.
size_t LongestNameOnSystem(const Text& path);

// The length of the name `name` as the system limits it: bytes on POSIX,
// UTF-16 code units on Windows (bytes where `name` is not UTF-8).
size_t NameLengthOnSystem(const Text& name);

// True when `name` holds a character that Windows allows in no name: one of
// : * ? " < > | or a character below U+0020; nothing on POSIX.
bool SystemRefusesNameCharacter(const Text& name);

// True when `path`, read as a folder below another, names a root of its
// own instead: on Windows a drive (a letter and a colon first, as in C:x
// and C:\x), a share or a device path (two separators first, as in
// \\server\share, \\?\C:\x and \\.\C:\x); nothing on POSIX, where a
// leading separator is joined like any other.
bool SystemTakesPathForRoot(const Text& path);

constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFF;

// Returns the attributes of the file or folder `path`, links followed:
// kFileAttributeDirectory set for a folder; kInvalidFileAttributes on
// failure.
uint32_t GetFileAttributesA(const Text& path);

// The identity of a folder: equal for two paths that reach the same folder.
// File ids have 64 bits on most file systems and 128 on some (ReFS, some
// SMB servers); a 64-bit one leaves `index_high` zero.
struct FolderIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;       // the file id, or the low half of a 128-bit one
  uint64_t index_high = 0;  // the high half of a 128-bit file id
  bool operator==(const FolderIdentity& other) const {
    return volume == other.volume && index == other.index && index_high == other.index_high;
  }
};

// Sets `identity` to the identity of the folder `path`, links followed.
// Returns false on failure.
bool GetFolderIdentity(const Text& path, FolderIdentity* identity);

// When the entries of a folder last changed, read together with its
// identity: its change time, and whether that time is settled, so that a
// later reading of the same time proves that no entry has changed since.
struct FolderChange {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  // On POSIX: the change time lies more than kSettledChangeSeconds before
  // the moment it was read, on a local file system whose times come from
  // this machine's clock in steps of at most two seconds (ext4, xfs,
  // btrfs, tmpfs, f2fs). Every later change of an entry (one made, removed
  // or renamed) then gives the folder a later change time. Never on
  // Windows.
  bool settled = false;
};

// How old a change time must be, in seconds, to be settled: more than the
// coarsest step of the file systems' times and of the kernel's clock.
constexpr int64_t kSettledChangeSeconds = 3;

// As GetFolderIdentity, and sets `change` to when the folder's entries last
// changed, read by the same call (one statx on POSIX).
bool GetFolderIdentity(const Text& path, FolderIdentity* identity, FolderChange* change);

// True when two readings of a folder, `earlier` and then `later`, prove that
// it held the same entries at both: the same identity and the same change
// time, the earlier one settled. False whenever that cannot be shown; a
// listing made after the earlier reading is then the folder's listing at
// the later one only where this holds.
inline bool ProvesSameEntries(const FolderIdentity& earlier_identity, const FolderChange& earlier,
                              const FolderIdentity& later_identity, const FolderChange& later) {
  return earlier.settled && earlier_identity == later_identity &&
         earlier.seconds == later.seconds && earlier.nanoseconds == later.nanoseconds;
}

}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_FOLDERS_H_
