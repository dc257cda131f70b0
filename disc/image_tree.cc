#include "disc/image_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/errors.h"
#include "common/notices.h"
#include "disc/progress_line.h"
#include "disc/staged_stream.h"
#include "platform/temporary_names.h"
#include "platform/unique_fd.h"

namespace burnstage {
namespace {

// Raises TextError "Image could not be made: <path>: <the system's reason
// of errno>".
[[noreturn]] void FailAt(const Text& path) {
  throw TextError("Image could not be made: " + path + ": " + std::strerror(errno));
}

// True, after writing its notice, for the entry `name` of the folder
// `folder` when it is a file that the tool was writing under a temporary
// name (IsTemporaryCopyName) when a run was stopped: no part of the disc.
bool LeaveOutUnfinished(const Text& folder, const Text& name, const struct stat& status) {
  if (!S_ISREG(status.st_mode) || !IsTemporaryCopyName(name)) return false;
  WriteNotice(FolderNotice(
      folder,
      "the disc leaves out the following file, which a stopped run left unfinished: " + name));
  return true;
}

// An entry of a folder as it was listed: its name, its status and, for a
// link, its target.
struct Entry {
  Text name;
  struct stat status;
  Text target;
};

struct FolderCloser {
  void operator()(DIR* folder) const { closedir(folder); }
};

// The entries of the folder `path`, each looked at, in descending byte
// order of their names; the folder is closed again when they are read, so
// that a walk holds one descriptor whatever its depth.
std::vector<Entry> ListFolder(const Text& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) FailAt(path);
  const std::unique_ptr<DIR, FolderCloser> folder(fdopendir(fd.get()));
  if (!folder) FailAt(path);
  static_cast<void>(fd.release());  // the folder holds it now
  const int at = dirfd(folder.get());
  std::vector<Entry> entries;
  for (;;) {
    errno = 0;
    const dirent* listed = readdir(folder.get());
    if (listed == nullptr) {
      if (errno != 0) FailAt(path);
      break;
    }
    Entry entry;
    entry.name = listed->d_name;
    if (entry.name == "." || entry.name == "..") continue;
    if (fstatat(at, entry.name.c_str(), &entry.status, AT_SYMLINK_NOFOLLOW) != 0) {
      FailAt(path + "/" + entry.name);
    }
    if (S_ISLNK(entry.status.st_mode)) {
      std::vector<char> target(static_cast<size_t>(entry.status.st_size) + 1);
      const ssize_t length = readlinkat(at, entry.name.c_str(), target.data(), target.size());
      if (length < 0) FailAt(path + "/" + entry.name);
      entry.target.assign(target.data(), static_cast<size_t>(length));
    }
    entries.push_back(std::move(entry));
  }
  // The library keeps a folder's children in a list sorted by strcmp and
  // walks it from its start for each new one: in descending order each
  // stops at the start, where a folder of n names would take n * n / 4
  // comparisons in any other. The list, and so the image, is the same.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name > b.name; });
  return entries;
}

// Adds what the folder `path` holds to `parent`, folders below it too,
// each entry with its mode, owner and times; a link as a link. Counts the
// entries that are not folders in `files`, on `progress`.
void AddFolder(IsoImage* image, IsoDir* parent, const Text& path, uint64_t* files,
               ProgressLine* progress) {
  for (const Entry& entry : ListFolder(path)) {
    const Text below = path + "/" + entry.name;
    const struct stat& status = entry.status;
    if (LeaveOutUnfinished(path, entry.name, status)) continue;
    IsoNode* node = nullptr;
    int code = 1;
    if (S_ISDIR(status.st_mode)) {
      IsoDir* dir = nullptr;
      code = iso_image_add_new_dir(image, parent, entry.name.c_str(), &dir);
      node = reinterpret_cast<IsoNode*>(dir);
      if (code >= 0) AddFolder(image, dir, below, files, progress);
    } else if (S_ISREG(status.st_mode)) {
      StreamHandle stream = NewStagedStream(below, status);
      IsoFile* file = nullptr;
      code = iso_image_add_new_file(image, parent, entry.name.c_str(), stream.get(), &file);
      // The file holds the stream now; where it was not added, the handle
      // frees it.
      if (code >= 0) static_cast<void>(stream.release());
      node = reinterpret_cast<IsoNode*>(file);
    } else if (S_ISLNK(status.st_mode)) {
      IsoSymlink* link = nullptr;
      code =
          iso_image_add_new_symlink(image, parent, entry.name.c_str(), entry.target.c_str(), &link);
      node = reinterpret_cast<IsoNode*>(link);
    } else {
      IsoSpecial* special = nullptr;
      code = iso_image_add_new_special(image, parent, entry.name.c_str(), status.st_mode,
                                       status.st_rdev, &special);
      node = reinterpret_cast<IsoNode*>(special);
    }
    if (code < 0) IsoLibrary::Fail(code);
    TakeStatus(node, status);
    if (!S_ISDIR(status.st_mode)) ++*files;
    if (progress->Due()) progress->Draw(ReadingFolderText(*files));
  }
}

}  // namespace

void TakeStatus(IsoNode* node, const struct stat& status) {
  iso_node_set_permissions(node, status.st_mode & 07777);
  iso_node_set_uid(node, status.st_uid);
  iso_node_set_gid(node, status.st_gid);
  iso_node_set_mtime(node, status.st_mtime);
  iso_node_set_atime(node, status.st_atime);
  iso_node_set_ctime(node, status.st_ctime);
}

ImageHandle BuildImageTree(const Text& staging_root, const Text& volume_name) {
  IsoImage* raw = nullptr;
  const int code = iso_image_new(volume_name.c_str(), &raw);
  if (code < 0) IsoLibrary::Fail(code);
  ImageHandle image(raw);
  iso_image_set_volume_id(raw, volume_name.c_str());
  // The volume set has no name of its own, as xorriso writes it.
  iso_image_set_volset_id(raw, "");
  struct stat root;
  if (stat(staging_root.c_str(), &root) != 0) {
    if (errno == ENOENT) return image;  // nothing staged yet: an empty disc
    FailAt(staging_root);
  }
  // The disc's root takes the mode, owner and times of the staging folder.
  TakeStatus(reinterpret_cast<IsoNode*>(iso_image_get_root(raw)), root);
  ProgressLine progress;
  uint64_t files = 0;
  AddFolder(raw, iso_image_get_root(raw), staging_root, &files, &progress);
  IsoLibrary::RaiseQueuedFault();
  return image;
}

}  // namespace burnstage
