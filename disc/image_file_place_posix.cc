// The checks of the place an image is to be written to.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/errors.h"
#include "disc/image.h"

namespace burnstage {
namespace {

struct FreeDeleter {
  void operator()(char* resolved) const { std::free(resolved); }
};

// The folder that holds the file `path`: the part before its last '/',
// "/" for a file of the root, "." for a name without one.
Text FolderOf(const Text& path) {
  const size_t slash = path.rfind('/');
  if (slash == Text::npos) return ".";
  size_t end = slash;
  while (end > 0 && path[end - 1] == '/') --end;
  return end == 0 ? Text("/") : path.substr(0, end);
}

// `path` with its links followed, or false with errno set.
bool Resolve(const Text& path, Text* resolved) {
  const std::unique_ptr<char, FreeDeleter> real(realpath(path.c_str(), nullptr));
  if (!real) return false;
  *resolved = real.get();
  return true;
}

// `path` with the links of its longest part that exists followed and the
// elements after that part as they are, "." dropped and ".." taking the
// element before it away.
// The path as it is where not even its first part resolves (a current
// folder that is gone).
Text ResolveAsFarAsItExists(const Text& path) {
  std::vector<Text> missing;
  Text existing = path;
  Text resolved;
  while (!Resolve(existing, &resolved)) {
    if (existing == "/" || existing == ".") return path;
    const size_t slash = existing.rfind('/');
    missing.push_back(slash == Text::npos ? existing : existing.substr(slash + 1));
    existing = slash == Text::npos ? Text(".") : FolderOf(existing);
  }
  for (auto element = missing.rbegin(); element != missing.rend(); ++element) {
    if (element->empty() || *element == ".") continue;
    if (*element == "..") {
      const size_t slash = resolved.rfind('/');
      resolved.resize(slash == 0 ? 1 : slash);
      continue;
    }
    if (resolved.back() != '/') resolved += '/';
    resolved += *element;
  }
  return resolved;
}

// True when the folder `inner` is `outer` or below it; both resolved.
bool IsAtOrBelow(const Text& inner, const Text& outer) {
  if (inner.compare(0, outer.size(), outer) != 0) return false;
  return inner.size() == outer.size() || outer.back() == '/' || inner[outer.size()] == '/';
}

[[noreturn]] void FailToWrite(const Text& path, int error) {
  throw TextError("Image could not be written: " + path + ": " + std::strerror(error));
}

}  // namespace

void CheckImageFile(const Text& staging_root, const Text& path) {
  const Text folder = FolderOf(path);
  struct stat status;
  if (stat(folder.c_str(), &status) != 0) FailToWrite(path, errno);
  if (!S_ISDIR(status.st_mode)) FailToWrite(path, ENOTDIR);
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) FailToWrite(path, errno);
  Text resolved;
  if (!Resolve(folder, &resolved)) FailToWrite(path, errno);
  if (IsAtOrBelow(resolved, ResolveAsFarAsItExists(staging_root))) {
    throw TextError("Image may not be inside the staging folder: " + path);
  }
  RefuseExistingImage(path);
}

}  // namespace burnstage
