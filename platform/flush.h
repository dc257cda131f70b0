// The flush that ends a run.

#ifndef BURNSTAGE_PLATFORM_FLUSH_H_
#define BURNSTAGE_PLATFORM_FLUSH_H_

namespace burnstage {

// Writes the names and data of every copy of the run, and the names of the
// folders it created (on POSIX), from the caches of their file systems to
// the devices, and has each device empty its write
// cache, so that they survive a power cut and a removed disk: the flush at
// the end of a run, for the thread that made the copies. Returns false on
// failure.
bool FlushStagedFiles();

}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_FLUSH_H_
