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
  // read as an image; and as WriteImage for the image.
  void Burn(const Text& staging_root, const ImageOptions& options);

 private:
  struct Drive;
  std::unique_ptr<Drive> drive_;
};

}  // namespace burnstage

#endif  // BURNSTAGE_DISC_BURN_H_
