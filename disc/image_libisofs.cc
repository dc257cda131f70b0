// Images made by libisofs, in this process.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "disc/disc_account.h"
#include "disc/image.h"
#include "disc/image_file.h"
#include "disc/libisofs.h"
#include "disc/staged_stream.h"
#include "platform/output.h"

namespace burnstage {
namespace {

// The library, ready for one operation: names taken and given as UTF-8
// whatever the locale, its messages queued instead of printed, and a fault
// of a file it reads (SORRY) ending the operation.
class Library {
 public:
  Library() {
    static char utf8[] = "UTF-8";
    static char sorry[] = "SORRY";
    static char never[] = "NEVER";
    static char id[] = "burnstage";
    iso_set_local_charset(utf8, 0);
    const int code = iso_init();
    if (code < 0) throw TextError(Text("Image could not be made: ") + iso_error_to_msg(code));
    iso_set_msgs_severities(sorry, never, id);
    iso_set_abort_severity(sorry);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() { iso_finish(); }

  // Raises TextError "Image could not be made: " and the first fault the
  // library queued, or the text of `code` when it queued none.
  [[noreturn]] static void Fail(int code) {
    RaiseQueuedFault();
    throw TextError(Text("Image could not be made: ") + iso_error_to_msg(code));
  }

  // Raises as Fail when the library queued a fault since the last call.
  static void RaiseQueuedFault() {
    static char sorry[] = "SORRY";
    int queued = 0;
    int image = 0;
    char text[ISO_MSGS_MESSAGE_LEN] = {};
    char severity[80] = {};
    if (iso_obtain_msgs(sorry, &queued, &image, text, severity) == 1) {
      throw TextError(Text("Image could not be made: ") + text);
    }
  }
};

struct ImageUnref {
  void operator()(IsoImage* image) const { iso_image_unref(image); }
};
using ImageHandle = std::unique_ptr<IsoImage, ImageUnref>;

struct WriteOptsFree {
  void operator()(IsoWriteOpts* opts) const { iso_write_opts_free(opts); }
};
struct ReadOptsFree {
  void operator()(IsoReadOpts* opts) const { iso_read_opts_free(opts); }
};
struct DataSourceUnref {
  void operator()(IsoDataSource* source) const { iso_data_source_unref(source); }
};

// The room between the library's writer thread and the file.
constexpr size_t kFifoBytes = 4 << 20;

// The image stream of the library's writer thread: cancelled unless read to
// its end, and freed.
class ImageStream {
 public:
  ImageStream(IsoImage* image, bool size_only) {
    IsoWriteOpts* raw = nullptr;
    // Rock Ridge with the modes, owners and times as they are, level 3.
    int code = iso_write_opts_new(&raw, 1);
    if (code < 0) Library::Fail(code);
    const std::unique_ptr<IsoWriteOpts, WriteOptsFree> opts(raw);
    iso_write_opts_set_iso_level(raw, 3);
    iso_write_opts_set_rockridge(raw, 1);
    iso_write_opts_set_joliet(raw, 1);
    // The times of the files also in the records that Joliet and ISO 9660
    // readers show, instead of the time of writing.
    iso_write_opts_set_dir_rec_mtime(raw, 1 | 2 | 4);
    // Joliet names as Windows shows them, without the version ";1" and
    // without a dot added to a name that has none, as xorriso writes them.
    iso_write_opts_set_omit_version_numbers(raw, 2);
    iso_write_opts_set_no_force_dots(raw, 2);
    iso_write_opts_set_output_charset(raw, "UTF-8");
    // As xorriso writes it by default: folders deeper than ISO 9660's eight
    // levels and paths longer than its 255 bytes kept where they are rather
    // than moved, times in GMT, Rock Ridge 1.10, dots kept in the ISO 9660
    // names of folders; so that the image is the one xorriso makes.
    iso_write_opts_set_allow_deep_paths(raw, 1);
    iso_write_opts_set_allow_longer_paths(raw, 1);
    iso_write_opts_set_always_gmt(raw, 1);
    iso_write_opts_set_rrip_version_1_10(raw, 1);
    iso_write_opts_set_allow_dir_id_ext(raw, 1);
    // The volume name as given, spaces and small letters too.
    iso_write_opts_set_relaxed_vol_atts(raw, 1);
    iso_write_opts_set_will_cancel(raw, size_only ? 1 : 0);
    iso_write_opts_set_fifo_size(raw, kFifoBytes / kSectorBytes);
    code = iso_image_create_burn_source(image, raw, &source_);
    if (code < 0) Library::Fail(code);
  }
  ImageStream(const ImageStream&) = delete;
  ImageStream& operator=(const ImageStream&) = delete;
  ~ImageStream() {
    if (!ended_) source_->cancel(source_);
    source_->free_data(source_);
    std::free(source_);
  }

  // The size of the whole image in bytes.
  uint64_t size() const { return static_cast<uint64_t>(source_->get_size(source_)); }

  // Fills `buffer` with the next `size` bytes, a multiple of the sector
  // size and at most kFifoBytes / 2. Raises as Library::Fail when the writer
  // failed. Waits, looking every millisecond, until the fifo holds them all
  // or the writer has ended: a reader that waited inside the library would
  // be woken for every sector the writer adds, at the cost of two context
  // switches each.
  void Read(unsigned char* buffer, size_t size) {
    for (;;) {
      size_t capacity = 0;
      size_t free_bytes = 0;
      const int state = iso_ring_buffer_get_status(source_, &capacity, &free_bytes);
      if (state != 1 || capacity - free_bytes >= size) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int got = source_->read_xt(source_, buffer, static_cast<int>(size));
    if (got != static_cast<int>(size)) Library::Fail(ISO_WRITE_ERROR);
  }

  // Marks the stream as read to its end.
  void End() { ended_ = true; }

 private:
  struct burn_source* source_ = nullptr;
  bool ended_ = false;
};

// Gives `node` the mode, owner and times of `status`.
void TakeStatus(IsoNode* node, const struct stat& status) {
  iso_node_set_permissions(node, status.st_mode & 07777);
  iso_node_set_uid(node, status.st_uid);
  iso_node_set_gid(node, status.st_gid);
  iso_node_set_mtime(node, status.st_mtime);
  iso_node_set_atime(node, status.st_atime);
  iso_node_set_ctime(node, status.st_ctime);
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
    IsoNode* node = nullptr;
    int code = 1;
    if (S_ISDIR(status.st_mode)) {
      IsoDir* dir = nullptr;
      code = iso_image_add_new_dir(image, parent, name.c_str(), &dir);
      node = reinterpret_cast<IsoNode*>(dir);
      if (code >= 0) AddFolder(image, dir, below);
    } else if (S_ISREG(status.st_mode)) {
      IsoStream* stream = NewStagedStream(below, status);
      IsoFile* file = nullptr;
      code = iso_image_add_new_file(image, parent, name.c_str(), stream, &file);
      if (code < 0) iso_stream_unref(stream);
      // Else the file holds the stream, which the analyzer cannot see.
      node = reinterpret_cast<IsoNode*>(file);  // NOLINT(clang-analyzer-unix.Malloc)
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
    if (code < 0) Library::Fail(code);
    TakeStatus(node, status);
  }
}

// The image tree of the folder `staging_root`, its root being the disc's.
ImageHandle BuildImage(const Text& staging_root, const Text& volume_name) {
  IsoImage* raw = nullptr;
  int code = iso_image_new(volume_name.c_str(), &raw);
  if (code < 0) Library::Fail(code);
  ImageHandle image(raw);
  iso_image_set_volume_id(raw, volume_name.c_str());
  struct stat root;
  if (stat(staging_root.c_str(), &root) != 0) {
    if (errno == ENOENT) return image;  // nothing staged yet: an empty disc
    throw TextError("Image could not be made: " + staging_root);
  }
  // The disc's root takes the mode, owner and times of the staging folder.
  TakeStatus(reinterpret_cast<IsoNode*>(iso_image_get_root(raw)), root);
  AddFolder(raw, iso_image_get_root(raw), staging_root);
  Library::RaiseQueuedFault();
  return image;
}

uint64_t SectorsOf(uint64_t bytes) { return (bytes + kSectorBytes - 1) / kSectorBytes; }

void RefuseTooLarge(uint64_t sectors, const ImageOptions& options) {
  if (sectors > options.disc_sectors) {
    throw TextError("Image does not fit on the disc: " + std::to_string(sectors) +
                    " sectors, the disc holds " + std::to_string(options.disc_sectors));
  }
}

// The tree of the image read back from `path`: its Joliet tree, or the
// tree of its Rock Ridge names.
DiscEntry ReadBack(const Text& path, bool joliet) {
  const auto fail = [&path]() { throw TextError("Image could not be read back: " + path); };
  IsoDataSource* raw_source = nullptr;
  if (iso_data_source_new_from_file(path.c_str(), &raw_source) < 0) fail();
  const std::unique_ptr<IsoDataSource, DataSourceUnref> source(raw_source);
  IsoReadOpts* raw_opts = nullptr;
  if (iso_read_opts_new(&raw_opts, 0) < 0) fail();
  const std::unique_ptr<IsoReadOpts, ReadOptsFree> opts(raw_opts);
  iso_read_opts_set_input_charset(raw_opts, "UTF-8");
  if (joliet) {
    iso_read_opts_set_no_rockridge(raw_opts, 1);
    iso_read_opts_set_preferjoliet(raw_opts, 1);
  } else {
    iso_read_opts_set_no_joliet(raw_opts, 1);
  }
  IsoImage* raw_image = nullptr;
  if (iso_image_new("", &raw_image) < 0) fail();
  const ImageHandle image(raw_image);
  if (iso_image_import(raw_image, raw_source, raw_opts, nullptr) < 0) fail();
  struct Walk {
    static void Folder(IsoDir* dir, DiscEntry* entry) {
      IsoDirIter* iter = nullptr;
      if (iso_dir_get_children(dir, &iter) != 1) return;
      IsoNode* node = nullptr;
      while (iso_dir_iter_next(iter, &node) == 1) {
        DiscEntry child;
        child.name = iso_node_get_name(node);
        if (ISO_NODE_IS_DIR(node)) {
          child.folder = true;
          Folder(reinterpret_cast<IsoDir*>(node), &child);
        } else if (ISO_NODE_IS_FILE(node)) {
          IsoFile* file = reinterpret_cast<IsoFile*>(node);
          int count = 0;
          struct iso_file_section* sections = nullptr;
          if (iso_file_get_size(file) > 0 &&
              iso_file_get_old_image_sections(file, &count, &sections, 0) == 1 && count > 0) {
            child.extent = sections[0].block;
          }
          std::free(sections);
        }
        entry->children.push_back(std::move(child));
      }
      iso_dir_iter_free(iter);
    }
  };
  DiscEntry root;
  root.folder = true;
  Walk::Folder(iso_image_get_root(raw_image), &root);
  return root;
}

}  // namespace

bool ImagesCanBeMade() { return true; }

void RefuseExistingImage(const Text& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) == 0 || errno != ENOENT) {
    throw TextError("Image exists: " + path);
  }
}

void WriteImage(const Text& staging_root, const Text& path, const ImageOptions& options) {
  RefuseExistingImage(path);
  const Library library;
  uint64_t sectors = 0;
  {
    const ImageHandle image = BuildImage(staging_root, options.volume_name);
    ImageStream stream(image.get(), false);
    const uint64_t size = stream.size();
    sectors = SectorsOf(size);
    RefuseTooLarge(sectors, options);
    ImageFile output(path);
    constexpr size_t kChunk = kFifoBytes / 4;
    std::vector<unsigned char> buffer(kChunk);
    {
      ProgressLine progress(size);
      for (uint64_t done = 0; done < size;) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(kChunk, size - done));
        stream.Read(buffer.data(), chunk);
        output.Write(buffer.data(), chunk);
        done += chunk;
        progress.Update(done);
      }
    }
    stream.End();
    Library::RaiseQueuedFault();
    output.Complete();
  }
  WriteDiscAccount(staging_root, ReadBack(path, false), ReadBack(path, true));
  WriteOutput("Image " + path + ": " + SizeOnDiscText(sectors, options.disc_sectors) + "\n");
}

void PrintImageSize(const Text& staging_root, const ImageOptions& options) {
  const Library library;
  const ImageHandle image = BuildImage(staging_root, options.volume_name);
  const ImageStream stream(image.get(), true);
  const uint64_t sectors = SectorsOf(stream.size());
  WriteOutput(SizeOnDiscText(sectors, options.disc_sectors) + "\n");
  RefuseTooLarge(sectors, options);
}

}  // namespace burnstage
