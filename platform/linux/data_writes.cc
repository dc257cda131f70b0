// The data of unnamed copies written to the device before their names.

#include "platform/linux/data_writes.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/unique_fd.h"

namespace burnstage {
namespace detail {
namespace {

// The fewest files waiting on a file system that its flush is worth: for
// fewer, each file's own write costs less than the flush, which also
// writes the folders and inodes made since the last one.
constexpr uint64_t kFewestWaitingForFlush = 16;

// The files noted as waiting so far, over all file systems.
std::atomic<uint64_t> waiting_noted{0};

// For each file system flushed: the files noted before its last flush
// began, all written by it. Only the thread that names copies uses it.
struct Flushed {
  dev_t device;
  WaitingWrite through;
};

std::vector<Flushed>& FlushedFileSystems() {
  static std::vector<Flushed> flushed;
  return flushed;
}

}  // namespace

bool StartWritingData(int out) { return sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE) == 0; }

WaitingWrite NoteWaitingWrite() {
  return waiting_noted.fetch_add(1, std::memory_order_acq_rel) + 1;
}

void WriteWaitingData(WaitingWrite waiting, const TargetFolder& folder) {
  if (waiting == 0) return;
  std::vector<Flushed>& flushed = FlushedFileSystems();
  auto known = std::find_if(flushed.begin(), flushed.end(), [&](const Flushed& file_system) {
    return file_system.device == folder.device();
  });
  if (known == flushed.end()) known = flushed.insert(flushed.end(), {folder.device(), 0});
  if (known->through >= waiting) return;
  // Every file counted by now has its data set, so the flush writes it.
  const WaitingWrite noted = waiting_noted.load(std::memory_order_acquire);
  if (noted - known->through < kFewestWaitingForFlush) return;
  // Tried once for these files, also where it fails.
  known->through = noted;
  // The folder is held as a path only, which syncfs refuses.
  const UniqueFd held(openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (held) syncfs(held.get());
}

bool WriteDataToDevice(int out) {
  return sync_file_range(
             out, 0, 0,
             SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0;
}

}  // namespace detail
}  // namespace burnstage
