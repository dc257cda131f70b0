#ifndef BURNSTAGE_STAGING_COPY_PIPELINE_H_
#define BURNSTAGE_STAGING_COPY_PIPELINE_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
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

// A folder whose files are to be copied: from `source` into `target`, the
// files `names` of `source`. A forecast tells also what it read of the
// folder: its identity and change time, read before it was listed, and its
// subfolders from the same listing, where `subfolders_listed`.
struct PlannedFolder {
  Text source;
  Text target;
  NameList names;
  NameList subfolders;
  bool subfolders_listed = false;
  FolderIdentity identity;
  FolderChange change;
};

// Tells a pipeline which folders come after the one being named, so that
// it can prepare their copies ahead: a forecast, which the pipeline checks
// against each folder when the naming thread comes to it.
class FolderForecast {
 public:
  virtual ~FolderForecast() = default;

  // Sets `folder` to the next folder, in the order the naming thread will
  // come to them. Returns false when no more folders can be told; it is
  // then not called again. Never raises; one thread at a time calls it.
  virtual bool Next(PlannedFolder* folder) = 0;
};

// The copies of the files of a run of folders, prepared by worker threads
// ahead of the thread that names them, in the order of the names: the
// results, the errors and what the user sees are those of copying one file
// at a time. At most a fixed number of prepared copies and folders are
// held at once, within the limit of open files; those not yet named when
// the object ends are dropped and vanish.
class CopyPipeline {
 public:
  // Readies copies with `workers` worker threads; 0 makes each copy when it
  // is named. `forecast`, which may be null and must outlive the object,
  // tells the folders after the first; their copies are then prepared in
  // the first folder's target, where the platform can, before their own
  // targets exist.
  CopyPipeline(size_t workers, FolderForecast* forecast);
  CopyPipeline(const CopyPipeline&) = delete;
  CopyPipeline& operator=(const CopyPipeline&) = delete;
  ~CopyPipeline();

  // Ends the folder being named, whose copies must all have been named, and
  // returns the folder the forecast tells next, waiting for the forecast if
  // need be, or null when it tells none. The folder stays valid, and its
  // `subfolders` for the caller to take, until BeginFolder; its names must
  // be left as they are.
  PlannedFolder* Upcoming();

  // Starts on the next folder, the files `names` of the folder `source` to
  // be copied into the folder `target`, which exists; the copies of the
  // folder before it must all have been named.
  void BeginFolder(const Text& source, const Text& target, const NameList& names);

  // Names the copy of the next of the folder's names, as FolderCopy::Copy
  // would copy it at this point. A preparation that failed is done again
  // alone, once the copies held ahead of it are dropped, so that no
  // failure comes of them (disk space, open files) or of where it was
  // prepared. Returns false with GetLastError set on failure.
  bool NameNext();

 private:
  // A folder whose copies are in the pipeline.
  struct Folder {
    PlannedFolder planned;
    std::shared_ptr<FolderCopy> copy;  // the holding folder's too, for the first
  };

  // One prepared copy's place; `ready` once a worker has filled it.
  struct Slot {
    PreparedCopy copy;
    bool ready = false;
  };

  // A copy handed to a worker: the name of its folder's copy, numbered.
  struct Item {
    FolderCopy* copy = nullptr;
    const Text* name = nullptr;
    size_t number = 0;
  };

  // Ends the folder being named, if any, and waits until the forecast has
  // told the next folder, or that there is none, where none is held.
  void EndFolderLocked(std::unique_lock<std::mutex>* lock);
  // True when a copy may be handed out now: room for it among the copies
  // held, and a name; moves the place of the next to hand out past the
  // folders whose names are all handed out.
  bool NameToHandOutLocked();
  // Sets `item` to the next copy to prepare, within the bounds of copies
  // held ahead. Returns false when there is none.
  bool TakeItemLocked(Item* item);
  // True when the forecast should be asked for another folder now.
  bool ShouldForecastLocked() const;
  // Asks the forecast for the next folder, with the lock let go meanwhile,
  // and appends it.
  void ForecastLocked(std::unique_lock<std::mutex>* lock);
  // True when a worker would find a copy to prepare or a folder to ask for.
  bool WorkAvailableLocked();
  // True when a worker rests while there is work for it.
  bool WakeNeededLocked();
  // Lets go of the lock and then wakes a resting worker when there is work
  // for it; that worker wakes the next.
  void WakeWorkers(std::unique_lock<std::mutex>* lock);
  // The loop of one worker thread over this object's copies.
  void Work();
  // Waits until no worker prepares a copy for this object any more, and
  // drops every copy prepared ahead; none is handed out until ResumeLocked.
  void StopAndDropLocked(std::unique_lock<std::mutex>* lock);
  // Lets the workers take copies again.
  void ResumeLocked();

  const size_t workers_;                         // worker threads asked for
  bool inline_ = true;                           // no workers: copies made when named
  size_t ahead_ = 0;                             // copies held at most, named or in work
  size_t folders_ahead_ = 0;                     // forecast folders held at most
  FolderForecast* forecast_;                     // null once it has no more to tell
  bool forecasting_ = false;                     // a thread asks the forecast meanwhile
  std::shared_ptr<FolderCopy> holding_;          // the first folder's copy
  std::deque<std::unique_ptr<Folder>> folders_;  // the one named first
  Folder* naming_folder_ = nullptr;              // the front one, for the naming thread
  size_t named_in_folder_ = 0;                   // names of the front folder named
  size_t next_to_name_ = 0;                      // number of the next copy to name
  size_t next_to_hand_out_ = 0;                  // number of the next copy to prepare
  size_t hand_folder_ = 0;                       // place in folders_ of that copy
  size_t hand_name_ = 0;                         // and its place among the folder's names
  size_t in_work_ = 0;                           // copies handed out, not yet in their slot
  size_t resting_ = 0;                           // workers waiting for work
  size_t running_ = 0;                           // workers in Work
  bool dropping_ = false;                        // no copies are wanted or handed out
  bool ending_ = false;                          // the object ends: the workers leave
  bool naming_waits_ = false;                    // the naming thread waits for a copy
  std::vector<Slot> slots_;                      // ring of `ahead_` places, by number
  std::vector<PreparedCopy> named_;              // named copies, for a worker to close
  PreparedCopy last_named_;                      // the copy the naming thread named last
  std::mutex mutex_;
  std::condition_variable work_changed_;  // for the workers
  std::condition_variable copy_changed_;  // for the naming thread
};

}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_COPY_PIPELINE_H_
