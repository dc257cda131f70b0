// Copies of files, one at a time or prepared ahead and named later.

#ifndef BURNSTAGE_PLATFORM_COPY_H_
#define BURNSTAGE_PLATFORM_COPY_H_

#include <cstdint>
#include <memory>
#include <optional>

#include "common/text.h"

namespace burnstage {

// Raises MessageError "Staging needs the /proc file system mounted" where
// the copies cannot be made at all: on Linux when /proc is not mounted (a
// container or chroot without it), through which each copy opens the very
// source it checked; nothing on Windows.
void CheckCopiesCanBeMade();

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

// Ends the copies of a run that ends early, by an error or by Ctrl+C, so
// that the end of the process leaves no temporary file behind: where a copy
// is made in a file that is marked to be deleted only after it is made (on
// Windows, on file systems without links to such files: FAT, some shares),
// every such file begun later fails (ERROR_OPERATION_ABORTED), and the
// call waits, at most two seconds, until each one in flight is marked or
// gone. For any thread; the process ends after it. Nothing on POSIX, whose
// temporary files are unnamed or removed by its own handlers.
void EndCopiesInFlight();

}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_COPY_H_
