// The process: its arguments, limits and threads.

#ifndef BURNSTAGE_PLATFORM_PROCESS_H_
#define BURNSTAGE_PLATFORM_PROCESS_H_

#include <cstddef>
#include <vector>

#include "common/text.h"

namespace burnstage {

// The number of files the process may have open at once.
size_t OpenFileLimit();

// Makes room in the process's table of open files for `count` files at
// once, before its threads start: on Linux the table grows by doubling, and
// each growth while other threads run holds up every open of the process
// for a grace period of the kernel, milliseconds each. Nothing on Windows,
// and nothing where the room cannot be made, which costs time only.
void ReserveOpenFiles(size_t count);

// The number of processors the process may run on (its affinity mask on
// Linux and Windows), at least 1.
size_t UsableProcessorCount();

// Readies the calling thread, a worker that prepares copies, for its work:
// a signal that ends the run is left to the thread that names copies, which
// holds it back while it makes a temporary file.
void PrepareWorkerThread();

// Returns the program's arguments, argv[0] first, in UTF-8: on POSIX
// `argv[0..argc)` as they are; on Windows the wide command line split as
// the C runtime splits it, whatever the ANSI code page, `argc` and `argv`
// unused. A lone surrogate, which no file name in UTF-8 can hold, is given
// as U+FFFD.
std::vector<Text> GetProgramArguments(int argc, const char* const argv[]);

// Readies the process for a run: a write past a file size limit fails with
// kErrorFileTooLarge instead of ending the process, and a closed standard
// error is held by the null device, so that no file the run opens takes its
// number; on Windows, Ctrl+C and the console's closing end the copies in
// flight (EndCopiesInFlight) before they end the process. Returns false,
// doing nothing, when standard output is closed or its handle is invalid.
bool PrepareProcess();

// True when `argument` is exactly the platform's own way of asking a console
// tool for help: "/?" on Windows; nothing elsewhere, where "/?" is a path.
bool IsPlatformHelpRequest(const Text& argument);

}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_PROCESS_H_
