#ifndef BURNSTAGE_STAGING_PLATFORM_H_
#define BURNSTAGE_STAGING_PLATFORM_H_

// The few file and shell operations of the system that the staging code
// rests on, with the names and contracts of their Win32 counterparts. On
// Windows they are thin wrappers over the real functions; elsewhere a POSIX
// implementation gives the same inputs the same results and the same error
// codes. Every path and name is Text in UTF-8, on Windows too, on every
// version: the Windows layer hands the system UTF-16 and extended-length
// paths, and gives back what the system tells in UTF-8, whatever the
// process's ANSI code page is. A path that holds a NUL byte is refused with
// kErrorInvalidName, on Windows also one that is not UTF-8. A failed call
// leaves its code for GetLastError.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"

namespace burnstage {

// The folder separator of the platform's paths.
extern const char kPathSeparator;

// The user's CD staging folder, relative to the profile folder: the folder
// the shell burns CDs from on Windows XP.
extern const char StagingSubpath[];

// The folder the shell burns CDs from on Windows Vista and later, relative
// to the local application data folder.
extern const char LocalAppDataStagingSubpath[];

// True when `byte` separates the folders of a path on this platform.
bool IsPathSeparator(char byte);

// Win32 error codes, as GetLastError reports them.
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorTooManyOpenFiles = 4;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorNotSameDevice = 17;
constexpr uint32_t kErrorNoMoreFiles = 18;
constexpr uint32_t kErrorWriteProtect = 19;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorNotSupported = 50;
constexpr uint32_t kErrorFileExists = 80;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorInvalidName = 123;
constexpr uint32_t kErrorDirNotEmpty = 145;
constexpr uint32_t kErrorBusy = 170;
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kErrorFilenameExcedRange = 206;
constexpr uint32_t kErrorFileTooLarge = 223;
constexpr uint32_t kErrorIoDevice = 1117;
constexpr uint32_t kErrorCantResolveFilename = 1921;

constexpr int kCsidlLocalAppdata = 0x1c;
constexpr int kCsidlCookies = 0x21;
constexpr int kCsidlCdburnArea = 0x3b;
constexpr int kCsidlFlagDontVerify = 0x4000;
constexpr uint32_t kFileAttributeDirectory = 0x10;
constexpr uint32_t kFileAttributeNormal = 0x80;
constexpr int kMaxPath = 260;
// The room for an entry's name in UTF-8 with its NUL: a Windows name of up
// to 255 UTF-16 units takes at most 765 bytes; FUSE allows 1,024 bytes.
constexpr int kMaxNameBytes = 1025;

// The directory-entry record of a folder search.
struct FindData {
  uint32_t dwFileAttributes = 0;       // kFileAttributeDirectory set for a folder
  char cFileName[kMaxNameBytes] = {};  // the entry's name, NUL-terminated
};

// A running folder search; opaque, defined by each platform.
struct FolderSearch;
using SearchHandle = FolderSearch*;
constexpr SearchHandle kInvalidSearchHandle = nullptr;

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
// the name looks fine elsewhere: on Windows one that ends with a space or a
// dot (other than "." and ".."), which Win32 would drop; nothing on POSIX.
bool SystemCannotHoldName(const Text& name);

// True when Windows reserves `name` for a device: CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM1 to COM9 and LPT1 to LPT9 (also with the superscript
// digits 1, 2 and 3), in any case, also with an extension or with spaces
// before it ("aux.c", "nul .txt", "lpt1.tar.gz"), which Win32 takes for the
// device wherever such a name ends a path; nothing on POSIX.
bool SystemReservesName(const Text& name);

// The paths a user typed for one command: while the object lives, a path
// handed to this layer that is one of them, or one of them with names
// joined to it by separators, reaches the system as that typed path made
// full once, as the system makes the path of a folder full (on Windows by
// GetFullPathNameW with a separator after it: both separators, "." and
// ".." resolved, and then extended-length), with the joined names kept
// exactly as they are: the names that listings return and the elements the
// tool appends, so that "aux", "con.h", "f." and "g " are names like any
// other. The longest typed path that a path starts with counts; any other
// path is made full whole. Made by the thread that runs the command before
// its copies start, and ended after they end; nothing on POSIX, where no
// path is rewritten.
class TypedPaths {
 public:
  explicit TypedPaths(const std::vector<Text>& paths);
  TypedPaths(const TypedPaths&) = delete;
  TypedPaths& operator=(const TypedPaths&) = delete;
  ~TypedPaths();

  struct Roots;  // what each platform holds of the paths

 private:
  std::unique_ptr<Roots> roots_;
};

// Returns the index of the first of `names`, the entries of one folder,
// that the system cannot tell apart from one before it, or names.size()
// when it tells them all apart: on Windows two names equal as
// CompareStringOrdinal compares them ignoring case ("Sub" and "sub"); on
// POSIX, whose names are their bytes, never.
size_t FirstNameSystemCannotTellApart(const NameList& names);

// Starts a search of the entries matching `pattern`: a folder, a separator
// and a file name pattern where '*' matches any run of characters, '?' one
// UTF-16 code unit (a character, or half of one beyond the BMP), letters
// match either case, also beyond ASCII, and "*.*" matches every name. On
// POSIX names are matched as MatchesWildcard tells: as UTF-8, and byte by
// byte where the name or the pattern is not UTF-8. Fills `data` with the
// first entry and returns the handle, which FindClose must end; returns
// kInvalidSearchHandle with kErrorFileNotFound when nothing matches,
// kErrorPathNotFound when the folder does not exist, another code otherwise.
SearchHandle FindFirstFileA(const Text& pattern, FindData* data);

// Fills `data` with the next entry of `search`. Returns false at the end,
// with kErrorNoMoreFiles, or on failure, with another code.
bool FindNextFileA(SearchHandle search, FindData* data);

// Ends `search` and frees it. Returns false on failure.
bool FindClose(SearchHandle search);

// Copies the file `existing` to `target`, with its last-write time and
// attributes, as CopyFileA with fail-if-exists set: it fails, copying
// nothing, when `target` exists. The target appears complete or not at all,
// also when the process dies midway. Returns false on failure.
bool CopyFileA(const Text& existing, const Text& target);

// The copy of one file that FolderCopy::Prepare has made ready but not yet
// named: its content, times and attributes, written to the device, in a
// file that no name reaches (or a hidden one that goes with the process),
// or the error code that stopped it. Dropped unnamed, it vanishes.
class PreparedCopy {
 public:
  PreparedCopy();
  PreparedCopy(PreparedCopy&& other) noexcept;
  PreparedCopy& operator=(PreparedCopy&& other) noexcept;
  PreparedCopy(const PreparedCopy&) = delete;
  PreparedCopy& operator=(const PreparedCopy&) = delete;
  ~PreparedCopy();

  // True when the preparation failed; FolderCopy::Name then fails with its
  // code.
  bool failed() const;

  // The size of the source as the preparation read it; 0 when it failed.
  uint64_t source_size() const;

  struct File;  // what each platform holds of the copy

 private:
  friend class FolderCopy;
  std::unique_ptr<File> file_;
};

// The copies of files from one folder into another, name by name: the
// operation over one folder's files. It opens what it needs of the two
// folders at its first copy and lets go of it when it ends.
class FolderCopy {
 public:
  // Readies copies from the folder `source` into the folder `target`; an
  // empty path is the current folder. Opens nothing yet.
  FolderCopy(const Text& source, const Text& target);
  // As above, for copies that Prepare makes in the target folder of
  // `holding`, which must exist and outlive this object, while `target`
  // need not exist yet: where CopiesCanBePreparedInAnotherFolder. Name
  // links such a copy into `target` where a file made there would have
  // been the same (owner, group, permissions, ACL, label, flags), and
  // otherwise copies the file again into `target` itself.
  FolderCopy(const Text& source, const Text& target, FolderCopy& holding);
  FolderCopy(const FolderCopy&) = delete;
  FolderCopy& operator=(const FolderCopy&) = delete;
  ~FolderCopy();

  // Copies the file `name` of the source folder to the same name in the
  // target folder as CopyFileA does with the two paths that AppendPathElement
  // makes of each folder and `name`: the same result, the same error codes.
  // Returns false on failure. The same as Name(Prepare(name)), made in the
  // target folder itself.
  bool Copy(const Text& name);

  // Does all of Copy(name) that no one can see: the source opened, its
  // content, times and attributes copied and written to the device, into a
  // file that has no name yet. Where the target's file system offers no
  // such file and a copy would show under a temporary name, it does
  // nothing and Name does the whole copy. Several threads may prepare
  // copies of different names at once; a call never changes GetLastError,
  // the result holds its code.
  PreparedCopy Prepare(const Text& name);

  // True when Name can give the copy `prepared` its name as it is: its
  // preparation did not fail, it was made where a file made in the target
  // folder would have been the same, and its source name still reaches the
  // file it was read from, unchanged since (the same device, inode, size,
  // modification and change time; on POSIX). Otherwise the file is to be
  // copied anew by Copy, as one at a time would copy it now. Where it reads
  // the status of the source name for this (on POSIX, when the preparation
  // did not fail), it sets `source_size`, unless null, to the size it read,
  // the size GetFileSizeByName would tell now; otherwise it leaves it
  // empty. For the thread that made the FolderCopy.
  bool CanName(const PreparedCopy& prepared, std::optional<uint64_t>* source_size = nullptr);

  // Gives the copy `prepared` its name, which ends the copy as Copy would;
  // for the thread that made the FolderCopy. The copy holds its file open
  // until it is dropped, by any thread. Returns false on failure, also
  // with the code of a failed preparation.
  bool Name(const PreparedCopy& prepared);

 private:
  struct Folders;  // what each platform holds of the two folders
  std::unique_ptr<Folders> folders_;
};

// True when FolderCopy can prepare copies in another folder than their
// target, to be linked into it later: on POSIX, where a file keeps what it
// was made with; not on Windows, where a file moved to another folder
// keeps the permissions it inherited from the first.
bool CopiesCanBePreparedInAnotherFolder();

// Writes the names and data of every copy of the run, and the names of the
// folders it created (on POSIX), from the caches of their file systems to
// the devices, and has each device empty its write
// cache, so that they survive a power cut and a removed disk: the flush at
// the end of a run, for the thread that made the copies. Returns false on
// failure.
bool FlushStagedFiles();

// The number of files the process may have open at once.
size_t OpenFileLimit();

// The number of processors the process may run on (its affinity mask on
// Linux and Windows), at least 1.
size_t UsableProcessorCount();

// Readies the calling thread, a worker that prepares copies, for its work:
// a signal that ends the run is left to the thread that names copies, which
// holds it back while it makes a temporary file.
void PrepareWorkerThread();

// Returns the error code of the last failed call of this layer.
uint32_t GetLastError();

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

// True when a folder search matches names as MatchesWildcard tells, so that
// one search of every name ("*.*"), its names matched by a Wildcard, gives
// the entries that a search of the pattern gives: on POSIX; not on Windows,
// where the system matches the names.
bool SearchesMatchByWildcard();

// Returns the program's arguments, argv[0] first, in UTF-8: on POSIX
// `argv[0..argc)` as they are; on Windows the wide command line split as
// the C runtime splits it, whatever the ANSI code page, `argc` and `argv`
// unused. A lone surrogate, which no file name in UTF-8 can hold, is given
// as U+FFFD.
std::vector<Text> GetProgramArguments(int argc, const char* const argv[]);

// Opens the file `path` for reading, in binary mode, and returns it for
// the caller to close; returns null when it cannot be opened, and for a
// path that holds a NUL byte (on Windows also one that is not UTF-8) or
// names anything but a regular file or a pipe: a folder, or a device,
// which is not opened at all on POSIX.
std::FILE* OpenFileForReading(const Text& path);

// Sets `size` to the size in bytes of the file `path`, links followed, as
// a copy of it would read it. Returns false on failure.
bool GetFileSizeByName(const Text& path, uint64_t* size);

// True when standard output goes to a terminal or console.
bool StandardOutputIsTerminal();

// True when standard error goes to a terminal or console.
bool StandardErrorIsTerminal();

// Readies the process for a run: a write past a file size limit fails with
// kErrorFileTooLarge instead of ending the process, and a closed standard
// error is held by the null device, so that no file the run opens takes its
// number. Returns false, doing nothing, when standard output is closed or
// its handle is invalid.
bool PrepareProcess();

// Writes all of `text` to `stream`, standard output or standard error.
// Returns false when not all of it could be written.
bool WriteStandardStream(std::FILE* stream, const Text& text);

// Sets `text` to the UTF-16 code units `units` in UTF-8. Returns false at
// a surrogate without its partner.
bool ConvertUtf16ToText(const std::u16string& units, Text* text);

// Brings the command file content `content`, which has no byte order mark,
// into UTF-8: on POSIX it is taken as it is; on Windows content that is not
// UTF-8 is decoded from the system's ANSI code page, in which "ANSI" files
// are saved. Returns false when it cannot be decoded.
bool ConvertEightBitText(Text* content);

// Returns the simple uppercase mapping of the Unicode character `character`,
// or `character` itself when it has none (as U+00DF, the sharp s), by which
// a folder search lets letters match either case.
char32_t UppercaseCharacter(char32_t character);

// True when `argument` is exactly the platform's own way of asking a console
// tool for help: "/?" on Windows; nothing elsewhere, where "/?" is a path.
bool IsPlatformHelpRequest(const Text& argument);

// True when `path` holds a NUL byte, which no platform call can take.
inline bool HoldsNulByte(const Text& path) { return path.find('\0') != Text::npos; }

}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_PLATFORM_H_
