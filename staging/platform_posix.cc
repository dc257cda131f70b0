// The platform operations over POSIX and Linux calls.

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/unicode.h"
#include "staging/platform.h"
#include "staging/wildcard.h"

namespace burnstage {

const char kPathSeparator = '/';
const char StagingSubpath[] = "Local Settings/Application Data/Microsoft/CD Burning";

bool IsPathSeparator(char byte) { return byte == '/'; }

struct FolderSearch {
  DIR* dir = nullptr;
  Text name_pattern;
};

namespace {

constexpr int32_t kHresultFail = static_cast<int32_t>(0x80004005);
constexpr int32_t kHresultInvalidArg = static_cast<int32_t>(0x80070057);

uint32_t last_error = 0;

// The Win32 code of the same meaning as `error`.
uint32_t ErrorCodeFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
      return kErrorAccessDenied;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EXDEV:
      return kErrorNotSameDevice;
    case EROFS:
      return kErrorWriteProtect;
    case EEXIST:
      return kErrorFileExists;
    case EINVAL:
      return kErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case ENOTEMPTY:
      return kErrorDirNotEmpty;
    case EBUSY:
    case ETXTBSY:
      return kErrorBusy;
    case ENAMETOOLONG:
      return kErrorFilenameExcedRange;
    case EFBIG:
      return kErrorFileTooLarge;
    case EIO:
      return kErrorIoDevice;
    case ELOOP:
      return kErrorCantResolveFilename;
    case EOPNOTSUPP:
      return kErrorNotSupported;
    default:
      return kErrorGenFailure;
  }
}

bool Fail(uint32_t code) {
  last_error = code;
  return false;
}

bool FailWithErrno() { return Fail(ErrorCodeFromErrno(errno)); }

// As FailWithErrno, for a call on a path whose folder may be missing.
bool FailWithErrnoInFolder() {
  return Fail(errno == ENOENT ? kErrorPathNotFound : ErrorCodeFromErrno(errno));
}

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  // Gives up the descriptor without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

Text FolderOf(const Text& path) {
  const size_t separator = path.rfind('/');
  if (separator == Text::npos) return ".";
  if (separator == 0) return "/";
  return path.substr(0, separator);
}

bool IsFolderEntry(DIR* dir, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
  struct stat status;
  return fstatat(dirfd(dir), entry.d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

// Fills `data` with the next entry of `search` that matches its pattern.
// Returns false at the end, with kErrorNoMoreFiles, or on failure.
bool NextMatch(FolderSearch& search, FindData* data) {
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(search.dir);
    if (entry == nullptr) {
      return errno == 0 ? Fail(kErrorNoMoreFiles) : FailWithErrno();
    }
    if (!MatchesWildcard(search.name_pattern, entry->d_name)) continue;
    data->dwFileAttributes =
        IsFolderEntry(search.dir, *entry) ? kFileAttributeDirectory : kFileAttributeNormal;
    const size_t length = std::strlen(entry->d_name);
    if (length >= sizeof data->cFileName) return Fail(kErrorFilenameExcedRange);
    std::memcpy(data->cFileName, entry->d_name, length + 1);
    return true;
  }
}

// Copies the rest of `in` to `out` the fastest way the file systems allow:
// a shared extent, an in-kernel copy, or a read and write loop.
bool CopyContent(int in, int out) {
  if (ioctl(out, FICLONE, in) == 0) return true;
  bool copied_any = false;
  for (;;) {
    const ssize_t copied = copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (copied == 0) return true;
    if (copied < 0) {
      const bool unsupported =
          errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP;
      if (copied_any || !unsupported) return false;
      break;
    }
    copied_any = true;
  }
  constexpr size_t kBufferSize = size_t{256} << 10;
  static const std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  for (;;) {
    const ssize_t read_count = read(in, buffer.get(), kBufferSize);
    if (read_count == 0) return true;
    if (read_count < 0) return false;
    for (ssize_t written = 0; written < read_count;) {
      const ssize_t count =
          write(out, buffer.get() + written, static_cast<size_t>(read_count - written));
      if (count < 0) return false;
      written += count;
    }
  }
}

// Gives the copied file the permission bits and times of its source.
bool CopyMetadata(int out, const struct stat& source) {
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  return fchmod(out, source.st_mode & 0777) == 0 && futimens(out, times) == 0;
}

// Gives the unnamed file `out` the name `target`; false with errno set if
// that fails, also when the name is taken.
bool LinkUnnamedFile(int out, const Text& target) {
  // Linux 6.10 and later link a file by its descriptor for its opener; older
  // kernels ask for CAP_DAC_READ_SEARCH and answer ENOENT or EPERM without
  // it, and then the link goes through the descriptor's /proc entry.
  static bool link_by_descriptor = true;
  if (link_by_descriptor) {
    if (linkat(out, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    link_by_descriptor = false;
  }
  const Text descriptor_path = "/proc/self/fd/" + std::to_string(out);
  return linkat(AT_FDCWD, descriptor_path.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) ==
         0;
}

// Fills the unnamed file `out` in the target's folder and then gives it the
// target's name, which fails if the name is taken.
bool CopyIntoUnnamedFile(int in, const struct stat& source, int out, const Text& target) {
  if (!CopyContent(in, out) || !CopyMetadata(out, source)) return FailWithErrno();
  if (!LinkUnnamedFile(out, target)) return FailWithErrnoInFolder();
  return true;
}

// For file systems without unnamed files: creates the target exclusively and
// removes it again if the copy fails.
bool CopyIntoNewFile(int in, const struct stat& source, const Text& target) {
  bool copied = false;
  int error = 0;
  {
    UniqueFd out(
        open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, source.st_mode & 0777));
    if (!out) return FailWithErrnoInFolder();
    copied = CopyContent(in, out.get()) && CopyMetadata(out.get(), source);
    error = errno;
    if (copied && close(out.release()) != 0) {
      copied = false;
      error = errno;
    }
  }
  if (copied) return true;
  unlink(target.c_str());
  return Fail(ErrorCodeFromErrno(error));
}

}  // namespace

int32_t SHGetFolderPathA(int csidl, Text* path) {
  if (csidl != kCsidlCookies) return kHresultInvalidArg;
  Text profile;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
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

bool CreateDirectoryA(const Text& path) {
  if (HoldsNulByte(path)) return Fail(kErrorInvalidName);
  if (mkdir(path.c_str(), 0777) == 0) return true;
  if (errno == EEXIST) return Fail(kErrorAlreadyExists);
  return FailWithErrnoInFolder();
}

SearchHandle FindFirstFileA(const Text& pattern, FindData* data) {
  if (HoldsNulByte(pattern)) {
    Fail(kErrorInvalidName);
    return kInvalidSearchHandle;
  }
  auto search = std::make_unique<FolderSearch>();
  const size_t separator = pattern.rfind('/');
  const std::string_view whole = pattern;
  search->name_pattern =
      CollapseStarRuns(separator == Text::npos ? whole : whole.substr(separator + 1));
  const Text folder = FolderOf(pattern);
  search->dir = opendir(folder.c_str());
  if (search->dir == nullptr) {
    FailWithErrnoInFolder();
    return kInvalidSearchHandle;
  }
  if (!NextMatch(*search, data)) {
    const uint32_t error = GetLastError();
    closedir(search->dir);
    Fail(error == kErrorNoMoreFiles ? kErrorFileNotFound : error);
    return kInvalidSearchHandle;
  }
  return search.release();
}

bool FindNextFileA(SearchHandle search, FindData* data) { return NextMatch(*search, data); }

bool FindClose(SearchHandle search) {
  const std::unique_ptr<FolderSearch> owned(search);
  return closedir(owned->dir) == 0 || FailWithErrno();
}

bool CopyFileA(const Text& existing, const Text& target) {
  if (HoldsNulByte(existing) || HoldsNulByte(target)) {
    return Fail(kErrorInvalidName);
  }
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
  const UniqueFd in(open(existing.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!in) return FailWithErrno();
  struct stat source;
  if (fstat(in.get(), &source) != 0) return FailWithErrno();
  if (!S_ISREG(source.st_mode)) return Fail(kErrorAccessDenied);

  const UniqueFd out(
      open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, source.st_mode & 0777));
  if (out) return CopyIntoUnnamedFile(in.get(), source, out.get(), target);
  if (errno == EOPNOTSUPP || errno == EISDIR) {
    return CopyIntoNewFile(in.get(), source, target);
  }
  return FailWithErrnoInFolder();
}

uint32_t GetLastError() { return last_error; }

bool GetFolderIdentity(const Text& path, FolderIdentity* identity) {
  if (HoldsNulByte(path)) return Fail(kErrorInvalidName);
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return FailWithErrnoInFolder();
  identity->volume = status.st_dev;
  identity->index = status.st_ino;
  return true;
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool PrepareProcess() {
  if (fcntl(STDOUT_FILENO, F_GETFD) == -1) return false;
  std::signal(SIGXFSZ, SIG_IGN);
  if (fcntl(STDERR_FILENO, F_GETFD) == -1) {
    const int null_device = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_device >= 0 && null_device != STDERR_FILENO) {
      // Standard input was closed too and took the null device's first number.
      dup2(null_device, STDERR_FILENO);
      close(null_device);
    }
  }
  return true;
}

bool WriteStandardStream(std::FILE* stream, const Text& text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

bool ConvertUtf16ToText(const std::u16string& units, Text* text) {
  text->clear();
  return EncodeUtf8(units, text);
}

bool ConvertEightBitText(Text* /*content*/) { return true; }

size_t CountNameCharacters(const Text& name) {
  std::u16string units;
  return DecodeUtf8(name, &units) ? units.size() : name.size();
}

bool IsPlatformHelpRequest(const Text& /*argument*/) { return false; }

}  // namespace burnstage
