#include "staging/copy_flow.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/copy.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "staging/worker_pool.h"

namespace burnstage {
namespace {

// The files a run keeps open besides its prepared copies: the standard
// streams, the folders of a copy, a folder search, the command file, the
// flush's folders and a margin.
constexpr size_t kFilesBesidesCopies = 32;

// The copies held ahead, however many the workers (8 each for the most
// that may be chosen): enough that the workers go on preparing while the
// naming thread waits for a copy's data to reach the disk, or for a folder
// of its own, and that it then finds the next copies ready.
constexpr size_t kCopiesHeld = 512;

// The named copies held for a worker to close at most.
constexpr size_t kNamedHeld = 8;

// The forecast folders held at most: enough to keep the workers busy over
// folders of one file each.
constexpr size_t kMostFoldersAhead = 64;

// The folders the forecast is asked for at once, with the lock let go: a
// batch costs one hand-off, not one per folder (as kCopiesPerTake for
// copies).
constexpr size_t kForecastBatch = 8;

// A copy of a file of this many bytes or more is a large one: the copies
// its worker took with it and has not begun go back to be shared, so that
// resting workers prepare them meanwhile.
constexpr uint64_t kLargeCopy = uint64_t{1} << 20;

// Copies are taken in batches once this many in a row were small, and
// shared out among the workers until then and after a large one, so that
// a few large files still go to as many workers.
constexpr size_t kSmallBeforeBatches = 16;

// The copies and folders held at once by a pipeline: each copy holds a
// file open, and one in work a second; each
// forecast folder two, its source folder and one its files are opened by;
// all within the process's limit, the files open at once at most.
struct Bounds {
  size_t copies;
  size_t folders;
  size_t files;
};

Bounds BoundsFor() {
  const size_t limit = OpenFileLimit();
  const size_t room = limit > kFilesBesidesCopies ? limit - kFilesBesidesCopies : 0;
  const size_t folders = std::min(kMostFoldersAhead, room / 4);
  const size_t rest = room - 2 * folders;
  const size_t copies = std::min(kCopiesHeld, rest > kNamedHeld ? (rest - kNamedHeld) / 2 : 0);
  return {copies, folders, kFilesBesidesCopies + 2 * folders + kNamedHeld + 2 * copies};
}

// Lets go of a held lock for its scope and takes it again at its end, also
// when the scope is left by an exception.
class Unlocked {
 public:
  explicit Unlocked(std::unique_lock<std::mutex>& lock) : lock_(lock) { lock_.unlock(); }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;
  ~Unlocked() { lock_.lock(); }

 private:
  std::unique_lock<std::mutex>& lock_;
};

}  // namespace

CopyFlow::CopyFlow(size_t workers, std::unique_ptr<FolderForecast> forecast)
    : workers_(workers),
      owned_forecast_(std::move(forecast)),
      forecast_(workers > 0 && CopiesCanBePreparedInAnotherFolder() ? owned_forecast_.get()
                                                                    : nullptr) {}

void CopyFlow::End(bool abandon) {
  std::unique_lock<std::mutex> lock(mutex_);
  ending_ = true;
  work_changed_.notify_all();
  if (abandon) return;
  copy_changed_.wait(lock, [this] { return running_ == 0; });
  // Dropped here rather than with the last worker's hold on this object,
  // so that none is left when the pipeline ends.
  for (Slot& slot : slots_) slot.copy = PreparedCopy();
  named_.clear();
  last_named_ = PreparedCopy();
  checked_copy_ = PreparedCopy();
}

void CopyFlow::EndFolderLocked(std::unique_lock<std::mutex>* lock) {
  if (naming_folder_ == nullptr) return;
  naming_folder_ = nullptr;
  folders_.pop_front();
  if (hand_folder_ > 0) {
    --hand_folder_;
  } else {
    hand_name_ = 0;
  }
  while (folders_.empty() && forecast_ != nullptr) {
    if (forecasting_) {
      copy_changed_.wait(*lock);
    } else {
      ForecastLocked(lock, 1);
    }
  }
}

PlannedFolder* CopyFlow::Upcoming() {
  std::unique_lock<std::mutex> lock(mutex_);
  EndFolderLocked(&lock);
  return folders_.empty() ? nullptr : &folders_.front()->planned;
}

void CopyFlow::BeginFolder(const Text& source, const Text& target, const NameList& names) {
  std::unique_lock<std::mutex> lock(mutex_);
  EndFolderLocked(&lock);
  named_in_folder_ = 0;
  if (!folders_.empty()) {
    const PlannedFolder& planned = folders_.front()->planned;
    if (planned.source == source && planned.target == target && planned.names == names) {
      naming_folder_ = folders_.front().get();
      UnlockAndWake(&lock);
      return;
    }
    // Not the folder forecast: what was prepared ahead is of no use, and
    // neither is the rest of the forecast. A forecast or a copy still in
    // work is not waited for: it is dropped when it comes back.
    forecast_ = nullptr;
    StopAndDropLocked(&lock, false);
    folders_.clear();
    hand_folder_ = 0;
    hand_name_ = 0;
    ResumeLocked();
  }
  auto folder = std::make_shared<Folder>();
  folder->planned.source = source;
  folder->planned.target = target;
  folder->planned.names = names;
  folder->copy = std::make_shared<FolderCopy>(source, target);
  if (!holding_) holding_ = folder->copy;
  naming_folder_ = folder.get();
  folders_.push_back(std::move(folder));
  if (!inline_) {
    UnlockAndWake(&lock);
    return;
  }
  if (workers_ == 0 || (names.size() < 2 && forecast_ == nullptr)) return;
  const Bounds bounds = BoundsFor();
  if (bounds.copies >= 2) ReserveOpenFiles(bounds.files);
  const size_t started =
      bounds.copies < 2 ? 0 : std::min(WorkerPool::Shared().Start(workers_), workers_);
  if (started == 0) {
    forecast_ = nullptr;
    return;
  }
  inline_ = false;
  ahead_ = bounds.copies;
  folders_ahead_ = bounds.folders;
  slots_.resize(ahead_);
  next_to_hand_out_ = next_to_name_;
  hand_folder_ = 0;
  hand_name_ = 0;
  running_ = started;
  const std::shared_ptr<CopyFlow> flow = shared_from_this();
  for (size_t i = 0; i < started; ++i) WorkerPool::Shared().Run([flow] { flow->Work(); });
}

std::optional<uint64_t> CopyFlow::CheckNext() {
  if (inline_) return std::nullopt;
  if (!checked_) TakeAndCheckNext();
  return checked_size_;
}

bool CopyFlow::NameNext() {
  FolderCopy& copy = *naming_folder_->copy;
  const Text& name = naming_folder_->planned.names[named_in_folder_++];
  if (inline_) {
    ++next_to_name_;
    return copy.Copy(name);
  }
  if (!checked_) TakeAndCheckNext();
  checked_ = false;
  PreparedCopy prepared = std::move(checked_copy_);
  if (!checked_can_name_) {
    prepared = PreparedCopy();
    return CopyAgain(copy, name);
  }
  if (!copy.Name(prepared)) {
    if (!LacksRoom(GetLastError())) return false;
    prepared = PreparedCopy();
    return CopyAgain(copy, name);
  }
  last_named_ = std::move(prepared);
  return true;
}

void CopyFlow::TakeAndCheckNext() {
  PreparedCopy prepared;
  bool wake = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& slot = slots_[next_to_name_ % ahead_];
    if (!slot.ready) {
      if (ClaimWakeLocked(1)) work_changed_.notify_one();
      naming_waits_ = true;
      copy_changed_.wait(lock, [&slot] { return slot.ready; });
      naming_waits_ = false;
    }
    prepared = std::move(slot.copy);
    slot.ready = false;
    ++next_to_name_;
    // The copy named before is closed by a worker, off this thread, unless
    // too many wait for one.
    if (named_.size() < kNamedHeld) named_.push_back(std::move(last_named_));
    // A worker woken for each copy named would cost this thread a wake-up
    // per copy: a batch of room wakes one, which wakes the next.
    const size_t held = next_to_hand_out_ - next_to_name_;
    wake = (held + std::max<size_t>(ahead_ / 4, 1) <= ahead_ || ShouldForecastLocked()) &&
           ClaimWakeLocked(BatchLocked());
  }
  if (wake) work_changed_.notify_one();
  checked_ = true;
  checked_size_.reset();
  checked_can_name_ = naming_folder_->copy->CanName(prepared, &checked_size_);
  checked_copy_ = std::move(prepared);
}

bool CopyFlow::CopyAgain(FolderCopy& copy, const Text& name) {
  if (copy.Copy(name)) return true;
  if (!LacksRoom(GetLastError())) return false;
  bool copied = false;
  RunAlone([&copy, &name, &copied] { copied = copy.Copy(name); });
  return copied;
}

bool CopyFlow::RunAlone(const std::function<void()>& step) {
  if (inline_) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  StopAndDropLocked(&lock, true);
  try {
    const Unlocked unlocked(lock);
    last_named_ = PreparedCopy();
    step();
  } catch (...) {
    ResumeLocked();
    throw;
  }
  ResumeLocked();
  return true;
}

bool CopyFlow::NameToHandOutLocked() {
  if (dropping_ || next_to_hand_out_ >= next_to_name_ + ahead_) return false;
  while (hand_folder_ < folders_.size() &&
         hand_name_ == folders_[hand_folder_]->planned.names.size()) {
    ++hand_folder_;
    hand_name_ = 0;
  }
  return hand_folder_ < folders_.size();
}

bool CopyFlow::TakeItemLocked(Item* item) {
  if (!dropping_ && !given_back_.empty()) {
    *item = std::move(given_back_.front());
    given_back_.pop_front();
    return true;
  }
  if (!NameToHandOutLocked()) return false;
  item->folder = folders_[hand_folder_];
  item->name = hand_name_++;
  item->number = next_to_hand_out_++;
  item->round = round_;
  return true;
}

size_t CopyFlow::AvailableLocked(size_t most) {
  if (dropping_) return 0;
  const size_t available = given_back_.size();
  if (available >= most) return most;
  if (!NameToHandOutLocked()) return available;
  const size_t room = next_to_name_ + ahead_ - next_to_hand_out_;
  size_t names = 0;
  size_t name = hand_name_;
  for (size_t folder = hand_folder_; folder < folders_.size() && names < most; ++folder) {
    names += folders_[folder]->planned.names.size() - name;
    name = 0;
  }
  return std::min(most, available + std::min(names, room));
}

size_t CopyFlow::BatchLocked() const {
  return small_in_a_row_ >= kSmallBeforeBatches ? kCopiesPerTake : 1;
}

size_t CopyFlow::ShareToTakeLocked() {
  if (BatchLocked() > 1) {
    const size_t available = AvailableLocked(kCopiesPerTake);
    const bool naming_near = next_to_hand_out_ <= next_to_name_ + 1;
    if (available < kCopiesPerTake && given_back_.empty() && !naming_near && forecast_ != nullptr) {
      return 0;
    }
    return available;
  }
  const size_t workers = std::max<size_t>(running_, 1);
  const size_t available = AvailableLocked(kCopiesPerTake * workers);
  if (available == 0) return 0;
  return std::min(kCopiesPerTake, std::max<size_t>(available / workers, 1));
}

void CopyFlow::GiveBackLocked(Item* items, size_t from, size_t taken) {
  in_work_ -= taken - from;
  for (size_t i = taken; i > from; --i) given_back_.push_front(std::move(items[i - 1]));
}

bool CopyFlow::ShouldForecastLocked() const {
  return forecast_ != nullptr && !forecasting_ && !dropping_ &&
         (folders_.size() + std::min(kForecastBatch, folders_ahead_) <= folders_ahead_ + 1 ||
          hand_folder_ + 1 >= folders_.size());
}

void CopyFlow::ForecastLocked(std::unique_lock<std::mutex>* lock, size_t most) {
  forecasting_ = true;
  FolderForecast* const forecast = forecast_;
  const size_t room =
      folders_ahead_ + 1 > folders_.size() ? folders_ahead_ + 1 - folders_.size() : 1;
  const size_t asked = std::max<size_t>(std::min(most, room), 1);
  const bool wake = ClaimWakeLocked(BatchLocked());
  std::vector<std::shared_ptr<Folder>> told;
  bool ended = false;
  {
    const Unlocked unlocked(*lock);
    if (wake) work_changed_.notify_one();
    try {
      told.reserve(asked);
      while (told.size() < asked) {
        auto folder = std::make_shared<Folder>();
        if (!forecast->Next(&folder->planned)) {
          ended = true;
          break;
        }
        folder->copy =
            std::make_shared<FolderCopy>(folder->planned.source, folder->planned.target, *holding_);
        told.push_back(std::move(folder));
      }
    } catch (const std::bad_alloc&) {
      ended = true;
    }
  }
  forecasting_ = false;
  if (forecast_ != nullptr) {
    for (std::shared_ptr<Folder>& folder : told) folders_.push_back(std::move(folder));
    if (ended) forecast_ = nullptr;
  }
  copy_changed_.notify_all();
}

bool CopyFlow::ClaimWakeLocked(size_t copies) {
  if (resting_ == 0 || waking_) return false;
  // A forecast is asked for by a worker awake while half the folders are
  // held still; a resting one is woken for it only after that.
  const bool forecast_wanted = ShouldForecastLocked() && (folders_.size() <= folders_ahead_ / 2 ||
                                                          hand_folder_ + 1 >= folders_.size());
  if (!forecast_wanted && (dropping_ || given_back_.empty()) && AvailableLocked(copies) < copies) {
    return false;
  }
  waking_ = true;
  return true;
}

void CopyFlow::UnlockAndWake(std::unique_lock<std::mutex>* lock) {
  const bool wake = ClaimWakeLocked(BatchLocked());
  lock->unlock();
  if (wake) work_changed_.notify_one();
}

void CopyFlow::Work() {
  Batch batch;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!ending_) {
    if (TakeBatchLocked(&batch)) {
      // The named copies are closed here rather than on the naming thread,
      // with the lock let go, as the batch is prepared. The copies are put
      // in their slots together, under the lock, after the last, a large
      // one, or when the naming thread waits (PrepareUntilPause).
      Handoff handoff;
      handoff.to_close = std::move(named_);
      named_.clear();
      handoff.wake_worker = ClaimWakeLocked(BatchLocked());
      for (;;) {
        std::optional<Pause> pause;
        {
          const Unlocked unlocked(lock);
          Deliver(&handoff);
          pause = PrepareUntilPause(&batch);
        }
        if (!pause || PlaceLocked(&batch, *pause, &handoff)) break;
      }
      ClearBatchLocked(&batch);
      continue;
    }
    if (ShouldForecastLocked()) {
      ForecastLocked(&lock, kForecastBatch);
      continue;
    }
    ++resting_;
    work_changed_.wait(lock);
    --resting_;
    waking_ = false;
  }
  --running_;
  copy_changed_.notify_all();
}

bool CopyFlow::TakeBatchLocked(Batch* batch) {
  const size_t share = ShareToTakeLocked();
  size_t taken = 0;
  while (taken < share && TakeItemLocked(&batch->items[taken])) ++taken;
  batch->taken = taken;
  batch->next = 0;
  batch->placed = 0;
  in_work_ += taken;
  return taken > 0;
}

std::optional<CopyFlow::Pause> CopyFlow::PrepareUntilPause(Batch* batch) {
  while (batch->next < batch->taken) {
    const size_t i = batch->next++;
    const Item& item = batch->items[i];
    // Nothing more of a batch is made once its round is dropped or the
    // pipeline ends.
    if (ending_.load(std::memory_order_relaxed) ||
        item.round != round_.load(std::memory_order_relaxed)) {
      return Pause{i, true, false};
    }
    batch->done[i] = item.folder->copy->Prepare(item.folder->planned.names[item.name]);
    const bool large = batch->done[i].source_size() >= kLargeCopy;
    if (i + 1 < batch->taken && !large && !naming_waits_.load(std::memory_order_relaxed)) continue;
    return Pause{i, false, large};
  }
  return std::nullopt;
}

bool CopyFlow::PlaceLocked(Batch* batch, const Pause& pause, Handoff* handoff) {
  const size_t i = pause.last;
  in_work_ -= i + 1 - batch->placed;
  if (pause.stopped || dropping_ || batch->items[i].round != round_) {
    // A dropped round: the whole batch belongs to it.
    in_work_ -= batch->taken - i - 1;
    if (in_work_ == 0) copy_changed_.notify_all();
    return true;
  }
  const size_t group = i + 1 - batch->placed;
  bool naming_waits = false;
  for (; batch->placed <= i; ++batch->placed) {
    const Item& item = batch->items[batch->placed];
    Slot& slot = slots_[item.number % ahead_];
    slot.copy = std::move(batch->done[batch->placed]);
    slot.ready = true;
    naming_waits = naming_waits || (naming_waits_ && item.number == next_to_name_);
  }
  small_in_a_row_ = pause.large ? 0 : std::min(small_in_a_row_ + group, kSmallBeforeBatches);
  const bool give_back = pause.large && i + 1 < batch->taken && resting_ > 0;
  if (give_back) {
    GiveBackLocked(batch->items, i + 1, batch->taken);
    batch->taken = i + 1;
  }
  if (i + 1 == batch->taken && !naming_waits && !give_back) return true;
  handoff->wake_naming = naming_waits;
  handoff->wake_worker = give_back && ClaimWakeLocked(1);
  return false;
}

void CopyFlow::Deliver(Handoff* handoff) {
  if (handoff->wake_naming) copy_changed_.notify_all();
  if (handoff->wake_worker) work_changed_.notify_one();
  handoff->wake_naming = false;
  handoff->wake_worker = false;
  handoff->to_close.clear();
}

void CopyFlow::ClearBatchLocked(Batch* batch) {
  for (size_t i = 0; i < batch->taken; ++i) {
    batch->items[i] = Item();
    batch->done[i] = PreparedCopy();
  }
}

void CopyFlow::StopAndDropLocked(std::unique_lock<std::mutex>* lock, bool wait) {
  dropping_ = true;
  ++round_;
  if (wait) copy_changed_.wait(*lock, [this] { return in_work_ == 0; });
  for (Slot& slot : slots_) {
    slot.copy = PreparedCopy();
    slot.ready = false;
  }
  named_.clear();
  given_back_.clear();
  next_to_hand_out_ = next_to_name_;
  hand_folder_ = 0;
  hand_name_ = named_in_folder_;
}

void CopyFlow::ResumeLocked() {
  dropping_ = false;
  work_changed_.notify_all();
}

}  // namespace burnstage
