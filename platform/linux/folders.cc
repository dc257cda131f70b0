// Special folders, folder creation and folder identity over POSIX calls.

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/linux/common.h"
#include "platform/linux/flush.h"
#include "platform/paths.h"
#include "platform/search.h"

namespace burnstage {

using detail::Fail;
using detail::FailWithErrnoInFolder;

const char StagingSubpath[] = "Local Settings/Application Data/Microsoft/CD Burning";
const char LocalAppDataStagingSubpath[] = "Microsoft/Windows/Burn/Burn";

namespace {

constexpr int32_t kHresultFail = static_cast<int32_t>(0x80004005);
constexpr int32_t kHresultInvalidArg = static_cast<int32_t>(0x80070057);

// True when the file system of the folder `path`, on the device `device`,
// takes its times from this machine's clock in steps of at most two
// seconds: the local file systems. Asked once per device, by any thread.
bool TimesFromThisClock(const Text& path, dev_t device) {
  // Function statics shared by every thread. The lock is held across statfs too, so two threads
  // meeting a new device do not both ask about it.
  static std::mutex mutex;
  static std::vector<std::pair<dev_t, bool>> known;
  const std::lock_guard<std::mutex> lock(mutex);
  const auto found = std::find_if(known.begin(), known.end(),
                                  [device](const auto& entry) { return entry.first == device; });
  if (found != known.end()) return found->second;
  struct statfs file_system;
  bool local = false;
  if (statfs(path.c_str(), &file_system) == 0) {
    local = detail::IsKnownLocalFileSystem(file_system);
    // Only an answer from statfs is kept. When the call fails the result is false for this time
    // alone, and the next caller asks again.
    known.emplace_back(device, local);
  }
  return local;
}

}  // namespace

// Answers for kCsidlCookies alone. The profile folder comes from HOME when that is set and not
// empty, otherwise from the user's entry in the password database. With HOME=/home/ann the result
// is /home/ann/Cookies. Returns 0 on success; on failure `path` is left as it was.
int32_t SHGetFolderPathA(int csidl, Text* path) {
  if (csidl != kCsidlCookies) return kHresultInvalidArg;
  Text profile;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    // A relative home would stage below the current folder, as Windows
    // refuses to for a relative answer of its shell.
    if (home[0] != '/') return kHresultFail;
    profile = home;
  } else {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system names no size, hence the fallback. The strings of `entry`
    // point into this buffer, so it has to live until pw_dir is copied into `profile`.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, and tells that only by a null `found`.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
      return kHresultFail;
    }
    profile = found->pw_dir;
  }
  *path = profile + "/Cookies";
  return 0;
}

bool ShellBurnsFromLocalAppData() { return false; }

bool SystemCannotHoldName(const Text& /*name*/) { return false; }

bool SystemReservesName(const Text& /*name*/) { return false; }

// Climbs from `path` towards the root until a folder can be asked: for /data/new/disc with only
// /data existing, it asks disc, then new, then /data. An empty path means the current folder. When
// no limit can be learnt the result is the largest size_t, so no name counts as too long.
size_t LongestNameOnSystem(const Text& path) {
  Text folder = path.empty() ? "." : path;
  for (;;) {
    // pathconf returns -1 both for "no limit" and for an error, and leaves errno alone in the
    // first case. Clearing it before each call is what tells the two apart.
    errno = 0;
    const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (longest > 0) return static_cast<size_t>(longest);
    if (longest < 0 && errno == 0) break;  // no limit
    const Text parent = detail::FolderOf(folder);
    // Only a missing path or one leading through a file is worth climbing from. A folder that is
    // its own parent ends the climb, which would otherwise never stop.
    if ((errno != ENOENT && errno != ENOTDIR) || parent == folder) break;
    folder = parent;
  }
  return std::numeric_limits<size_t>::max();
}

size_t NameLengthOnSystem(const Text& name) { return name.size(); }

bool SystemRefusesNameCharacter(const Text& /*name*/) { return false; }

bool SystemTakesPathForRoot(const Text& /*path*/) { return false; }

uint32_t GetFileAttributesA(const Text& path) {
  struct stat status;
  if (HoldsNulByte(path)) {
    Fail(kErrorInvalidName);
    return kInvalidFileAttributes;
  }
  // stat follows symbolic links, so a link to a folder counts as a directory and a dangling link
  // fails as missing. Whatever is not a directory is reported as normal.
  if (stat(path.c_str(), &status) != 0) {
    FailWithErrnoInFolder();
    return kInvalidFileAttributes;
  }
  return S_ISDIR(status.st_mode) ? kFileAttributeDirectory : kFileAttributeNormal;
}

bool CreateDirectoryA(const Text& path) {
  if (HoldsNulByte(path)) return Fail(kErrorInvalidName);
  if (mkdir(path.c_str(), 0777) == 0) {
    detail::RememberCreatedFolder(path);
    return true;
  }
  // mkdir gives EEXIST for anything that already has the name, a file or a dangling link included,
  // so this error does not prove that a folder is there.
  if (errno == EEXIST) return Fail(kErrorAlreadyExists);
  return FailWithErrnoInFolder();
}

// The pair of device and inode number identifies a folder however its path is spelt, through
// symbolic links as well. `identity` is written only on success.
bool GetFolderIdentity(const Text& path, FolderIdentity* identity) {
  if (HoldsNulByte(path)) return Fail(kErrorInvalidName);
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return FailWithErrnoInFolder();
  identity->volume = status.st_dev;
  identity->index = status.st_ino;
  return true;
}

bool GetFolderIdentity(const Text& path, FolderIdentity* identity, FolderChange* change) {
  if (HoldsNulByte(path)) return Fail(kErrorInvalidName);
  struct statx status;
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_CTIME, &status) != 0) {
    return FailWithErrnoInFolder();
  }
  // statx gives the device in two halves. Joined by makedev they compare equal to the st_dev that
  // the other overload stores, so identities from both can be compared.
  const dev_t device = makedev(status.stx_dev_major, status.stx_dev_minor);
  identity->volume = device;
  identity->index = status.stx_ino;
  change->seconds = status.stx_ctime.tv_sec;
  change->nanoseconds = status.stx_ctime.tv_nsec;
  struct timespec now;
  // A change time counts as settled only once it is more than kSettledChangeSeconds whole seconds
  // old; an age of exactly that many is still too fresh. Until then another change could fall in
  // the same clock step and leave the time equal. The file system is asked last, so a recent
  // change costs no statfs.
  change->settled =
      (status.stx_mask & STATX_CTIME) != 0 && clock_gettime(CLOCK_REALTIME, &now) == 0 &&
      change->seconds + kSettledChangeSeconds < now.tv_sec && TimesFromThisClock(path, device);
  return true;
}

}  // namespace burnstage
