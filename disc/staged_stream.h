#ifndef BURNSTAGE_DISC_STAGED_STREAM_H_
#define BURNSTAGE_DISC_STAGED_STREAM_H_

#include <sys/stat.h>

#include "common/text.h"
#include "disc/libisofs.h"

namespace burnstage {

// Returns a new libisofs stream of the content of the staged file `path`,
// whose status is `status`, holding its one reference, for the file of the
// image that takes it: read from the file a MiB at a time where libisofs
// asks for 2 KiB, its holes given as zeros without reading them.
// Identified by its device and inode, so that links to one file share
// their data. Read against `status`: a file that cannot be opened or read,
// that ends before its size or holds more, or whose size, modification or
// change time on the open file differ after its last read ends the image
// with a fault for RaiseStagedFileFault.
StreamHandle NewStagedStream(const Text& path, const struct stat& status);

// Raises the first fault a staged stream met since the last call, and
// forgets it: TextError "Image could not be made: the following file
// changed while the image was written: <path>", or "Image could not be
// made: <path>: <the system's reason>" for a file that could not be opened
// or read. Raises nothing where none met one.
void RaiseStagedFileFault();

// Forgets the fault a staged stream met, if any: for a new image, after
// one cancelled before its end.
void ForgetStagedFileFault();

}  // namespace burnstage

#endif  // BURNSTAGE_DISC_STAGED_STREAM_H_
