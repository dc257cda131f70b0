// Copies made under a temporary name, then renamed.

#include "platform/linux/temporary_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/errors.h"
#include "platform/linux/content_ways.h"
#include "platform/linux/flush.h"
#include "platform/linux/pending_removal.h"

namespace burnstage {
namespace detail {
namespace {

// The name of the next temporary file of this run, unique by construction.
//
// A source may hold a file of any name, and any of them may be staged, so
// no name is safe by its form alone; this one is made of what tells this
// run apart from every other: the process id, unique among running
// processes, the time of the run's first temporary name, which tells it
// from an earlier run with the same id (a run ended by SIGKILL leaves its
// temporary file), and a count, unique within the run. Two runs never make
// the same name, nor one run twice, so a clash needs a staged copy of a
// file that bears this very name; O_EXCL then refuses it and nothing is
// overwritten. The name does not depend on the final name: its length is
// fixed and short, within every file system's limit, whatever the final
// name's length. It starts with a dot (hidden) and holds only letters,
// digits, '-' and '.', with no dot at the end, which FAT and SMB names keep
// as they are.
Text NextTemporaryName() {
  static const Text prefix = ".burnstage-" + std::to_string(getpid()) + "-" +
                             std::to_string(static_cast<long long>(std::time(nullptr))) + "-";
  static unsigned long long count = 0;
  return prefix + std::to_string(count++) + ".tmp";
}

// A new file under a temporary name in a folder: removed when it goes out
// of scope without its final name, and removed before the process ends when
// a termination signal ends it.
class TemporaryFile {
 public:
  // Creates the file in the folder `folder` with the permission bits `mode`;
  // test the object for success, errno tells the failure.
  TemporaryFile(int folder, mode_t mode) : folder_(folder), name_(NextTemporaryName()) {
    RemovePendingFileOnTermination();
    // A signal between the create and the record would leave the file; one
    // while the name is recorded but the create failed on a taken name would
    // remove a file that is not ours.
    const TerminationSignalsHeld held;
    fd_ = openat(folder, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ < 0) return;
    created_ = true;
    SetPendingRemoval(folder, name_.c_str(), fd_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) Close();
    if (created_ && !named_) unlinkat(folder_, name_.c_str(), 0);
    ClearPendingRemoval();
  }

  explicit operator bool() const { return created_; }
  int fd() const { return fd_; }

  // Closes the file. Returns false with errno set on failure, which is where
  // some network file systems report failed writes.
  bool Close() {
    const int closed = fd_;
    fd_ = -1;
    ForgetPendingDescriptor();
    return close(closed) == 0;
  }

  // Gives the closed, complete file the name `name` in its folder. Returns
  // false with errno set on failure, EEXIST when the name is taken.
  bool GiveName(const Text& name) {
    named_ = Rename(name);
    return named_;
  }

 private:
  // Renames the file in a way that fails if `name` is taken: by a rename
  // that refuses to replace, or by a second link and the removal of the
  // temporary name, whichever the file system offers (NFS and FUSE have no
  // such rename, FAT has no links). Where it has neither, an exclusive
  // create claims the name and the file is renamed over that empty file,
  // with the termination signals held in between so that none leaves it
  // behind; only a SIGKILL between the two calls can.
  bool Rename(const Text& name) {
    const char* temporary = name_.c_str();
    if (renameat2(folder_, temporary, folder_, name.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (linkat(folder_, temporary, folder_, name.c_str(), 0) == 0) {
      // Should this fail, the copy is complete under its name all the same
      // and only a hidden second name stays.
      unlinkat(folder_, temporary, 0);
      return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
    const TerminationSignalsHeld held;
    const int placeholder =
        openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
    if (placeholder < 0) return false;
    close(placeholder);
    if (renameat(folder_, temporary, folder_, name.c_str()) == 0) return true;
    const int error = errno;
    unlinkat(folder_, name.c_str(), 0);
    errno = error;
    return false;
  }

  const int folder_;
  const Text name_;
  int fd_ = -1;
  bool created_ = false;
  bool named_ = false;
};

}  // namespace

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
