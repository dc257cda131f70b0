#ifndef BURNSTAGE_STAGING_COPY_FLOW_H_
#define BURNSTAGE_STAGING_COPY_FLOW_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/text.h"
#include "platform/copy.h"
#include "staging/copy_pipeline.h"

namespace burnstage {

// The state of a CopyPipeline, shared by its object and its workers, so
// that a worker that is still in a system call when the pipeline ends keeps
// what it works on; it hands out the copies to prepare, holds them until
// they are named, and asks the forecast for the folders ahead. One mutex
// guards it; the functions named ...Locked are called with it held and
// return with it held.
class CopyFlow : public std::enable_shared_from_this<CopyFlow> {
 public:
  // The copies taken by a worker at once at most: a batch costs one
  // hand-off, not one per copy.
  static constexpr size_t kCopiesPerTake = 8;

  // As CopyPipeline's constructor; made by std::make_shared only, as the
  // workers share it.
  CopyFlow(size_t workers, std::unique_ptr<FolderForecast> forecast);

  // As CopyPipeline's.
  PlannedFolder* Upcoming();
  void BeginFolder(const Text& source, const Text& target, const NameList& names);
  std::optional<uint64_t> CheckNext();
  bool NameNext();
  bool RunAlone(const std::function<void()>& step);

  // Tells the workers to leave, and waits until they have and drops the
  // copies held, unless `abandon`.
  void End(bool abandon);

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

  // A copy handed to a worker: the name of its folder's copy, numbered, and
  // the round of copies it belongs to. It keeps its folder, which the
  // naming thread may drop meanwhile.
  struct Item {
    std::shared_ptr<Folder> folder;
    size_t name = 0;
    size_t number = 0;
    size_t round = 0;
  };

  // The copies a worker took at once, those of them it prepared, the first
  // it has not looked at yet and the first not yet placed in its slot or
  // dropped.
  struct Batch {
    Item items[kCopiesPerTake];
    PreparedCopy done[kCopiesPerTake];
    size_t taken = 0;
    size_t next = 0;
    size_t placed = 0;
  };

  // Where a worker stops preparing its batch to take the lock: at the copy
  // `last`, which it prepared unless `stopped` (its round dropped or the
  // pipeline ending), and which is `large` (kLargeCopy or more).
  struct Pause {
    size_t last = 0;
    bool stopped = false;
    bool large = false;
  };

  // What a worker owes the others once it lets go of the lock: the naming
  // thread woken, a resting worker woken, named copies to close.
  struct Handoff {
    bool wake_naming = false;
    bool wake_worker = false;
    std::vector<PreparedCopy> to_close;
  };

  // Ends the folder being named, if any, and waits until the forecast has
  // told the next folder, or that there is none, where none is held.
  void EndFolderLocked(std::unique_lock<std::mutex>* lock);
  // True when a copy may be handed out now: room for it among the copies
  // held, and a name; moves the place of the next to hand out past the
  // folders whose names are all handed out.
  bool NameToHandOutLocked();
  // Sets `item` to the next copy to prepare: one given back first, then the
  // next name within the bounds of copies held ahead. Returns false when
  // there is none.
  bool TakeItemLocked(Item* item);
  // The copies that can be handed out now, at most `most`.
  size_t AvailableLocked(size_t most);
  // The copies worth a worker's wake-up: kCopiesPerTake while copies are
  // small (kSmallBeforeBatches), otherwise one.
  size_t BatchLocked() const;
  // The copies a worker takes at once, at most kCopiesPerTake: a batch
  // while copies are small, so that many small ones cost a hand-off per
  // batch, and none while less than a batch waits, unless the naming
  // thread is about to wait for it or nothing more is to come; otherwise
  // its share, at least 1, of those that can be handed out now among the
  // running workers.
  size_t ShareToTakeLocked();
  // Gives back the copies `items[from]` to `items[taken - 1]`, taken by a
  // worker and not begun, for any worker to take.
  void GiveBackLocked(Item* items, size_t from, size_t taken);
  // True when the forecast should be asked for more folders now: there is
  // room for a batch of them, or the pipeline runs out.
  bool ShouldForecastLocked() const;
  // Asks the forecast for the next folders, up to `most` and within the
  // folders held, with the lock let go meanwhile, and appends them.
  void ForecastLocked(std::unique_lock<std::mutex>* lock, size_t most);
  // True when a worker rests while there is work worth waking it for and
  // none woken is on its way: copies given back, folders to ask the
  // forecast for as the folders held run low, or at least `copies` copies
  // to prepare. Then it counts one as woken, for the caller to wake. Less
  // than a batch waits for a worker awake, or for the naming thread to need
  // it, so that a batch of small copies costs one wake-up, not one per copy.
  bool ClaimWakeLocked(size_t copies);
  // Lets go of the lock and then wakes a resting worker when there is a
  // batch of work for it (ClaimWakeLocked).
  void UnlockAndWake(std::unique_lock<std::mutex>* lock);

  // The loop of one worker thread over this object's copies.
  void Work();
  // Sets `batch` to the copies this worker takes now (ShareToTakeLocked),
  // counted as in work. Returns false when it takes none.
  bool TakeBatchLocked(Batch* batch);
  // Prepares the copies of `batch` from its next on, without the lock, up
  // to the first where the worker is to take the lock: the last, a large
  // one, any while the naming thread waits, or one not to be made as its
  // round is dropped or the pipeline ends. Nothing when none is left.
  std::optional<Pause> PrepareUntilPause(Batch* batch);
  // Puts the copies of `batch` prepared up to `pause` in their slots, or
  // drops the whole batch where its round is dropped, and gives back the
  // rest of it after a large copy while workers rest. Returns true when the
  // batch is done and no one is owed anything; otherwise sets in `handoff`
  // whom to wake once the lock is let go.
  bool PlaceLocked(Batch* batch, const Pause& pause, Handoff* handoff);
  // Wakes whom `handoff` tells and closes its copies; without the lock.
  void Deliver(Handoff* handoff);
  // Drops what `batch` still holds: its folders and the copies prepared
  // for a dropped round, before the lock is let go, so that a RunAlone
  // waiting for the copies in work finds their room free.
  static void ClearBatchLocked(Batch* batch);

  // Drops every copy prepared ahead, and the named ones that wait to be
  // closed, and starts a new round, whose copies are handed out from the
  // next name on once ResumeLocked lets them; the copies still in work
  // belong to the old round and are dropped when they come back. With
  // `wait`, waits for them first, so that nothing prepared ahead holds
  // room any more.
  void StopAndDropLocked(std::unique_lock<std::mutex>* lock, bool wait);
  // Lets the workers take copies again.
  void ResumeLocked();
  // Takes the copy of the next name from its slot, waiting for it if need
  // be, and checks it: `checked_copy_`, `checked_can_name_`,
  // `checked_size_`.
  void TakeAndCheckNext();
  // Makes the copy of `name` with `copy` again, as one at a time would make
  // it now: in place, and where that fails for lack of room, once more
  // alone. Returns false with GetLastError set on failure.
  bool CopyAgain(FolderCopy& copy, const Text& name);

  const size_t workers_;      // worker threads asked for
  bool inline_ = true;        // no workers: copies made when named
  size_t ahead_ = 0;          // copies held at most, named or in work
  size_t folders_ahead_ = 0;  // forecast folders held at most
  std::unique_ptr<FolderForecast> owned_forecast_;
  FolderForecast* forecast_;                     // null once it has no more to tell
  bool forecasting_ = false;                     // a thread asks the forecast meanwhile
  std::shared_ptr<FolderCopy> holding_;          // the first folder's copy
  std::deque<std::shared_ptr<Folder>> folders_;  // the one named first
  Folder* naming_folder_ = nullptr;              // the front one, for the naming thread
  size_t named_in_folder_ = 0;                   // names of the front folder named
  size_t next_to_name_ = 0;                      // number of the next copy to name
  size_t next_to_hand_out_ = 0;                  // number of the next copy to prepare
  size_t hand_folder_ = 0;                       // place in folders_ of that copy
  size_t hand_name_ = 0;                         // and its place among the folder's names
  std::atomic<size_t> round_{0};                 // the round of copies handed out now
  size_t in_work_ = 0;                           // copies handed out, not yet in their slot
  size_t resting_ = 0;                           // workers waiting for work
  bool waking_ = false;                          // a resting worker was woken, not yet up
  size_t small_in_a_row_ = 0;                    // small copies prepared, the last ones
  std::deque<Item> given_back_;                  // handed out, not begun: to take first
  size_t running_ = 0;                           // workers in Work
  bool dropping_ = false;                        // no copies are wanted or handed out
  std::atomic<bool> ending_{false};              // the object ends: the workers leave
  std::atomic<bool> naming_waits_{false};        // the naming thread waits for a copy
  std::vector<Slot> slots_;                      // ring of `ahead_` places, by number
  std::vector<PreparedCopy> named_;              // named copies, for a worker to close
  PreparedCopy last_named_;                      // the copy the naming thread named last
  bool checked_ = false;                         // the next copy is taken and checked
  PreparedCopy checked_copy_;                    // and here, unless it cannot be named
  bool checked_can_name_ = false;                // as it is (FolderCopy::CanName)
  std::optional<uint64_t> checked_size_;         // its source's size, as the check read it
  std::mutex mutex_;
  std::condition_variable work_changed_;  // for the workers
  std::condition_variable copy_changed_;  // for the naming thread
};

}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_COPY_FLOW_H_
