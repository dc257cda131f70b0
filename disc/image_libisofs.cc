// Images made by libisofs, in this process.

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
#include "platform/output.h"

namespace burnstage {
namespace {

uint64_t SectorsOf(uint64_t bytes) { return (bytes + kSectorBytes - 1) / kSectorBytes; }

void RefuseTooLarge(uint64_t sectors, const ImageOptions& options) {
  if (sectors > options.disc_sectors) {
    throw TextError("Image does not fit on the disc: " + std::to_string(sectors) +
                    " sectors, the disc holds " + std::to_string(options.disc_sectors));
  }
}

}  // namespace

bool ImagesCanBeMade() { return true; }

void WriteImage(const Text& staging_root, const Text& path, const ImageOptions& options) {
  RefuseExistingImage(path);
  const IsoLibrary library;
  uint64_t sectors = 0;
  {
    const ImageHandle image = BuildImageTree(staging_root, options.volume_name);
    ImageWriter writer(image.get(), false);
    sectors = SectorsOf(writer.size());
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
  WriteDiscAccount(staging_root, rock_ridge, joliet);
  StartOutputLine();
  WriteOutput("Image " + path + ": " + SizeOnDiscText(sectors, options.disc_sectors) + "\n");
}

void PrintImageSize(const Text& staging_root, const ImageOptions& options) {
  const IsoLibrary library;
  const ImageHandle image = BuildImageTree(staging_root, options.volume_name);
  const ImageWriter writer(image.get(), true);
  const uint64_t sectors = SectorsOf(writer.size());
  StartOutputLine();
  WriteOutput(SizeOnDiscText(sectors, options.disc_sectors) + "\n");
  RefuseTooLarge(sectors, options);
}

}  // namespace burnstage
