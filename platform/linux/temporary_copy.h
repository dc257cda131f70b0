// Copies made under a temporary name and then renamed, for the file systems
// without unnamed files (FAT, FUSE, NFS); a termination signal removes the
// pending temporary file before the process ends.

#ifndef BURNSTAGE_PLATFORM_LINUX_TEMPORARY_COPY_H_
#define BURNSTAGE_PLATFORM_LINUX_TEMPORARY_COPY_H_

#include <sys/stat.h>

#include "common/text.h"
#include "platform/linux/target_folder.h"

namespace burnstage {
namespace detail {

// For file systems without unnamed files: fills a new file under a
// temporary name in the open folder `folder`, then gives it the name
// `name`, which fails if the name is taken.
bool CopyUnderTemporaryName(int in, const struct stat& source, TargetFolder& folder,
                            const Text& name);

}  // namespace detail
}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_LINUX_TEMPORARY_COPY_H_
