// Special folders, folder creation and folder identity over POSIX calls.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "staging/platform.h"
#include "staging/posix/common.h"
#include "staging/posix/flush.h"

namespace burnstage {

using detail::Fail;
using detail::FailWithErrnoInFolder;

const char kPathSeparator = '/';
const char StagingSubpath[] = "Local Settings/Application Data/Microsoft/CD Burning";
const char LocalAppDataStagingSubpath[] = "Microsoft/Windows/Burn/Burn";

bool IsPathSeparator(char byte) { return byte == '/'; }

namespace {

constexpr int32_t kHresultFail = static_cast<int32_t>(0x80004005);
constexpr int32_t kHresultInvalidArg = static_cast<int32_t>(0x80070057);

}  // namespace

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
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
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

// A path reaches the system as it is spelt, typed or not: nothing is held.
struct TypedPaths::Roots {};
TypedPaths::TypedPaths(const std::vector<Text>& /*paths*/) {}
TypedPaths::~TypedPaths() = default;

bool CreateDirectoryA(const Text& path) {
  if (HoldsNulByte(path)) return Fail(kErrorInvalidName);
  if (mkdir(path.c_str(), 0777) == 0) {
    detail::RememberCreatedFolder(path);
    return true;
  }
  if (errno == EEXIST) return Fail(kErrorAlreadyExists);
  return FailWithErrnoInFolder();
}

bool GetFolderIdentity(const Text& path, FolderIdentity* identity) {
  if (HoldsNulByte(path)) return Fail(kErrorInvalidName);
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return FailWithErrnoInFolder();
  identity->volume = status.st_dev;
  identity->index = status.st_ino;
  return true;
}

}  // namespace burnstage
