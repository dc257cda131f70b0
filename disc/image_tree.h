#ifndef BURNSTAGE_DISC_IMAGE_TREE_H_
#define BURNSTAGE_DISC_IMAGE_TREE_H_

#include <sys/stat.h>

#include "common/text.h"
#include "disc/libisofs.h"

namespace burnstage {

// The image tree of the folder `staging_root`, its root being the disc's
// and taking the folder's mode, owner and times; every entry below it with
// its own, a link as a link, a file's content read only when the image is
// written (NewStagedStream). A file under a name that IsTemporaryCopyName
// tells, which a stopped run left unfinished, is left out with the notice
// "\nIn the folder <folder>\n\tthe disc leaves out the following file,
// which a stopped run left unfinished: <name>\n". An empty tree when the
// folder does not exist. The volume is named `volume_name` (the writer
// puts it in ISO 9660's characters in the primary label), the volume set
// not at all. Holds one folder open at a time, whatever the depth. While
// it reads and standard error is a terminal, a progress line there tells
// the files read so far. Needs an IsoLibrary. Raises TextError "Image
// could not be made: <path>: <the system's reason>" for an entry that
// cannot be listed or looked at, or as IsoLibrary::Fail when the library
// fails or queued a fault.
ImageHandle BuildImageTree(const Text& staging_root, const Text& volume_name);

// Gives `node` the mode, owner and times of `status`, as the tree builder
// gives every entry.
void TakeStatus(IsoNode* node, const struct stat& status);

}  // namespace burnstage

#endif  // BURNSTAGE_DISC_IMAGE_TREE_H_
