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
// their data.
StreamHandle NewStagedStream(const Text& path, const struct stat& status);

}  // namespace burnstage

#endif  // BURNSTAGE_DISC_STAGED_STREAM_H_
