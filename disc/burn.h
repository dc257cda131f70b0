#ifndef BURNSTAGE_DISC_BURN_H_
#define BURNSTAGE_DISC_BURN_H_

#include <memory>

#include "common/text.h"
#include "disc/image.h"

namespace burnstage {

// How a disc is burnt.
struct BurnOptions {
  Text drive;              // a device ("/dev/sr0") or "stdio:" and a path
  bool overwrite = false;  // a disc that holds an ISO 9660 volume may be written over
  bool dummy = false;      // a simulated write: nothing reaches the disc
  int speed = 0;           // times the disc's base speed; 0 the most the drive does
  bool eject = false;      // the disc is ejected at the end
};

// True when this build burns discs (it was built with libburn and
// libisofs, which the Windows build never is); where it does not, a
// DiscBurner raises TextError "Not available in this build: --burn".
bool DiscsCanBeBurnt();

// A drive held for one burn, from the checks made before anything is
// staged to the end of the burn; released, never left grabbed, when the
// object goes.
class DiscBurner {
 public:
  // Grabs the drive of `options` and checks that its disc can take an
  // image, writing nothing. A "stdio:" drive, a file or block device, is
  // locked against other runs of the tool. Raises TextError:
  //   "Drive cannot be opened: <drive>: <reason>" (for a device the user
  //     may not open, the reason names the group that may);
  //   "Drive is in use: <drive>" when another process holds it;
  //   "No disc in the drive: <drive>";
  //   "Disc is full or closed: <drive>";
  //   "Disc is not blank: <drive>" for a written disc, also an overwritable
  //     one that holds an ISO 9660 volume, unless `options.overwrite`;
  //   "Disc cannot be written by this drive: <drive>";
  //   "Drive cannot simulate a write: <drive>" for `options.dummy` where the
  //     drive cannot.
  explicit DiscBurner(const BurnOptions& options);
  DiscBurner(const DiscBurner&) = delete;
  DiscBurner& operator=(const DiscBurner&) = delete;
  ~DiscBurner();

  // Burns the image that WriteImage would write of the folder
  // `staging_root`, streamed to the drive as it is made, in one session
  // that closes the disc; a "stdio:" target is synced once at its end.
  // Nothing is written when it is larger than the disc's free space:
  // TextError "Image does not fit on the disc: <N> sectors, the disc holds
  // <M>". A progress line on standard error while it is a terminal. Then
  // writes the account of WriteDiscAccount, read back from the disc (after
  // a dummy burn, from the image as it was streamed), and "Disc <drive>: "
  // and SizeOnDiscText to standard output. Raises TextError "Disc could not
  // be written: <drive>: <the library's reason>" when the drive reports a
  // failed write; "Burn cancelled: the disc in <drive> may be unusable"
  // when a termination signal (SIGINT, SIGTERM, SIGHUP) cancelled the write;
  // "Disc could not be read back: <drive>" when what was written cannot be
  // read as an image; and as WriteImage for the image. The image records
  // the checksums of its session and files; with `options.verify` (not
  // after a dummy burn) the drive is then grabbed anew and the disc
  // verified as CheckDisc does.
  void Burn(const Text& staging_root, const ImageOptions& options);

 private:
  friend void CheckDisc(const Text& drive, const Text& staging_root);

  // Writes a line for each drive libburn finds to standard output: its
  // address, vendor and model, the kind of its disc, the disc's state
  // ("blank", "appendable", "full or closed", "no disc", "not writable",
  // "not ready", or "in use" for a drive another process holds) and its free
  // sectors, two spaces between; "No drives found" when there is none. Each
  // drive is grabbed only while it is looked at. In a build without libburn,
  // TextError "Not available in this build: --drives".
  void ListDrives();
  struct Drive;
  std::unique_ptr<Drive> drive_;
};

// Grabs the drive `drive` (as DiscBurner does, a "stdio:" target locked)
// and verifies the disc in it, written earlier by this tool, as
// VerifyImage does, its files named as those of the staging folder
// `staging_root`; then writes "Disc <drive> holds what was written" to
// standard output. Raises TextError as DiscBurner does for the drive
// ("No disc in the drive: " and the drive being the only check of the
// disc), and as VerifyImage: "Disc holds no checksums: <drive>", "Disc
// could not be read back: <drive>", "Disc does not hold what was written:
// " and each damaged file, or the drive where the damage lies outside the
// files' data. In a build without libburn, TextError "Not available in
// this build: --check-disc".
void CheckDisc(const Text& drive, const Text& staging_root);

// Writes a line for each drive libburn finds to standard output: its
// address, vendor and model, the kind of its disc, the disc's state
// ("blank", "appendable", "full or closed", "no disc", "not writable",
// "not ready", or "in use" for a drive another process holds) and its free
// sectors, two spaces between; "No drives found" when there is none. Each
// drive is grabbed only while it is looked at. In a build without libburn,
// TextError "Not available in this build: --drives".
void ListDrives();

}  // namespace burnstage

#endif  // BURNSTAGE_DISC_BURN_H_
