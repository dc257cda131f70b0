#ifndef BURNSTAGE_DISC_IMAGE_FILE_H_
#define BURNSTAGE_DISC_IMAGE_FILE_H_

#include <cstddef>
#include <cstdint>

#include "common/text.h"

namespace burnstage {

// The file an image is written to before it takes its name `path`: a file
// that no name reaches in the folder of `path` (O_TMPFILE), which nothing
// can leave behind; or, where the file system has none, a hidden new file
// there, removed when this object goes without naming it and by SIGHUP,
// SIGINT and SIGTERM (only SIGKILL can leave it). Every failure raises
// TextError "Image could not be written: " + `path`; a name taken when
// the file is named, "Image exists: " + `path`.
class ImageFile {
 public:
  explicit ImageFile(Text path);
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;
  ~ImageFile();

  // Writes `size` bytes of `data` after those written before; a run of
  // zeros is left as a hole where the file system has them, as for the
  // large runs of zeros that a sparse file gives.
  void Write(const unsigned char* data, size_t size);

  // Syncs the whole file to the device, gives it its name, which fails if
  // the name is taken, then syncs the name.
  void Complete();

 private:
  [[noreturn]] void Fail() const;
  [[noreturn]] void FailToName() const;

  const Text path_;
  const Text folder_;
  Text hidden_;  // the hidden file's path, where there is one
  int fd_ = -1;
  uint64_t end_ = 0;  // the bytes written, holes included
  bool named_ = false;
};

}  // namespace burnstage

#endif  // BURNSTAGE_DISC_IMAGE_FILE_H_
