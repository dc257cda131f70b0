#include "staging/copy_pipeline.h"
#include "platform/copy.h"
#include "platform/errors.h"
#include "platform/process.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace burnstage {
namespace {

// The files a run keeps open besides its prepared copies: the standard
// streams, the folders of a copy, a folder search, the command file, the
// flush's folders and a margin.
constexpr size_t kFilesBesidesCopies = 32;

// The copies held ahead per worker: enough that a worker finds the next
// name free while the naming thread catches up.
constexpr size_t kHeldPerWorker = 4;

// The named copies held for a worker to close at most.
constexpr size_t kNamedHeld = 8;

// The forecast folders held at most: enough to keep the workers busy over
// folders of one file each.
constexpr size_t kMostFoldersAhead = 64;

// The folders the forecast is asked for at once, with the lock let go, and
// the copies a worker takes at once at most: a batch costs one hand-off,
// not one per folder or copy.
constexpr size_t kForecastBatch = 8;
constexpr size_t kCopiesPerTake = 8;

// A copy of a file of this many bytes or more is a large one: the copies
// its worker took with it and has not begun go back to be shared, so that
// resting workers prepare them meanwhile.
constexpr uint64_t kLargeCopy = uint64_t{1} << 20;

// Copies are taken in batches once this many in a row were small, and
// shared out among the workers until then and after a large one, so that
// a few large files still go to as many workers.
constexpr size_t kSmallBeforeBatches = 16;

// The worker threads of the run, made at the first copy that asks for them
// and ended when the process ends; each runs the tasks handed to it, one
// after the other, in the order given.
class WorkerPool {
 public:
  // The pool of the run, with up to `count` workers. Returns the number of
  // workers it has, fewer when the system makes no more threads.
  static size_t Start(size_t count) {
    WorkerPool& pool = Instance();
    const std::lock_guard<std::mutex> lock(pool.mutex_);
    try {
      while (pool.threads_.size() < count) pool.threads_.emplace_back([&pool] { pool.Work(); });
    } catch (const std::system_error&) {
      // Fewer workers only make the copies slower.
    }
    return pool.threads_.size();
  }

  static void Run(std::function<void()> task) {
    WorkerPool& pool = Instance();
    {
      const std::lock_guard<std::mutex> lock(pool.mutex_);
      pool.tasks_.push_back(std::move(task));
    }
    pool.changed_.notify_one();
  }

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() = delete;

 private:
  WorkerPool() = default;

  // Never destroyed: at the end of the process a worker may still be in a
  // system call that no one waits for (see ~CopyPipeline), and the end of
  // the process ends it.
  static WorkerPool& Instance() {
    static WorkerPool* const pool = new WorkerPool;
    return *pool;
  }

  void Work() {
    PrepareWorkerThread();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return !tasks_.empty(); });
      {
        const std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
      }
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
};

// The copies and folders held at once by a pipeline with `workers`
// workers: each copy holds a file open, and one in work a second; each
// forecast folder its source folder; all within the process's limit.
struct Bounds {
  size_t copies;
  size_t folders;
};

Bounds BoundsFor(size_t workers) {
  const size_t limit = OpenFileLimit();
  const size_t room = limit > kFilesBesidesCopies ? limit - kFilesBesidesCopies : 0;
  const size_t folders = std::min(kMostFoldersAhead, room / 4);
  const size_t rest = room - folders;
  return {std::min(workers * kHeldPerWorker, rest > kNamedHeld ? (rest - kNamedHeld) / 2 : 0),
          folders};
}

}  // namespace

size_t DefaultCopyWorkers(size_t processors) {
  return std::min(kDefaultCopyWorkers,
                  std::max<size_t>(processors, 1) * kDefaultCopyWorkersPerProcessor);
}

size_t CopyWorkerCount() {
  constexpr unsigned long kMostWorkers = 64;
  const char* chosen = std::getenv("BURNSTAGE_COPY_WORKERS");
  if (chosen == nullptr || *chosen < '0' || *chosen > '9') {
    return DefaultCopyWorkers(UsableProcessorCount());
  }
  char* end = nullptr;
  const unsigned long count = std::strtoul(chosen, &end, 10);
  if (*end != '\0' || count > kMostWorkers) return DefaultCopyWorkers(UsableProcessorCount());
  return count;
}

// The state of a pipeline, shared by its object and its workers, so that a
// worker that is still in a system call when the pipeline ends keeps what
// it works on.
class CopyPipeline::Flow : public std::enable_shared_from_this<Flow> {
 public:
  Flow(size_t workers, std::unique_ptr<FolderForecast> forecast)
      : workers_(workers),
        owned_forecast_(std::move(forecast)),
        forecast_(workers > 0 && CopiesCanBePreparedInAnotherFolder() ? owned_forecast_.get()
                                                                      : nullptr) {}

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
  // naming thread may drop meanwhile. A worker takes up to kCopiesPerTake.
  struct Item {
    std::shared_ptr<Folder> folder;
    size_t name = 0;
    size_t number = 0;
    size_t round = 0;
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
  // to prepare. Then it counts
  // one as woken, for the caller to wake. Less than a batch waits for a
  // worker awake, or for the naming thread to need it, so that a batch of
  // small copies costs one wake-up, not one per copy.
  bool ClaimWakeLocked(size_t copies);
  // Lets go of the lock and then wakes a resting worker when there is a
  // batch of work for it (ClaimWakeLocked).
  void WakeWorkers(std::unique_lock<std::mutex>* lock);
  // The loop of one worker thread over this object's copies.
  void Work();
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

bool LacksRoom(uint32_t code) {
  return code == kErrorDiskFull || code == kErrorTooManyOpenFiles || code == kErrorNotEnoughMemory;
}

CopyPipeline::CopyPipeline(size_t workers, std::unique_ptr<FolderForecast> forecast)
    : flow_(std::make_shared<Flow>(workers, std::move(forecast))) {}

CopyPipeline::~CopyPipeline() { flow_->End(std::uncaught_exceptions() > 0); }

PlannedFolder* CopyPipeline::Upcoming() { return flow_->Upcoming(); }

void CopyPipeline::BeginFolder(const Text& source, const Text& target, const NameList& names) {
  flow_->BeginFolder(source, target, names);
}

std::optional<uint64_t> CopyPipeline::CheckNext() { return flow_->CheckNext(); }

bool CopyPipeline::NameNext() { return flow_->NameNext(); }

bool CopyPipeline::RunAlone(const std::function<void()>& step) { return flow_->RunAlone(step); }

void CopyPipeline::Flow::End(bool abandon) {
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

void CopyPipeline::Flow::EndFolderLocked(std::unique_lock<std::mutex>* lock) {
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

PlannedFolder* CopyPipeline::Flow::Upcoming() {
  std::unique_lock<std::mutex> lock(mutex_);
  EndFolderLocked(&lock);
  return folders_.empty() ? nullptr : &folders_.front()->planned;
}

void CopyPipeline::Flow::BeginFolder(const Text& source, const Text& target,
                                     const NameList& names) {
  std::unique_lock<std::mutex> lock(mutex_);
  EndFolderLocked(&lock);
  named_in_folder_ = 0;
  if (!folders_.empty()) {
    const PlannedFolder& planned = folders_.front()->planned;
    if (planned.source == source && planned.target == target && planned.names == names) {
      naming_folder_ = folders_.front().get();
      WakeWorkers(&lock);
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
    WakeWorkers(&lock);
    return;
  }
  if (workers_ == 0 || (names.size() < 2 && forecast_ == nullptr)) return;
  const Bounds bounds = BoundsFor(workers_);
  const size_t started = bounds.copies < 2 ? 0 : std::min(WorkerPool::Start(workers_), workers_);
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
  const std::shared_ptr<Flow> flow = shared_from_this();
  for (size_t i = 0; i < started; ++i) WorkerPool::Run([flow] { flow->Work(); });
}

std::optional<uint64_t> CopyPipeline::Flow::CheckNext() {
  if (inline_) return std::nullopt;
  if (!checked_) TakeAndCheckNext();
  return checked_size_;
}

bool CopyPipeline::Flow::NameNext() {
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

void CopyPipeline::Flow::TakeAndCheckNext() {
  std::unique_lock<std::mutex> lock(mutex_);
  Slot& slot = slots_[next_to_name_ % ahead_];
  if (!slot.ready) {
    if (ClaimWakeLocked(1)) work_changed_.notify_one();
    naming_waits_ = true;
    copy_changed_.wait(lock, [&slot] { return slot.ready; });
    naming_waits_ = false;
  }
  PreparedCopy prepared = std::move(slot.copy);
  slot.ready = false;
  ++next_to_name_;
  // The copy named before is closed by a worker, off this thread, unless
  // too many wait for one.
  if (named_.size() < kNamedHeld) named_.push_back(std::move(last_named_));
  // A worker woken for each copy named would cost this thread a wake-up
  // per copy: a batch of room wakes one, which wakes the next.
  const size_t held = next_to_hand_out_ - next_to_name_;
  if (held + std::max<size_t>(ahead_ / 4, 1) <= ahead_ || ShouldForecastLocked()) {
    WakeWorkers(&lock);
  } else {
    lock.unlock();
  }
  checked_ = true;
  checked_size_.reset();
  checked_can_name_ = naming_folder_->copy->CanName(prepared, &checked_size_);
  checked_copy_ = std::move(prepared);
}

bool CopyPipeline::Flow::CopyAgain(FolderCopy& copy, const Text& name) {
  if (copy.Copy(name)) return true;
  if (!LacksRoom(GetLastError())) return false;
  bool copied = false;
  RunAlone([&copy, &name, &copied] { copied = copy.Copy(name); });
  return copied;
}

bool CopyPipeline::Flow::RunAlone(const std::function<void()>& step) {
  if (inline_) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  StopAndDropLocked(&lock, true);
  lock.unlock();
  last_named_ = PreparedCopy();
  try {
    step();
  } catch (...) {
    lock.lock();
    ResumeLocked();
    throw;
  }
  lock.lock();
  ResumeLocked();
  return true;
}

bool CopyPipeline::Flow::NameToHandOutLocked() {
  if (dropping_ || next_to_hand_out_ >= next_to_name_ + ahead_) return false;
  while (hand_folder_ < folders_.size() &&
         hand_name_ == folders_[hand_folder_]->planned.names.size()) {
    ++hand_folder_;
    hand_name_ = 0;
  }
  return hand_folder_ < folders_.size();
}

bool CopyPipeline::Flow::TakeItemLocked(Item* item) {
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

size_t CopyPipeline::Flow::AvailableLocked(size_t most) {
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

size_t CopyPipeline::Flow::BatchLocked() const {
  return small_in_a_row_ >= kSmallBeforeBatches ? kCopiesPerTake : 1;
}

size_t CopyPipeline::Flow::ShareToTakeLocked() {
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

void CopyPipeline::Flow::GiveBackLocked(Item* items, size_t from, size_t taken) {
  in_work_ -= taken - from;
  for (size_t i = taken; i > from; --i) given_back_.push_front(std::move(items[i - 1]));
}

bool CopyPipeline::Flow::ShouldForecastLocked() const {
  return forecast_ != nullptr && !forecasting_ && !dropping_ &&
         (folders_.size() + std::min(kForecastBatch, folders_ahead_) <= folders_ahead_ + 1 ||
          hand_folder_ + 1 >= folders_.size());
}

void CopyPipeline::Flow::ForecastLocked(std::unique_lock<std::mutex>* lock, size_t most) {
  forecasting_ = true;
  FolderForecast* const forecast = forecast_;
  const size_t room =
      folders_ahead_ + 1 > folders_.size() ? folders_ahead_ + 1 - folders_.size() : 1;
  const size_t asked = std::max<size_t>(std::min(most, room), 1);
  WakeWorkers(lock);
  std::vector<std::shared_ptr<Folder>> told;
  bool ended = false;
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
  lock->lock();
  forecasting_ = false;
  if (forecast_ != nullptr) {
    for (std::shared_ptr<Folder>& folder : told) folders_.push_back(std::move(folder));
    if (ended) forecast_ = nullptr;
  }
  copy_changed_.notify_all();
}

bool CopyPipeline::Flow::ClaimWakeLocked(size_t copies) {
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

void CopyPipeline::Flow::WakeWorkers(std::unique_lock<std::mutex>* lock) {
  const bool wake = ClaimWakeLocked(BatchLocked());
  lock->unlock();
  if (wake) work_changed_.notify_one();
}

void CopyPipeline::Flow::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  Item items[kCopiesPerTake];
  PreparedCopy done[kCopiesPerTake];
  while (!ending_) {
    const size_t share = ShareToTakeLocked();
    size_t taken = 0;
    while (taken < share && TakeItemLocked(&items[taken])) ++taken;
    if (taken > 0) {
      in_work_ += taken;
      std::vector<PreparedCopy> named = std::move(named_);
      named_.clear();
      WakeWorkers(&lock);
      named.clear();  // closed here rather than on the naming thread
      // The copies are put in their slots together, under one lock, after
      // the last, a large one, or when the naming thread waits.
      size_t placed = 0;
      for (size_t i = 0; i < taken; ++i) {
        const Item& item = items[i];
        // Nothing more of a batch is made once its round is dropped or the
        // pipeline ends.
        const bool stopped = ending_.load(std::memory_order_relaxed) ||
                             item.round != round_.load(std::memory_order_relaxed);
        bool large = false;
        if (!stopped) {
          done[i] = item.folder->copy->Prepare(item.folder->planned.names[item.name]);
          large = done[i].source_size() >= kLargeCopy;
          if (i + 1 < taken && !large && !naming_waits_.load(std::memory_order_relaxed)) continue;
        }
        lock.lock();
        in_work_ -= i + 1 - placed;
        if (stopped || dropping_ || item.round != round_) {
          // A dropped round: the whole batch belongs to it.
          in_work_ -= taken - i - 1;
          if (in_work_ == 0) copy_changed_.notify_all();
          break;
        }
        const size_t group = i + 1 - placed;
        bool naming_waits = false;
        for (; placed <= i; ++placed) {
          Slot& slot = slots_[items[placed].number % ahead_];
          slot.copy = std::move(done[placed]);
          slot.ready = true;
          naming_waits = naming_waits || (naming_waits_ && items[placed].number == next_to_name_);
        }
        small_in_a_row_ = large ? 0 : std::min(small_in_a_row_ + group, kSmallBeforeBatches);
        const bool give_back = large && i + 1 < taken && resting_ > 0;
        if (give_back) {
          GiveBackLocked(items, i + 1, taken);
          taken = i + 1;
        }
        if (i + 1 == taken && !naming_waits && !give_back) break;
        const bool wake = give_back && ClaimWakeLocked(1);
        lock.unlock();
        if (naming_waits) copy_changed_.notify_all();
        if (wake) work_changed_.notify_one();
        if (i + 1 == taken) lock.lock();
      }
      for (size_t i = 0; i < taken; ++i) {
        items[i] = Item();
        done[i] = PreparedCopy();
      }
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

void CopyPipeline::Flow::StopAndDropLocked(std::unique_lock<std::mutex>* lock, bool wait) {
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

void CopyPipeline::Flow::ResumeLocked() {
  dropping_ = false;
  work_changed_.notify_all();
}

}  // namespace burnstage
