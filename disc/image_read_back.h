#ifndef BURNSTAGE_DISC_IMAGE_READ_BACK_H_
#define BURNSTAGE_DISC_IMAGE_READ_BACK_H_

#include "common/text.h"
#include "disc/disc_account.h"
#include "disc/libisofs.h"

namespace burnstage {

// The tree of the image in the file `path` as read back from it, its root
// a folder without a name: with `joliet` its Joliet tree, else the tree of
// its Rock Ridge names; each file with the first sector of its data where
// it has any. Needs an IsoLibrary. Raises TextError "Image could not be
// read back: " + `path` when the file cannot be read as an image.
DiscEntry ReadBackImage(const Text& path, bool joliet);

// The tree of the image that `source` reads, as above; raises TextError
// `failure` when it cannot be read as an image.
DiscEntry ReadBackImage(IsoDataSource* source, bool joliet, const Text& failure);

}  // namespace burnstage

#endif  // BURNSTAGE_DISC_IMAGE_READ_BACK_H_
