// Copies made under a temporary name, then renamed.

#include "staging/posix/temporary_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>

#include "staging/platform.h"
#include "staging/posix/content_ways.h"
#include "staging/posix/flush.h"

namespace burnstage {
namespace detail {
namespace {

// The signals that end a run with its temporary file removed.
constexpr int kTerminationSignals[] = {SIGHUP, SIGINT, SIGTERM};

// Room for the longest name NextTemporaryName makes, with its NUL.
constexpr size_t kTemporaryNameSize = 80;

// The temporary file that a termination signal removes before the process
// ends: the descriptor of its folder and its name, written while
// `temporary_pending` is false and read by the handler while it is true,
// and its own descriptor while it is open.
// Only the thread that names copies makes temporary files, one at a time,
// so there is at most one.
int temporary_folder = -1;
char temporary_name[kTemporaryNameSize] = {};
std::atomic<bool> temporary_pending{false};
std::atomic<int> temporary_descriptor{-1};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler reads them");

void RemoveTemporaryAndEnd(int signal_number) {
  // The code the signal interrupted may yet read errno before the process
  // ends.
  const int interrupted_errno = errno;
  if (temporary_pending.load()) {
    // Closed first: a FUSE or NFS file system keeps a file removed while
    // open under a hidden name of its own until its last close.
    const int open_descriptor = temporary_descriptor.load();
    if (open_descriptor >= 0) close(open_descriptor);
    unlinkat(temporary_folder, temporary_name, 0);
  }
  // The handler was reset to the default action on entry: the signal raised
  // again ends the process with its usual status once the handler returns.
  raise(signal_number);
  // raise returns: the signal is held back while its handler runs.
  // cppcheck-suppress unreachableCode
  errno = interrupted_errno;
}

// Makes the termination signals remove the pending temporary file before
// they end the process; the first call does it for the rest of the run. A
// signal the run was started with ignored (as nohup does with SIGHUP) stays
// ignored.
void RemoveTemporaryOnTermination() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action = {};
  action.sa_handler = RemoveTemporaryAndEnd;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kTerminationSignals) sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : kTerminationSignals) {
    struct sigaction old = {};
    if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      sigaction(signal_number, &action, nullptr);
    }
  }
}

// Holds the termination signals back while it lives; one that arrives
// meanwhile is handled when it ends.
class TerminationSignalsHeld {
 public:
  TerminationSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : kTerminationSignals) sigaddset(&held, signal_number);
    sigprocmask(SIG_BLOCK, &held, &old_);
  }
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;
  ~TerminationSignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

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
    RemoveTemporaryOnTermination();
    // A signal between the create and the record would leave the file; one
    // while the name is recorded but the create failed on a taken name would
    // remove a file that is not ours.
    const TerminationSignalsHeld held;
    fd_ = openat(folder, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ < 0) return;
    created_ = true;
    temporary_descriptor.store(fd_);
    temporary_folder = folder;
    name_.copy(temporary_name, sizeof temporary_name - 1);
    temporary_pending.store(true);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) Close();
    if (created_ && !named_) unlinkat(folder_, name_.c_str(), 0);
    temporary_pending.store(false);
  }

  explicit operator bool() const { return created_; }
  int fd() const { return fd_; }

  // Closes the file. Returns false with errno set on failure, which is where
  // some network file systems report failed writes.
  bool Close() {
    const int closed = fd_;
    fd_ = -1;
    temporary_descriptor.store(-1);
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
