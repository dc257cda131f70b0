// The file copies over POSIX and Linux calls: content into an unnamed or
// hidden new file, then the final name, so that a copy is whole or absent.

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "staging/platform.h"
#include "staging/posix/common.h"

namespace burnstage {

using detail::ErrorCodeFromErrno;
using detail::Fail;
using detail::FailWithErrno;
using detail::FailWithErrnoInFolder;
using detail::FolderOf;
using detail::NameOf;
using detail::UniqueFd;

namespace {

// What a folder pass has learnt of the ways to copy content into its
// target folder from each source device: whether the file systems answered
// that they cannot share extents (FICLONE) or copy in the kernel
// (copy_file_range) between the two. Only an answer about the pair of file
// systems is kept, never one about a single file, so a way that works is
// never given up. The copies of several threads share it.
class ContentWays {
 public:
  bool MayClone(dev_t source) const { return !Holds(clone_refused_, source); }
  bool MayCopyInKernel(dev_t source) const { return !Holds(kernel_copy_refused_, source); }
  void CloneRefused(dev_t source) { Add(&clone_refused_, source); }
  void KernelCopyRefused(dev_t source) { Add(&kernel_copy_refused_, source); }

 private:
  bool Holds(const std::vector<dev_t>& devices, dev_t device) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::find(devices.begin(), devices.end(), device) != devices.end();
  }
  void Add(std::vector<dev_t>* devices, dev_t device) {
    const std::lock_guard<std::mutex> lock(mutex_);
    devices->push_back(device);
  }

  mutable std::mutex mutex_;
  std::vector<dev_t> clone_refused_;
  std::vector<dev_t> kernel_copy_refused_;
};

// True when `error` says that the file systems of the two files offer no
// such copy between them at all, not that this one file cannot be copied.
bool RefusedForTheFileSystems(int error) {
  return error == EOPNOTSUPP || error == ENOTTY || error == EXDEV || error == ENOSYS;
}

// How a copy step ended.
enum class Step { kDone, kRefused, kFailed };

// Copies `size` bytes, or all bytes up to the end when `size` is 0 (a
// pseudo file shows no size yet has content), by `transfer`, which moves up
// to its count of bytes from the source to the copy, each at its file
// position, and returns how many, 0 at the end of the source, or -1 with
// errno set. A source that ends early is copied up to its end; one that
// grows meanwhile is copied as far as `size`, the size it had when the copy
// took its times. kRefused when it fails before it copied anything with
// errno EXDEV, ENOSYS, EINVAL or EOPNOTSUPP: the call does not serve these
// files, and another may.
template <typename Transfer>
Step TransferContent(off_t size, Transfer transfer) {
  constexpr off_t kChunk = off_t{1} << 30;
  const bool to_end = size == 0;
  off_t remaining = size;
  bool copied_any = false;
  while (to_end || remaining > 0) {
    const ssize_t copied =
        transfer(static_cast<size_t>(to_end ? kChunk : std::min(remaining, kChunk)));
    if (copied == 0) return Step::kDone;
    if (copied < 0) {
      const bool unsupported =
          errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP;
      return copied_any || !unsupported ? Step::kFailed : Step::kRefused;
    }
    copied_any = true;
    remaining -= copied;
  }
  return Step::kDone;
}

// The size of the buffer of a copy through user space.
constexpr size_t kBufferSize = size_t{256} << 10;

// A thread's buffer for copies through user space, made at its first such
// copy; page-aligned, which the kernel copies from and to fastest.
class CopyBuffer {
 public:
  CopyBuffer() = default;
  CopyBuffer(const CopyBuffer&) = delete;
  CopyBuffer& operator=(const CopyBuffer&) = delete;
  ~CopyBuffer() { std::free(data_); }

  // The buffer, or null when there is no memory for it.
  char* get() {
    if (data_ == nullptr) data_ = static_cast<char*>(std::aligned_alloc(4096, kBufferSize));
    return data_;
  }

 private:
  char* data_ = nullptr;
};

thread_local CopyBuffer thread_copy_buffer;

// Moves up to `count` bytes from `in` to `out` through the buffer; as
// copy_file_range, it returns how many, 0 at the end, or -1.
ssize_t ReadAndWrite(int in, int out, size_t count) {
  char* const copy_buffer = thread_copy_buffer.get();
  if (copy_buffer == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  const ssize_t read_count = read(in, copy_buffer, std::min(count, kBufferSize));
  if (read_count <= 0) return read_count;
  for (ssize_t written = 0; written < read_count;) {
    const ssize_t count_written =
        write(out, copy_buffer + written, static_cast<size_t>(read_count - written));
    if (count_written < 0) return -1;
    written += count_written;
  }
  return read_count;
}

// Copies the content of `in`, whose status is `source`, to the empty file
// `out` the fastest way the file systems allow: a shared extent, an
// in-kernel copy, a copy from file to file (sendfile), or a read and write
// loop. Returns false with errno set on failure.
bool CopyContent(int in, const struct stat& source, int out, ContentWays& ways) {
  if (ways.MayClone(source.st_dev)) {
    if (ioctl(out, FICLONE, in) == 0) return true;
    if (RefusedForTheFileSystems(errno)) ways.CloneRefused(source.st_dev);
  }
  if (ways.MayCopyInKernel(source.st_dev)) {
    const Step step = TransferContent(source.st_size, [&](size_t count) {
      return copy_file_range(in, nullptr, out, nullptr, count, 0);
    });
    if (step != Step::kRefused) return step == Step::kDone;
    if (RefusedForTheFileSystems(errno)) ways.KernelCopyRefused(source.st_dev);
  }
  const Step step = TransferContent(
      source.st_size, [&](size_t count) { return sendfile(out, in, nullptr, count); });
  if (step != Step::kRefused) return step == Step::kDone;
  return TransferContent(source.st_size,
                         [&](size_t count) { return ReadAndWrite(in, out, count); }) == Step::kDone;
}

// The process's file creation mask, read without changing it, which would
// change it for every thread: 0777, which has every mode set anew, when it
// cannot be read.
mode_t ReadCreationMask() {
  const UniqueFd status(open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (!status) return 0777;
  char buffer[4096];
  const ssize_t size = read(status.get(), buffer, sizeof buffer - 1);
  if (size <= 0) return 0777;
  buffer[size] = '\0';
  const char* line = std::strstr(buffer, "\nUmask:");
  if (line == nullptr) return 0777;
  char* end = nullptr;
  const unsigned long mask = std::strtoul(line + 7, &end, 8);
  return end == line + 7 || mask > 0777 ? 0777 : static_cast<mode_t>(mask);
}

// What a folder passes on to the files made in it, as far as it can be
// read: its file system and mount, its group where it is set-group-ID, its
// extended attributes (default ACL, security label) and its inheritable
// flags and project. Two folders with equal traits make equal files.
struct FolderTraits {
  dev_t device = 0;
  uint64_t mount = 0;
  mode_t setgid = 0;
  gid_t group = 0;                      // only where setgid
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
  if (list_size < 0) return errno == ENOTSUP;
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

// Opens the folder `path` for reading its traits, or returns an invalid
// descriptor.
UniqueFd OpenForTraits(const Text& path) {
  return UniqueFd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
}

// Reads the traits of the open folder `fd` into `traits`. Returns false
// when they cannot all be read.
bool ReadFolderTraits(const UniqueFd& fd, FolderTraits* traits) {
  if (!fd) return false;
  struct statx status;
  if (statx(fd.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_MNT_ID, &status) != 0 ||
      (status.stx_mask & STATX_MNT_ID) == 0) {
    return false;
  }
  traits->device = makedev(status.stx_dev_major, status.stx_dev_minor);
  traits->mount = status.stx_mnt_id;
  traits->setgid = status.stx_mode & S_ISGID;
  traits->group = traits->setgid != 0 ? status.stx_gid : 0;
  if (!ReadAttributes(fd.get(), &traits->attributes)) return false;
  int flags = 0;
  if (ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0) {
    traits->flags = static_cast<unsigned>(flags) & kInheritableFlags;
  } else {
    traits->flags_error = errno;
  }
  if (ioctl(fd.get(), FS_IOC_FSGETXATTR, &traits->fsx) != 0) {
    traits->fsx = {};
    traits->fsx_error = errno;
  }
  traits->fsx.fsx_xflags &= ~static_cast<uint32_t>(FS_XFLAG_HASATTR);
  return true;
}

// The folder that copies go into, with what its first copy learnt of it.
class TargetFolder {
 public:
  // How new files are made in the folder.
  enum class Making {
    kUnknown,        // not yet asked
    kUnnamed,        // unnamed (O_TMPFILE), then linked under their name
    kTemporaryName,  // under a temporary name, then renamed
  };

  explicit TargetFolder(const Text& path) : path_(path.empty() ? "." : path) {}
  TargetFolder(const TargetFolder&) = delete;
  TargetFolder& operator=(const TargetFolder&) = delete;

  const Text& path() const { return path_; }
  int fd() const { return fd_.get(); }
  dev_t device() const { return device_; }
  ContentWays& ways() { return ways_; }

  // Learns how files are made in the folder, once for every thread that
  // copies into it: the first call asks its file system for an unnamed file
  // with the permission bits `mode`, by the folder's path, and its answer
  // decides for every file of the folder; when this call asked and got one,
  // `unnamed` holds it. Returns kUnknown with the code set when the folder
  // cannot be used, which a later call asks again.
  Making LearnMaking(mode_t mode, UniqueFd* unnamed) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (making_ != Making::kUnknown) return making_;
    creation_mask_ = ReadCreationMask();
    UniqueFd out(open(path_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (!out && errno != EOPNOTSUPP && errno != EISDIR) {
      FailWithErrnoInFolder();
      return Making::kUnknown;
    }
    if (!Open(out ? Making::kUnnamed : Making::kTemporaryName)) {
      FailWithErrnoInFolder();
      making_ = Making::kUnknown;
      return making_;
    }
    unnamed->reset(out.release());
    return making_;
  }

  // Opens the folder, once it is known how files are made in it. Returns
  // false with errno set.
  bool Open(Making making) {
    making_ = making;
    fd_.reset(open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd_) return false;
    struct stat folder;
    if (fstat(fd_.get(), &folder) != 0) return false;
    device_ = folder.st_dev;
    modes_as_made_ = MakesFilesWithTheModeAsked();
    return true;
  }

  // True when a file made in the folder with the permission bits `mode`
  // must yet be given them: the process's file creation mask takes some
  // away, or the file system may not give them.
  bool ModeNeedsSetting(mode_t mode) const {
    return !modes_as_made_ || (mode & creation_mask_) != 0;
  }

  // True when the unnamed files made in the folder `holding` are what they
  // would have been had they been made here, so that they can be linked
  // here: both on the same mount, with equal traits, and `holding` makes
  // unnamed files. Opens the folder for the links when so. For the thread
  // that names copies; the answer is kept.
  bool TakesFilesMadeIn(TargetFolder& holding) {
    if (takes_from_holding_ == Answer::kUnknown) {
      takes_from_holding_ = Answer::kNo;
      const std::lock_guard<std::mutex> lock(mutex_);
      const FolderTraits* there = holding.Traits();
      UniqueFd folder = OpenForTraits(path_);
      FolderTraits here;
      if (there != nullptr && making_ != Making::kTemporaryName &&
          ReadFolderTraits(folder, &here) && here == *there &&
          (making_ != Making::kUnknown || holding.PassLearntMaking(this))) {
        // Equal traits: what the holding folder learnt holds here too.
        if (!fd_) {
          fd_.reset(folder.release());
          device_ = here.device;
        }
        takes_from_holding_ = Answer::kYes;
      }
    }
    return takes_from_holding_ == Answer::kYes;
  }

 private:
  // True when the folder's file system gives a new file the permission bits
  // it is made with (the local POSIX file systems; a FUSE daemon or a
  // network server may not), and the folder has no default ACL, which
  // would take some of them away.
  bool MakesFilesWithTheModeAsked() const {
    struct statfs file_system;
    if (fstatfs(fd_.get(), &file_system) != 0) return false;
    switch (static_cast<unsigned long>(file_system.f_type)) {
      case EXT4_SUPER_MAGIC:
      case XFS_SUPER_MAGIC:
      case BTRFS_SUPER_MAGIC:
      case TMPFS_MAGIC:
      case F2FS_SUPER_MAGIC:
        break;
      default:
        return false;
    }
    if (getxattr(path_.c_str(), "system.posix_acl_default", nullptr, 0) >= 0) return false;
    return errno == ENODATA || errno == EOPNOTSUPP;
  }

  // Gives `other`, a folder of the same traits, what this folder learnt of
  // how files are made in it, where it makes unnamed files. Returns false
  // when it does not, or does not know yet.
  bool PassLearntMaking(TargetFolder* other) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (making_ != Making::kUnnamed) return false;
    other->making_ = making_;
    other->modes_as_made_ = modes_as_made_;
    other->creation_mask_ = creation_mask_;
    return true;
  }

  // The folder's traits, read at the first call, or null when they cannot
  // be read. For the thread that names copies.
  const FolderTraits* Traits() {
    if (traits_ == Answer::kUnknown) {
      traits_ = ReadFolderTraits(OpenForTraits(path_), &traits_read_) ? Answer::kYes : Answer::kNo;
    }
    return traits_ == Answer::kYes ? &traits_read_ : nullptr;
  }

  enum class Answer { kUnknown, kYes, kNo };

  const Text path_;
  std::mutex mutex_;  // guards the learning of making_
  UniqueFd fd_{-1};
  dev_t device_ = 0;
  Making making_ = Making::kUnknown;
  bool modes_as_made_ = false;
  mode_t creation_mask_ = 0777;
  ContentWays ways_;
  Answer traits_ = Answer::kUnknown;
  FolderTraits traits_read_;
  Answer takes_from_holding_ = Answer::kUnknown;
};

// Gives the copied file the permission bits, where the target folder did
// not already, and the times of its source.
bool CopyMetadata(int out, const struct stat& source, const TargetFolder& folder) {
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  return (!folder.ModeNeedsSetting(source.st_mode & 0777) ||
          fchmod(out, source.st_mode & 0777) == 0) &&
         futimens(out, times) == 0;
}

// Gives the unnamed file `out` the name `name` in the folder `folder`;
// false with errno set if that fails, also when the name is taken.
bool LinkUnnamedFile(int out, int folder, const Text& name) {
  // Linux 6.10 and later link a file by its descriptor for its opener; older
  // kernels ask for CAP_DAC_READ_SEARCH and answer ENOENT or EPERM without
  // it, and then the link goes through the descriptor's /proc entry.
  static bool link_by_descriptor = true;
  if (link_by_descriptor) {
    if (linkat(out, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    link_by_descriptor = false;
  }
  const Text descriptor_path = "/proc/self/fd/" + std::to_string(out);
  return linkat(AT_FDCWD, descriptor_path.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Starts writing the data of the unnamed file `out` to the device, without
// waiting for it. Returns false with errno set on failure.
bool StartWritingData(int out) { return sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE) == 0; }

// Writes the data of the unnamed file `out` to the device, or the rest of
// it, and waits for it, so that the journal commit that records its name
// finds the data in place. A write error that shows only now is the
// copy's. Returns false with errno set on failure.
bool WriteDataToDevice(int out) {
  return sync_file_range(
             out, 0, 0,
             SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0;
}

// Fills the unnamed file `out` in the open folder `folder` with the content
// and times of `in`, and starts writing it to the device. Returns false on
// failure.
bool FillUnnamedFile(int in, const struct stat& source, int out, TargetFolder& folder) {
  if (!CopyContent(in, source, out, folder.ways()) || !CopyMetadata(out, source, folder) ||
      !StartWritingData(out)) {
    return FailWithErrno();
  }
  return true;
}

// What FlushStagedFiles flushes: the file systems that copies of the run
// were named on, each with a folder on it held open, and the folders that
// got files under temporary names, whose file systems may keep no journal.
// Only the thread that names copies uses it.
struct StagedFileSystems {
  std::vector<dev_t> devices;
  std::vector<int> folders;  // open, one on each of `devices`
  std::vector<Text> renamed_into;
  bool sync_everything = false;  // a folder that could not be held open
};

StagedFileSystems& Staged() {
  static StagedFileSystems staged;
  return staged;
}

// Remembers the file system of `folder`, into which a copy was just named.
void RememberFileSystem(const TargetFolder& folder) {
  StagedFileSystems& staged = Staged();
  if (std::find(staged.devices.begin(), staged.devices.end(), folder.device()) !=
      staged.devices.end()) {
    return;
  }
  const int held = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (held < 0) {
    staged.sync_everything = true;
    return;
  }
  staged.devices.push_back(folder.device());
  staged.folders.push_back(held);
}

// Remembers `folder`, into which a copy was just renamed.
void RememberRenamedInto(const TargetFolder& folder) {
  RememberFileSystem(folder);
  std::vector<Text>& renamed_into = Staged().renamed_into;
  if (renamed_into.empty() || renamed_into.back() != folder.path()) {
    renamed_into.push_back(folder.path());
  }
}

// Gives the filled unnamed file `out` the name `name` in the open folder
// `folder`, which fails if the name is taken.
bool NameUnnamedFile(int out, const TargetFolder& folder, const Text& name) {
  if (!WriteDataToDevice(out)) return FailWithErrno();
  if (!LinkUnnamedFile(out, folder.fd(), name)) return FailWithErrnoInFolder();
  RememberFileSystem(folder);
  return true;
}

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

// For file systems without unnamed files: fills a new file under a
// temporary name in the open folder `folder`, then gives it the name
// `name`, which fails if the name is taken.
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
  RememberRenamedInto(folder);
  return true;
}

// Opens the file `name`, relative to the folder `folder`, links followed,
// for reading into `in` and sets `status` to its status. A file that is not
// a regular one is refused before it is opened, so that no FIFO is read
// from and no device opened. Returns false on failure.
bool OpenRegularFile(int folder, const char* name, UniqueFd* in, struct stat* status) {
  if (fstatat(folder, name, status, 0) != 0) return FailWithErrno();
  if (!S_ISREG(status->st_mode)) return Fail(kErrorAccessDenied);
  // Should a FIFO take the file's place meanwhile, O_NONBLOCK keeps the
  // open from blocking on it, and it is refused below.
  in->reset(openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!*in) return FailWithErrno();
  if (fstat(in->get(), status) != 0) return FailWithErrno();
  if (!S_ISREG(status->st_mode)) return Fail(kErrorAccessDenied);
  return true;
}

}  // namespace

// A prepared copy: the filled unnamed file, or the opened source where the
// file is copied under a temporary name when it is named, or the code of a
// failure.
struct PreparedCopy::File {
  explicit File(const Text& file_name) : name(file_name) {}

  const Text name;
  TargetFolder* made_in = nullptr;  // where `out` was made
  UniqueFd out{-1};
  UniqueFd in{-1};        // when copy_when_named
  struct stat source {};  // of `in`
  bool copy_when_named = false;
  bool failed = false;
  uint32_t error = 0;
};

PreparedCopy::PreparedCopy() = default;
PreparedCopy::PreparedCopy(PreparedCopy&& other) noexcept = default;
PreparedCopy& PreparedCopy::operator=(PreparedCopy&& other) noexcept = default;
PreparedCopy::~PreparedCopy() = default;

bool PreparedCopy::failed() const { return file_ && file_->failed; }

namespace {

// Prepares the copy of the file `source_name`, relative to the folder
// `source_folder`, into `target`, as FolderCopy::Prepare does, in `file`.
// Returns false on failure.
bool PrepareInto(int source_folder, const char* source_name, TargetFolder& target,
                 PreparedCopy::File* file) {
  UniqueFd in(-1);
  struct stat source;
  if (!OpenRegularFile(source_folder, source_name, &in, &source)) return false;
  using Making = TargetFolder::Making;
  file->made_in = &target;
  const Making making = target.LearnMaking(source.st_mode & 0777, &file->out);
  if (making == Making::kUnknown) return false;
  if (making == Making::kTemporaryName) {
    file->copy_when_named = true;
    file->in.reset(in.release());
    file->source = source;
    return true;
  }
  if (!file->out) {
    file->out.reset(
        openat(target.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, source.st_mode & 0777));
    if (!file->out) return FailWithErrnoInFolder();
  }
  return FillUnnamedFile(in.get(), source, file->out.get(), target);
}

// Copies the file `source_name`, relative to the folder `source_folder`, to
// `name` in `target`, as CopyFileA does, under a temporary name first where
// the folder has no unnamed files.
bool CopyIntoFolder(int source_folder, const char* source_name, TargetFolder& target,
                    const Text& name) {
  PreparedCopy::File file(name);
  if (!PrepareInto(source_folder, source_name, target, &file)) return false;
  if (!file.copy_when_named) return NameUnnamedFile(file.out.get(), target, name);
  return CopyUnderTemporaryName(file.in.get(), file.source, target, name);
}

}  // namespace

bool CopyFileA(const Text& existing, const Text& target) {
  if (HoldsNulByte(existing) || HoldsNulByte(target)) {
    return Fail(kErrorInvalidName);
  }
  TargetFolder folder(FolderOf(target));
  return CopyIntoFolder(AT_FDCWD, existing.c_str(), folder, NameOf(target));
}

struct FolderCopy::Folders {
  Folders(const Text& source_folder, const Text& target_folder, TargetFolder* holding)
      : source_path(source_folder.empty() ? "." : source_folder),
        target(target_folder),
        preparing_in(holding != nullptr ? holding : &target) {}

  // Opens the source folder, once for every thread that copies from it.
  // Returns false on failure, which a later call tries again.
  bool OpenSource() {
    const std::lock_guard<std::mutex> lock(opening);
    if (source) return true;
    if (HoldsNulByte(source_path) || HoldsNulByte(target.path())) {
      return Fail(kErrorInvalidName);
    }
    source.reset(open(source_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return source ? true : FailWithErrno();
  }

  // Prepares the copy of `name` in the folder `folder`.
  PreparedCopy PrepareIn(TargetFolder& folder, const Text& name) {
    PreparedCopy prepared;
    prepared.file_ = std::make_unique<PreparedCopy::File>(name);
    PreparedCopy::File& file = *prepared.file_;
    if (HoldsNulByte(name)) {
      Fail(kErrorInvalidName);
    } else if (OpenSource() && PrepareInto(source.get(), name.c_str(), folder, &file)) {
      return prepared;
    }
    file.failed = true;
    file.error = GetLastError();
    file.out.reset(-1);
    file.in.reset(-1);
    return prepared;
  }

  const Text source_path;
  std::mutex opening;  // guards the opening of `source`
  UniqueFd source{-1};
  TargetFolder target;
  TargetFolder* const preparing_in;  // `target`, or the folder of another
};

FolderCopy::FolderCopy(const Text& source, const Text& target)
    : folders_(std::make_unique<Folders>(source, target, nullptr)) {}

FolderCopy::FolderCopy(const Text& source, const Text& target, FolderCopy& holding)
    : folders_(std::make_unique<Folders>(source, target, &holding.folders_->target)) {}

FolderCopy::~FolderCopy() = default;

bool FolderCopy::Copy(const Text& name) {
  PreparedCopy prepared = folders_->PrepareIn(folders_->target, name);
  return Name(prepared);
}

PreparedCopy FolderCopy::Prepare(const Text& name) {
  return folders_->PrepareIn(*folders_->preparing_in, name);
}

bool FolderCopy::Name(const PreparedCopy& prepared) {
  const PreparedCopy::File& file = *prepared.file_;
  if (file.failed) return Fail(file.error);
  TargetFolder& target = folders_->target;
  if (file.made_in != &target &&
      (file.copy_when_named || !target.TakesFilesMadeIn(*file.made_in))) {
    return Copy(file.name);
  }
  if (!file.copy_when_named) return NameUnnamedFile(file.out.get(), target, file.name);
  return CopyUnderTemporaryName(file.in.get(), file.source, target, file.name);
}

bool CopiesCanBePreparedInAnotherFolder() { return true; }

bool FlushStagedFiles() {
  StagedFileSystems& staged = Staged();
  bool flushed = true;
  int error = 0;
  // The folders first, then each file system with the device's cache.
  for (const Text& folder : staged.renamed_into) {
    const UniqueFd held(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held) {
      staged.sync_everything = true;
    } else if (fsync(held.get()) != 0 && errno != EINVAL && flushed) {
      flushed = false;
      error = errno;
    }
  }
  if (staged.sync_everything) sync();
  for (const int folder : staged.folders) {
    if (syncfs(folder) != 0 && flushed) {
      flushed = false;
      error = errno;
    }
    close(folder);
  }
  staged = StagedFileSystems();
  if (!flushed) return Fail(ErrorCodeFromErrno(error));
  return true;
}

}  // namespace burnstage
