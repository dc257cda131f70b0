// Files read whole: the command file, and sizes by name.

#ifndef BURNSTAGE_PLATFORM_READING_H_
#define BURNSTAGE_PLATFORM_READING_H_

#include <cstdint>
#include <cstdio>

#include "common/text.h"

namespace burnstage {

// Opens the file `path` for reading, in binary mode, and returns it for
// the caller to close; returns null when it cannot be opened, and for a
// path that holds a NUL byte (on Windows also one that is not UTF-8) or
// names anything but a regular file or a pipe: a folder, or a device,
// which is not opened at all on POSIX.
std::FILE* OpenFileForReading(const Text& path);

// Sets `size` to the size in bytes of the file `path`, links followed, as
// a copy of it would read it. Returns false on failure.
bool GetFileSizeByName(const Text& path, uint64_t* size);

}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_READING_H_
