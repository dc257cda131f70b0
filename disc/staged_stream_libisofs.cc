#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "common/errors.h"
#include "disc/staged_stream.h"

namespace burnstage {
namespace {

// The content of a staged file, for libisofs to read in its sectors of 2
// KiB: read from the file a MiB at a time, so that the system is called
// once where libisofs asks 512 times.
struct StagedFile {
  Text path;
  off_t size = 0;
  timespec modified{};  // as the tree was built from
  timespec changed{};
  dev_t device = 0;
  ino_t inode = 0;
  int fd = -1;
  std::unique_ptr<char[]> buffer;  // while open, of buffer_size bytes
  size_t buffer_size = 0;
  size_t start = 0;  // of what the buffer holds that is not yet read
  size_t end = 0;
  off_t position = 0;   // in the file, of what the buffer read last ends
  bool sparse = false;  // fewer blocks than its size takes: it may have holes
};

constexpr size_t kReadSize = 1 << 20;
// Tells this program's streams apart from those of the library's own
// file systems.
constexpr unsigned int kStagedFileSystem = 0x42555253;

StagedFile* FileOf(IsoStream* stream) { return static_cast<StagedFile*>(stream->data); }

// The first fault of a staged file that a stream met, told to the thread
// that waits for the image: the library reads the streams in a thread of
// its own and keeps only codes.
std::mutex fault_mutex;
std::optional<Text> recorded_fault;

// Records the fault of the error text `text`, unless one is recorded, and
// returns the code by which the library ends the image.
int RecordFault(const Text& text) {
  const std::lock_guard<std::mutex> lock(fault_mutex);
  if (!recorded_fault) recorded_fault = text;
  return ISO_FILE_READ_ERROR;
}

int RecordChange(const StagedFile& file) {
  return RecordFault(
      "Image could not be made: the following file changed while the image was "
      "written: " +
      file.path);
}

// Records why the system refused a call on `file`, from errno.
int RecordFailure(const StagedFile& file) {
  return RecordFault("Image could not be made: " + file.path + ": " + std::strerror(errno));
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Once all of the size of `file` is read: nothing follows it, and the open
// file's size and times are those the tree was built from. Records the
// fault and returns the library's code where not; 1 where so.
int CheckUnchanged(const StagedFile& file) {
  char extra = 0;
  ssize_t got;
  do {
    got = pread(file.fd, &extra, 1, file.size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return RecordFailure(file);
  struct stat status;
  if (fstat(file.fd, &status) != 0) return RecordFailure(file);
  if (got > 0 || status.st_size != file.size || !SameTime(status.st_mtim, file.modified) ||
      !SameTime(status.st_ctim, file.changed)) {
    return RecordChange(file);
  }
  return 1;
}

int OpenStaged(IsoStream* stream) {
  StagedFile* file = FileOf(stream);
  if (file->fd >= 0) return ISO_FILE_ALREADY_OPENED;
  file->fd = open(file->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (file->fd < 0) return RecordFailure(*file);
  if (file->size > static_cast<off_t>(kReadSize)) {
    posix_fadvise(file->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  // No larger than the file needs, and left unset: most staged files are
  // small.
  file->buffer_size = static_cast<size_t>(
      std::min<off_t>(static_cast<off_t>(kReadSize), std::max<off_t>(file->size, 1)));
  file->buffer.reset(new char[file->buffer_size]);
  file->start = file->end = 0;
  file->position = 0;
  return 1;
}

int CloseStaged(IsoStream* stream) {
  StagedFile* file = FileOf(stream);
  if (file->fd < 0) return ISO_FILE_NOT_OPENED;
  close(file->fd);
  file->fd = -1;
  file->buffer.reset();
  return 1;
}

off_t SizeOfStaged(IsoStream* stream) { return FileOf(stream)->size; }

// Reads `length` bytes of `file` from where it read last into its buffer.
// Returns the bytes read, 0 at the end, -1 on failure.
ssize_t ReadInto(StagedFile* file, size_t length) {
  ssize_t got;
  do {
    got = pread(file->fd, file->buffer.get(), length, file->position);
  } while (got < 0 && errno == EINTR);
  if (got > 0) file->position += got;
  return got;
}

// Fills the buffer of `file` with what follows what it read before, up to
// the size it had when staged, which is all libisofs takes of it; the holes
// of a sparse file as zeros, without reading them. Returns the bytes
// filled, 0 at the end, -1 on failure.
ssize_t FillBuffer(StagedFile* file) {
  if (file->position >= file->size) return 0;
  size_t length = static_cast<size_t>(
      std::min<off_t>(static_cast<off_t>(file->buffer_size), file->size - file->position));
  if (!file->sparse) return ReadInto(file, length);
  const off_t data = lseek(file->fd, file->position, SEEK_DATA);
  if (data < 0 && errno != ENXIO && errno != EINVAL) return -1;
  // Up to the end of the file, a hole; where no holes are told, data.
  const off_t hole_end = data < 0 ? (errno == ENXIO ? file->size : file->position) : data;
  if (hole_end > file->position) {
    length = std::min(length, static_cast<size_t>(hole_end - file->position));
    std::memset(file->buffer.get(), 0, length);
    file->position += static_cast<off_t>(length);
    return static_cast<ssize_t>(length);
  }
  return ReadInto(file, length);
}

int ReadStaged(IsoStream* stream, void* destination, size_t count) {
  StagedFile* file = FileOf(stream);
  if (file->fd < 0) return ISO_FILE_NOT_OPENED;
  char* out = static_cast<char*>(destination);
  size_t given = 0;
  while (given < count) {
    if (file->start == file->end) {
      if (file->position >= file->size) break;
      const ssize_t got = FillBuffer(file);
      if (got < 0) return RecordFailure(*file);
      // The file ends before the size it had.
      if (got == 0) return RecordChange(*file);
      file->start = 0;
      file->end = static_cast<size_t>(got);
    }
    const size_t part = std::min(count - given, file->end - file->start);
    std::memcpy(out + given, file->buffer.get() + file->start, part);
    file->start += part;
    given += part;
  }
  // The last read of it: the library takes no more than its size.
  if (file->position >= file->size && file->start == file->end) {
    const int checked = CheckUnchanged(*file);
    if (checked < 0) return checked;
  }
  return static_cast<int>(given);
}

int StagedIsRepeatable(IsoStream* /*stream*/) { return 1; }

void IdOfStaged(IsoStream* stream, unsigned int* fs_id, dev_t* dev_id, ino_t* ino_id) {
  *fs_id = kStagedFileSystem;
  *dev_id = FileOf(stream)->device;
  *ino_id = FileOf(stream)->inode;
}

void FreeStaged(IsoStream* stream) {
  StagedFile* file = FileOf(stream);
  if (file->fd >= 0) close(file->fd);
  delete file;
}

int UpdateSizeOfStaged(IsoStream* stream) {
  StagedFile* file = FileOf(stream);
  struct stat status;
  if (stat(file->path.c_str(), &status) != 0) return ISO_FILE_ERROR;
  file->size = status.st_size;
  return 1;
}

IsoStreamIface staged_file_methods = {
    1,
    {'u', 's', 'e', 'r'},
    OpenStaged,
    CloseStaged,
    SizeOfStaged,
    ReadStaged,
    StagedIsRepeatable,
    IdOfStaged,
    FreeStaged,
    UpdateSizeOfStaged,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

StreamHandle NewStagedStream(const Text& path, const struct stat& status) {
  auto file = std::make_unique<StagedFile>();
  file->path = path;
  file->size = status.st_size;
  file->modified = status.st_mtim;
  file->changed = status.st_ctim;
  file->device = status.st_dev;
  file->inode = status.st_ino;
  file->sparse = status.st_blocks * 512 < status.st_size;
  // The library frees the stream with free().
  auto* stream = static_cast<IsoStream*>(std::malloc(sizeof(IsoStream)));
  if (stream == nullptr) throw std::bad_alloc();
  stream->methods = &staged_file_methods;
  stream->refcount = 1;
  stream->data = file.release();
  return StreamHandle(stream);
}

void RaiseStagedFileFault() {
  std::optional<Text> fault;
  {
    const std::lock_guard<std::mutex> lock(fault_mutex);
    fault.swap(recorded_fault);
  }
  if (fault) throw TextError(*fault);
}

void ForgetStagedFileFault() {
  const std::lock_guard<std::mutex> lock(fault_mutex);
  recorded_fault.reset();
}

}  // namespace burnstage
