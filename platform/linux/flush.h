// The flush at the end of a run: what the run staged, remembered as it goes,
// written from the caches to the devices.

#ifndef BURNSTAGE_PLATFORM_LINUX_FLUSH_H_
#define BURNSTAGE_PLATFORM_LINUX_FLUSH_H_

#include <sys/types.h>

#include "common/text.h"

namespace burnstage {
namespace detail {

// Remembers the file system `device` of the folder `folder`, into which a
// copy was just named, for FlushStagedFiles. For the thread that names
// copies.
void RememberFileSystem(dev_t device, const Text& folder);

// Remembers that the run created the folder `folder`, so that
// FlushStagedFiles writes its name to the device: it flushes its file
// system and, where that flush may not write folders, the folder that holds
// it. For the thread that names copies.
void RememberCreatedFolder(const Text& folder);

// As RememberFileSystem, for a folder into which a copy was just renamed
// from a temporary name: the folder itself is flushed too.
void RememberRenamedInto(dev_t device, const Text& folder);

}  // namespace detail
}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_LINUX_FLUSH_H_
