// The process's file creation mask, read without changing it.

#ifndef BURNSTAGE_PLATFORM_LINUX_CREATION_MASK_H_
#define BURNSTAGE_PLATFORM_LINUX_CREATION_MASK_H_

#include <sys/types.h>

namespace burnstage {
namespace detail {

// The process's file creation mask, read without changing it, which would
// change it for every thread: 0777, which has every mode set anew, when it
// cannot be read.
mode_t ReadCreationMask();

}  // namespace detail
}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_LINUX_CREATION_MASK_H_
