#ifndef BURNSTAGE_DISC_IMAGE_WRITER_H_
#define BURNSTAGE_DISC_IMAGE_WRITER_H_

#include <cstddef>
#include <cstdint>

#include "common/text.h"
#include "disc/libisofs.h"

namespace burnstage {

// The ISO 9660 image of an image tree as the library's writer thread makes
// it: level 3, Rock Ridge with the modes, owners and times as they are,
// Joliet names as Windows shows them, the volume name as given; the image
// that xorriso makes of the same tree. Cancelled unless read to its end,
// and freed, when the object goes. Needs an IsoLibrary.
class ImageWriter {
 public:
  // Starts the writer of `image`, which must outlive the object; with
  // `size_only`, for its size alone, the writer being cancelled unread;
  // with `checksums`, recording the MD5 checksums of the session and of
  // each file (in AAIP attributes), which VerifyImage holds it to.
  // Raises as IsoLibrary::Fail when the library fails.
  ImageWriter(IsoImage* image, bool size_only, bool checksums = false);
  ImageWriter(const ImageWriter&) = delete;
  ImageWriter& operator=(const ImageWriter&) = delete;
  ~ImageWriter();

  // The size of the whole image in bytes.
  uint64_t size() const;

  // Writes the whole image to the new file `path` through an ImageFile,
  // with a ProgressLine while it is written, and completes the file. Raises
  // as IsoLibrary::Fail when the writer fails or the library queued a
  // fault, nothing being named `path` then, and as ImageFile does.
  void WriteTo(const Text& path);

  // The library's stream of the image, for a reader other than WriteTo (a
  // burn), which holds a reference of its own while it reads; the stream is
  // the object's, freed when it goes.
  struct burn_source* source() const {
    return source_;
  }

  // Tells that the reader of source() read it to its end, so that the
  // writer is not cancelled when the object goes.
  void ReadWhole() { ended_ = true; }

  // Fills `buffer` with the next `size` bytes of the image, a multiple of
  // the sector size and at most half the writer's fifo, waiting until the
  // fifo holds them all rather than once per sector. Raises as
  // IsoLibrary::Fail when the writer failed.
  void Read(unsigned char* buffer, size_t size);

  // The most that Read takes at once.
  static constexpr size_t kMostRead = size_t{1} << 20;

 private:
  struct burn_source* source_ = nullptr;
  bool ended_ = false;  // read to its end
};

}  // namespace burnstage

#endif  // BURNSTAGE_DISC_IMAGE_WRITER_H_
