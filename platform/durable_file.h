// New files that appear under their name only whole, or not at all, also
// when the process is killed or the power fails: the staged copies and the
// disc image alike. Made where no name reaches them (O_TMPFILE), or where
// the file system has no such files (FAT, FUSE, NFS) under a hidden name of
// fixed length that the termination signals remove; then named by a link
// or a rename that fails when the name is taken. Linux only.

#ifndef BURNSTAGE_PLATFORM_DURABLE_FILE_H_
#define BURNSTAGE_PLATFORM_DURABLE_FILE_H_

#include <sys/types.h>

#include <memory>

#include "common/text.h"
#include "platform/unique_fd.h"

namespace burnstage {

// Makes a file open for writing with the permission bits `mode` that no name
// reaches, in the folder `path` relative to the folder `folder` (a
// descriptor, or AT_FDCWD). Returns it, or nothing with errno set, for which
// HasNoUnnamedFiles tells a file system that cannot make one.
UniqueFd MakeUnnamedFile(int folder, const char* path, mode_t mode);

// True when `error`, the errno of MakeUnnamedFile, says that the folder's
// file system makes no unnamed files, so that a file is to be made under a
// temporary name there instead.
bool HasNoUnnamedFiles(int error);

// Gives the unnamed file `fd` the name `name` in the folder `folder`, which
// fails with EEXIST when the name is taken: by its descriptor, or through
// its DescriptorPath where the kernel asks for a capability for that.
// Returns false with errno set on failure.
bool LinkUnnamedFile(int fd, int folder, const Text& name);

// A new file under a temporary name in a folder: removed when it goes
// without its final name, and removed before the process ends when a
// termination signal (SIGHUP, SIGINT, SIGTERM) ends it. A run has at most
// one at a time. Its name, ".burnstage-<process>-<time>-<count>.tmp"
// (TemporaryCopyName), is unique to the run and to the file, and of fixed
// length whatever the final name's.
class TemporaryFile {
 public:
  // Creates the file in the folder `folder` (a descriptor) with the
  // permission bits `mode`; test the object for success, errno tells the
  // failure (EEXIST for a taken temporary name).
  TemporaryFile(int folder, mode_t mode);
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  explicit operator bool() const { return created_; }
  int fd() const { return fd_; }

  // Closes the file. Returns false with errno set on failure, which is
  // where some network file systems report failed writes.
  bool Close();

  // Gives the closed, complete file the name `name` in its folder, in a way
  // that fails if `name` is taken: by a rename that refuses to replace, or
  // by a second link and the removal of the temporary name, whichever the
  // file system offers (NFS and FUSE have no such rename, FAT has no
  // links). Where it has neither, an exclusive create claims the name and
  // the file is renamed over that empty file, with the termination signals
  // held in between so that none leaves it behind; only a SIGKILL between
  // the two calls can. Returns false with errno set on failure, EEXIST when
  // the name is taken.
  bool GiveName(const Text& name);

 private:
  bool Rename(const Text& name);

  const int folder_;
  const Text name_;
  int fd_ = -1;
  bool created_ = false;
  bool named_ = false;
};

// A new file for the path `path`, made in its folder as above: unnamed, or
// under a temporary name there. The caller writes it through fd(); Complete
// makes it durable and names it; dropped before that, it vanishes.
class DurableNewFile {
 public:
  // Makes the file with the permission bits `mode`; test the object for
  // success, errno tells the failure.
  DurableNewFile(const Text& path, mode_t mode);
  DurableNewFile(const DurableNewFile&) = delete;
  DurableNewFile& operator=(const DurableNewFile&) = delete;
  ~DurableNewFile();

  explicit operator bool() const { return unnamed_ || hidden_; }
  int fd() const;

  // Writes the whole file to the device, gives it its name, which fails
  // with EEXIST when the name is taken meanwhile, then writes the folder's
  // entries to the device. Returns false with errno set on failure.
  bool Complete();

 private:
  const Text path_;
  UniqueFd folder_{-1};
  UniqueFd unnamed_{-1};
  std::unique_ptr<TemporaryFile> hidden_;
};

}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_DURABLE_FILE_H_
