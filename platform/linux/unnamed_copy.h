// Copies made as unnamed files (O_TMPFILE), filled, written to the device
// and then linked under their name.

#ifndef BURNSTAGE_PLATFORM_LINUX_UNNAMED_COPY_H_
#define BURNSTAGE_PLATFORM_LINUX_UNNAMED_COPY_H_

#include <sys/stat.h>

#include "common/text.h"
#include "platform/linux/target_folder.h"

namespace burnstage {
namespace detail {

// Fills the unnamed file `out` in the open folder `folder` with the content
// and times of `in`, and starts writing it to the device. Returns false on
// failure.
bool FillUnnamedFile(int in, const struct stat& source, int out, TargetFolder& folder);

// Gives the filled unnamed file `out` the name `name` in the open folder
// `folder` once its data is on the device, which fails if the name is taken.
bool NameUnnamedFile(int out, const TargetFolder& folder, const Text& name);

}  // namespace detail
}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_LINUX_UNNAMED_COPY_H_
