// The data of unnamed copies written to the device before their names:
// each file's started as it is made, or, for many small files, all of it
// at once by one flush of their file system, which submits it to the disk
// together rather than in one request per file.

#ifndef BURNSTAGE_PLATFORM_LINUX_DATA_WRITES_H_
#define BURNSTAGE_PLATFORM_LINUX_DATA_WRITES_H_

#include <cstdint>

#include "platform/linux/target_folder.h"

namespace burnstage {
namespace detail {

// The files of this many bytes or more have their data started as they
// are made, never held to be written together.
constexpr uint64_t kMostBytesWrittenTogether = uint64_t{128} << 10;

// Where a filled file waits to have its data written together with
// others: the files noted are counted, and this is its number, from 1; 0
// for a file whose data was started on its own.
using WaitingWrite = uint64_t;

// Starts writing the data of the filled file `out` to the device, without
// waiting for it. Returns false with errno set on failure.
bool StartWritingData(int out);

// Notes that the data of a filled file, on no device yet, waits to be
// written together with others; returns its place. For any thread, once the
// file's data and times are set.
WaitingWrite NoteWaitingWrite();

// For the thread that names copies, before it names the file at `waiting`
// in `folder`: when that file's data was not yet written by an earlier call
// and many files wait with it, flushes the folder's file system, which
// writes the data of every file noted before the flush began. Otherwise,
// and where the flush fails, it does nothing: each file's own write before
// its name (WriteDataToDevice) is what makes its data safe, and a failure of
// the file system shows there and in the run's final flush.
void WriteWaitingData(WaitingWrite waiting, const TargetFolder& folder);

// Writes the data of the filled file `out` to the device, or the rest of
// it, and waits for it, so that the name given to the file after it finds
// its data in place, also after a power cut. A write error that shows only
// now is the copy's. Returns false with errno set on failure.
bool WriteDataToDevice(int out);

}  // namespace detail
}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_LINUX_DATA_WRITES_H_
