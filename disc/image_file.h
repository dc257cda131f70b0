#ifndef BURNSTAGE_DISC_IMAGE_FILE_H_
#define BURNSTAGE_DISC_IMAGE_FILE_H_

#include <cstddef>
#include <cstdint>

#include "common/text.h"
#include "platform/durable_file.h"

namespace burnstage {

// The file an image is written to before it takes its name `path`: a
// DurableNewFile, which nothing can leave behind but a SIGKILL on a file
// system without unnamed files. Every failure raises TextError "Image could
// not be written: <path>: <the system's reason>" (a full disk, the file
// size limit, no descriptor left); a name taken when the file is named,
// "Image exists: " + `path`.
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
  DurableNewFile file_;
  uint64_t end_ = 0;  // the bytes written, holes included
};

}  // namespace burnstage

#endif  // BURNSTAGE_DISC_IMAGE_FILE_H_
