#ifndef BURNSTAGE_STAGING_COPY_PIPELINE_H_
#define BURNSTAGE_STAGING_COPY_PIPELINE_H_

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "common/text.h"
#include "staging/platform.h"

namespace burnstage {

// The number of worker threads that prepare copies when the environment
// does not choose: copies wait on the device most of their time, so more
// workers than cores pay.
constexpr size_t kDefaultCopyWorkers = 16;

// The number of worker threads that prepare copies ahead of their naming:
// BURNSTAGE_COPY_WORKERS when it holds a number from 0 to 64, where 0
// copies one file at a time on the calling thread; kDefaultCopyWorkers
// otherwise.
size_t CopyWorkerCount();

// The copies of a folder's files, prepared by worker threads ahead of the
// thread that names them, in the order of the names: the results, the
// errors and what the user sees are those of copying one file at a time.
// At most a fixed number of prepared copies are held at once, within the
// limit of open files; those not yet named when the object ends are
// dropped and vanish.
class CopyPipeline {
 public:
  // Readies the copies of `names`, which must outlive the object, by
  // `copy`, with `workers` worker threads; 0 prepares each copy when it is
  // named.
  CopyPipeline(FolderCopy& copy, const std::vector<Text>& names, size_t workers);
  CopyPipeline(const CopyPipeline&) = delete;
  CopyPipeline& operator=(const CopyPipeline&) = delete;
  ~CopyPipeline();

  // Names the copy of the next of the names, as FolderCopy::Copy would
  // copy it at this point. A preparation that failed while later copies
  // were held is done again alone, once they are dropped, so that no
  // failure comes of the copies held ahead (disk space, open files).
  // Returns false with GetLastError set on failure.
  bool NameNext();

 private:
  // One prepared copy's place; `ready` once a worker has filled it.
  struct Slot {
    PreparedCopy copy;
    bool ready = false;
  };

  // Hands the next names to the workers, up to the bounds of copies in work
  // and held ahead of naming.
  void HandOutLocked();
  // Prepares the copy of names_[index] into its slot; run by a worker.
  void Prepare(size_t index);
  // Waits until no worker prepares a copy for this object any more, and
  // drops every copy prepared ahead.
  void StopAndDrop(std::unique_lock<std::mutex>* lock);

  FolderCopy& copy_;
  const std::vector<Text>& names_;
  const bool inline_;            // no workers: prepared when named
  const size_t workers_;         // copies in work at most
  const size_t ahead_;           // copies held at most, named or in work
  size_t next_to_name_ = 0;      // index of the next copy to name
  size_t next_to_hand_out_ = 0;  // index of the next copy to prepare
  size_t in_work_ = 0;           // copies handed out, not yet in their slot
  bool stopping_ = false;        // handed-out copies are no longer wanted
  std::vector<Slot> slots_;      // ring of `ahead_` places, by index
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_COPY_PIPELINE_H_
