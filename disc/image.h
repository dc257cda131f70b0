#ifndef BURNSTAGE_DISC_IMAGE_H_
#define BURNSTAGE_DISC_IMAGE_H_

#include <cstdint>

#include "common/text.h"
#include "disc/disc_size.h"

namespace burnstage {

// What an image is made for.
struct ImageOptions {
  Text volume_name = kDefaultVolumeName;  // checked by CheckVolumeName
  uint64_t disc_sectors = kDefaultDiscSectors;
  // The image records the checksums of its session and files, and what
  // was written is verified against them (VerifyImage).
  bool verify = false;
};

// True when this build makes images (it was built with libisofs, which the
// Windows build never is); where it does not, the functions below raise
// TextError "Not available in this build: " and the option that asks.
bool ImagesCanBeMade();

// Raises TextError "Image exists: " + `path` when anything is there under
// the name `path`: a file, a folder, a link, also one that leads nowhere.
void RefuseExistingImage(const Text& path);

// Checks, before anything is staged, that the image file `path` can be
// written once the folder `staging_root` is staged: raises TextError
// "Image could not be written: <path>: <reason>", the reason as the system
// tells it, when the folder of `path` is not there, is not a folder or is
// one the user cannot write in; "Image may not be inside the staging
// folder: <path>" when that folder is the staging folder or below it (so
// that the next image would hold this one), both taken with their links
// followed, the staging folder as far as it exists yet; then as
// RefuseExistingImage does.
void CheckImageFile(const Text& staging_root, const Text& path);

// Writes the ISO 9660 image of the folder `staging_root` (level 3, Joliet
// and Rock Ridge names, modes and times as they are there; an empty image
// when the folder does not exist) to the file `path`, which must not
// exist: into a new file beside it that no name reaches, or where its file
// system has none a hidden one that the termination signals remove, synced
// to the device, then named `path` only when whole, failing if the name is
// taken meanwhile. Nothing is written when the image is larger than the
// disc of `options`: TextError "Image does not fit on the disc: <N>
// sectors, the disc holds <M>". While the staging folder is read, the
// image written and read back, and standard error is a terminal, a
// progress line there for each, erased at its end. Then reads the image
// back, writes the account of WriteDiscAccount of how its Joliet tree
// names the staging folder, and the line "Image <path>: " and
// SizeOnDiscText to standard output. Raises TextError "Image could not be
// made: <reason>" when the library fails or reports a fault, "Image could
// not be made: <path>: <the system's reason>" for a staged entry that
// cannot be listed, looked at, opened or read, "Image could not be made:
// the following file changed while the image was written: <path>" for a
// staged file whose size or times changed after the tree was read, or
// that ended early or held more, "Image could not be written: <path>:
// <the system's reason>" when the image cannot be written, synced or
// named, "Image exists: <path>" when the name is taken, "Image could not
// be read back: <path>" when it cannot be read; nothing is named `path`
// then. With `options.verify`, then verifies the file as VerifyImage does,
// and writes "Image <path> holds what was written" to standard output.
void WriteImage(const Text& staging_root, const Text& path, const ImageOptions& options);

// Writes the size of the image WriteImage would write, as SizeOnDiscText
// gives it, and a line end to standard output, writing no image; then
// raises TextError "Image does not fit on the disc: ..." as WriteImage
// does when it is larger than the disc, and "Image could not be made: ..."
// as it does.
void PrintImageSize(const Text& staging_root, const ImageOptions& options);

}  // namespace burnstage

#endif  // BURNSTAGE_DISC_IMAGE_H_
