// The folder search over the folder's entries as getdents64 reads them, with
// the wildcard matcher.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/linux/common.h"
#include "platform/paths.h"
#include "platform/search.h"
#include "platform/wildcard.h"

namespace burnstage {

using detail::Fail;
using detail::FailWithErrno;
using detail::FailWithErrnoInFolder;
using detail::FolderOf;

// The folder is read by getdents64 into a buffer of its own rather than by
// readdir, whose opendir asks the folder's status first, a call per folder
// that the search has no use for.
struct FolderSearch {
  explicit FolderSearch(std::string_view name_pattern) : wildcard(name_pattern) {}
  FolderSearch(const FolderSearch&) = delete;
  FolderSearch& operator=(const FolderSearch&) = delete;
  ~FolderSearch() {
    if (fd >= 0) close(fd);
  }

  // The next entry of the folder, or null at the end, with errno 0, or on
  // failure, with errno set.
  const dirent64* Read() {
    if (at == filled) {
      errno = 0;
      const ssize_t read = getdents64(fd, buffer.data(), buffer.size());
      if (read <= 0) return nullptr;
      at = 0;
      filled = static_cast<size_t>(read);
    }
    const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
    at += entry->d_reclen;
    return entry;
  }

  // Closes the folder. Returns false with errno set on failure.
  bool Close() {
    const int closing = fd;
    fd = -1;
    return close(closing) == 0;
  }

  int fd = -1;
  const Wildcard wildcard;
  std::vector<char> buffer = std::vector<char>(32768);  // as readdir's
  size_t at = 0;
  size_t filled = 0;
};

namespace {

bool IsFolderEntry(int folder, const dirent64& entry) {
  if (entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
  struct stat status;
  return fstatat(folder, entry.d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

// Fills `data` with the next entry of `search` that matches its pattern.
// Returns false at the end, with kErrorNoMoreFiles, or on failure.
bool NextMatch(FolderSearch& search, FindData* data) {
  for (;;) {
    const dirent64* entry = search.Read();
    if (entry == nullptr) {
      return errno == 0 ? Fail(kErrorNoMoreFiles) : FailWithErrno();
    }
    if (!search.wildcard.Matches(entry->d_name)) continue;
    data->dwFileAttributes =
        IsFolderEntry(search.fd, *entry) ? kFileAttributeDirectory : kFileAttributeNormal;
    const size_t length = std::strlen(entry->d_name);
    if (length >= sizeof data->cFileName) return Fail(kErrorFilenameExcedRange);
    std::memcpy(data->cFileName, entry->d_name, length + 1);
    return true;
  }
}

}  // namespace

SearchHandle FindFirstFileA(const Text& pattern, FindData* data) {
  if (HoldsNulByte(pattern)) {
    Fail(kErrorInvalidName);
    return kInvalidSearchHandle;
  }
  const size_t separator = pattern.rfind('/');
  const std::string_view whole = pattern;
  auto search =
      std::make_unique<FolderSearch>(separator == Text::npos ? whole : whole.substr(separator + 1));
  const Text folder = FolderOf(pattern);
  search->fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (search->fd < 0) {
    FailWithErrnoInFolder();
    return kInvalidSearchHandle;
  }
  if (!NextMatch(*search, data)) {
    const uint32_t error = GetLastError();
    search.reset();
    Fail(error == kErrorNoMoreFiles ? kErrorFileNotFound : error);
    return kInvalidSearchHandle;
  }
  return search.release();
}

size_t FirstNameSystemCannotTellApart(const NameList& names) {
  // The entries of one folder are different bytes, which is all that
  // tells names apart here.
  return names.size();
}

bool FindNextFileA(SearchHandle search, FindData* data) { return NextMatch(*search, data); }

bool FindClose(SearchHandle search) {
  const std::unique_ptr<FolderSearch> owned(search);
  return owned->Close() || FailWithErrno();
}

bool SearchesMatchByWildcard() { return true; }

}  // namespace burnstage
