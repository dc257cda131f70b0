#include "disc/image_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "common/errors.h"
#include "common/notices.h"
#include "disc/staged_stream.h"
#include "platform/temporary_names.h"

namespace burnstage {
namespace {

// Gives `node` the mode, owner and times of `status`.
void TakeStatus(IsoNode* node, const struct stat& status) {
  iso_node_set_permissions(node, status.st_mode & 07777);
  iso_node_set_uid(node, status.st_uid);
  iso_node_set_gid(node, status.st_gid);
  iso_node_set_mtime(node, status.st_mtime);
  iso_node_set_atime(node, status.st_atime);
  iso_node_set_ctime(node, status.st_ctime);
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

struct FolderCloser {
  void operator()(DIR* folder) const { closedir(folder); }
};

// Adds what the folder `path` holds to `parent`, folders below it too,
// each entry with its mode, owner and times; a link as a link.
void AddFolder(IsoImage* image, IsoDir* parent, const Text& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw TextError("Image could not be made: " + path);
  const std::unique_ptr<DIR, FolderCloser> folder(fdopendir(fd));
  if (!folder) {
    close(fd);
    throw TextError("Image could not be made: " + path);
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(folder.get());
    if (entry == nullptr) {
      if (errno != 0) throw TextError("Image could not be made: " + path);
      break;
    }
    const Text name = entry->d_name;
    if (name == "." || name == "..") continue;
    const Text below = path + "/" + name;
    struct stat status;
    if (fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      throw TextError("Image could not be made: " + below);
    }
    if (LeaveOutUnfinished(path, name, status)) continue;
    IsoNode* node = nullptr;
    int code = 1;
    if (S_ISDIR(status.st_mode)) {
      IsoDir* dir = nullptr;
      code = iso_image_add_new_dir(image, parent, name.c_str(), &dir);
      node = reinterpret_cast<IsoNode*>(dir);
      if (code >= 0) AddFolder(image, dir, below);
    } else if (S_ISREG(status.st_mode)) {
      StreamHandle stream = NewStagedStream(below, status);
      IsoFile* file = nullptr;
      code = iso_image_add_new_file(image, parent, name.c_str(), stream.get(), &file);
      // The file holds the stream now; where it was not added, the handle
      // frees it.
      if (code >= 0) static_cast<void>(stream.release());
      node = reinterpret_cast<IsoNode*>(file);
    } else if (S_ISLNK(status.st_mode)) {
      std::vector<char> target(static_cast<size_t>(status.st_size) + 1);
      const ssize_t length = readlinkat(fd, name.c_str(), target.data(), target.size());
      if (length < 0) throw TextError("Image could not be made: " + below);
      target.resize(static_cast<size_t>(length));
      target.push_back('\0');
      IsoSymlink* link = nullptr;
      code = iso_image_add_new_symlink(image, parent, name.c_str(), target.data(), &link);
      node = reinterpret_cast<IsoNode*>(link);
    } else {
      IsoSpecial* special = nullptr;
      code = iso_image_add_new_special(image, parent, name.c_str(), status.st_mode, status.st_rdev,
                                       &special);
      node = reinterpret_cast<IsoNode*>(special);
    }
    if (code < 0) IsoLibrary::Fail(code);
    TakeStatus(node, status);
  }
}

}  // namespace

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
    throw TextError("Image could not be made: " + staging_root);
  }
  // The disc's root takes the mode, owner and times of the staging folder.
  TakeStatus(reinterpret_cast<IsoNode*>(iso_image_get_root(raw)), root);
  AddFolder(raw, iso_image_get_root(raw), staging_root);
  IsoLibrary::RaiseQueuedFault();
  return image;
}

}  // namespace burnstage
