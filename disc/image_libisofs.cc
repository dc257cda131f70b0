// Images made by libisofs, in this process.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "common/errors.h"
#include "disc/disc_account.h"
#include "disc/image.h"
#include "disc/image_read_back.h"
#include "disc/image_tree.h"
#include "disc/image_writer.h"
#include "disc/libisofs.h"
#include "disc/progress_line.h"
#include "disc/verify.h"
#include "platform/output.h"
#include "platform/unique_fd.h"

namespace burnstage {
namespace {

// Rounds up: kSectorBytes + 1 bytes take 2 sectors, 0 bytes take none.
uint64_t SectorsOf(uint64_t bytes) { return (bytes + kSectorBytes - 1) / kSectorBytes; }

void RefuseTooLarge(uint64_t sectors, const ImageOptions& options) {
  // An image that fills the disc exactly still fits.
  if (sectors > options.disc_sectors) {
    throw TextError("Image does not fit on the disc: " + std::to_string(sectors) +
                    " sectors, the disc holds " + std::to_string(options.disc_sectors));
  }
}

// Verifies the image file `path` as VerifyImage does.
void VerifyImageFile(const Text& path, const Text& staging_root) {
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) throw TextError("Disc could not be read back: " + path);
  // pread may return fewer bytes than asked, so it is repeated until the sectors are full; an
  // error or the end of the file before that makes the read fail.
  const SectorReader read = [&file](uint32_t lba, uint32_t count, uint8_t* buffer) {
    const size_t size = static_cast<size_t>(count) * kSectorBytes;
    size_t done = 0;
    while (done < size) {
      const ssize_t got = pread(file.get(), buffer + done, size - done,
                                static_cast<off_t>(lba * kSectorBytes + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  };
  VerifyImage(read, path, staging_root);
}

}  // namespace

bool ImagesCanBeMade() { return true; }

void WriteImage(const Text& staging_root, const Text& path, const ImageOptions& options) {
  // Refused before the staging folder is walked. A file that takes the name later is still caught
  // when ImageFile completes.
  RefuseExistingImage(path);
  // Declared first so that it outlives the tree, the writer and the reading back, which all need
  // the library.
  const IsoLibrary library;
  uint64_t sectors = 0;
  {
    const ImageHandle image = BuildImageTree(staging_root, options.volume_name);
    ImageWriter writer(image.get(), false, options.verify);
    sectors = SectorsOf(writer.size());
    // Checked before WriteTo opens the output, so an image that is too large costs no writing.
    RefuseTooLarge(sectors, options);
    writer.WriteTo(path);
  }
  DiscEntry rock_ridge;
  DiscEntry joliet;
  {
    ProgressLine progress;
    progress.Draw(ReadingBackText());
    rock_ridge = ReadBackImage(path, false);
    joliet = ReadBackImage(path, true);
  }
  // Reached only when the image was written and both trees came back, so a failure before this
  // leaves the account as it was.
  WriteDiscAccount(staging_root, rock_ridge, joliet);
  StartOutputLine();
  WriteOutput("Image " + path + ": " + SizeOnDiscText(sectors, options.disc_sectors) + "\n");
  if (options.verify) {
    VerifyImageFile(path, staging_root);
    WriteOutput("Image " + path + " holds what was written\n");
  }
}

void PrintImageSize(const Text& staging_root, const ImageOptions& options) {
  const IsoLibrary library;
  const ImageHandle image = BuildImageTree(staging_root, options.volume_name);
  // Made for its size only: nothing is read from it, and its destructor cancels it.
  const ImageWriter writer(image.get(), true);
  const uint64_t sectors = SectorsOf(writer.size());
  StartOutputLine();
  // The size is told before the check, so the user sees it even when the image does not fit.
  WriteOutput(SizeOnDiscText(sectors, options.disc_sectors) + "\n");
  RefuseTooLarge(sectors, options);
}

}  // namespace burnstage
