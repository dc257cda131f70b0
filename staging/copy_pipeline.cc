#include "staging/copy_pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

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
// folders of a few files each.
constexpr size_t kMostFoldersAhead = 16;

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

 private:
  WorkerPool() = default;
  ~WorkerPool() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  static WorkerPool& Instance() {
    static WorkerPool pool;
    return pool;
  }

  void Work() {
    PrepareWorkerThread();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return ending_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  bool ending_ = false;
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

size_t CopyWorkerCount() {
  constexpr unsigned long kMostWorkers = 64;
  const char* chosen = std::getenv("BURNSTAGE_COPY_WORKERS");
  if (chosen == nullptr || *chosen < '0' || *chosen > '9') return kDefaultCopyWorkers;
  char* end = nullptr;
  const unsigned long count = std::strtoul(chosen, &end, 10);
  if (*end != '\0' || count > kMostWorkers) return kDefaultCopyWorkers;
  return count;
}

CopyPipeline::CopyPipeline(size_t workers, FolderForecast* forecast)
    : workers_(workers),
      forecast_(workers > 0 && CopiesCanBePreparedInAnotherFolder() ? forecast : nullptr) {}

CopyPipeline::~CopyPipeline() {
  std::unique_lock<std::mutex> lock(mutex_);
  ending_ = true;
  work_changed_.notify_all();
  copy_changed_.wait(lock, [this] { return running_ == 0; });
}

void CopyPipeline::EndFolderLocked(std::unique_lock<std::mutex>* lock) {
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
      ForecastLocked(lock);
    }
  }
}

PlannedFolder* CopyPipeline::Upcoming() {
  std::unique_lock<std::mutex> lock(mutex_);
  EndFolderLocked(&lock);
  return folders_.empty() ? nullptr : &folders_.front()->planned;
}

void CopyPipeline::BeginFolder(const Text& source, const Text& target, const NameList& names) {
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
    // neither is the rest of the forecast.
    forecast_ = nullptr;
    copy_changed_.wait(lock, [this] { return !forecasting_; });
    StopAndDropLocked(&lock);
    folders_.clear();
    hand_folder_ = 0;
    hand_name_ = 0;
    ResumeLocked();
  }
  auto folder = std::make_unique<Folder>();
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
  for (size_t i = 0; i < started; ++i) WorkerPool::Run([this] { Work(); });
}

bool CopyPipeline::NameNext() {
  FolderCopy& copy = *naming_folder_->copy;
  const Text& name = naming_folder_->planned.names[named_in_folder_++];
  if (inline_) {
    ++next_to_name_;
    return copy.Copy(name);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  Slot& slot = slots_[next_to_name_ % ahead_];
  if (!slot.ready) {
    if (WakeNeededLocked()) work_changed_.notify_one();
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
  if (prepared.failed()) {
    StopAndDropLocked(&lock);
    lock.unlock();
    prepared = PreparedCopy();
    const bool copied = copy.Copy(name);
    lock.lock();
    ResumeLocked();
    return copied;
  }
  // A worker woken for each copy named would cost this thread a wake-up
  // per copy: a batch of room wakes one, which wakes the next.
  const size_t held = next_to_hand_out_ - next_to_name_;
  if (held + std::max<size_t>(ahead_ / 4, 1) <= ahead_ || ShouldForecastLocked()) {
    WakeWorkers(&lock);
  } else {
    lock.unlock();
  }
  const bool named = copy.Name(prepared);
  last_named_ = std::move(prepared);
  return named;
}

bool CopyPipeline::NameToHandOutLocked() {
  if (dropping_ || next_to_hand_out_ >= next_to_name_ + ahead_) return false;
  while (hand_folder_ < folders_.size() &&
         hand_name_ == folders_[hand_folder_]->planned.names.size()) {
    ++hand_folder_;
    hand_name_ = 0;
  }
  return hand_folder_ < folders_.size();
}

bool CopyPipeline::TakeItemLocked(Item* item) {
  if (!NameToHandOutLocked()) return false;
  Folder& folder = *folders_[hand_folder_];
  item->copy = folder.copy.get();
  item->name = &folder.planned.names[hand_name_++];
  item->number = next_to_hand_out_++;
  return true;
}

bool CopyPipeline::ShouldForecastLocked() const {
  return forecast_ != nullptr && !forecasting_ && !dropping_ && folders_.size() <= folders_ahead_;
}

bool CopyPipeline::WorkAvailableLocked() { return ShouldForecastLocked() || NameToHandOutLocked(); }

void CopyPipeline::ForecastLocked(std::unique_lock<std::mutex>* lock) {
  forecasting_ = true;
  FolderForecast* const forecast = forecast_;
  WakeWorkers(lock);
  std::unique_ptr<Folder> folder;
  try {
    folder = std::make_unique<Folder>();
    if (forecast->Next(&folder->planned)) {
      folder->copy =
          std::make_shared<FolderCopy>(folder->planned.source, folder->planned.target, *holding_);
    } else {
      folder.reset();
    }
  } catch (const std::bad_alloc&) {
    folder.reset();
  }
  lock->lock();
  forecasting_ = false;
  if (forecast_ != nullptr) {
    if (folder) {
      folders_.push_back(std::move(folder));
    } else {
      forecast_ = nullptr;
    }
  }
  copy_changed_.notify_all();
}

bool CopyPipeline::WakeNeededLocked() { return resting_ > 0 && WorkAvailableLocked(); }

void CopyPipeline::WakeWorkers(std::unique_lock<std::mutex>* lock) {
  const bool wake = WakeNeededLocked();
  lock->unlock();
  if (wake) work_changed_.notify_one();
}

void CopyPipeline::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!ending_) {
    Item item;
    if (TakeItemLocked(&item)) {
      ++in_work_;
      std::vector<PreparedCopy> named = std::move(named_);
      named_.clear();
      WakeWorkers(&lock);
      named.clear();  // closed here rather than on the naming thread
      PreparedCopy prepared = item.copy->Prepare(*item.name);
      lock.lock();
      --in_work_;
      if (!dropping_) {
        Slot& slot = slots_[item.number % ahead_];
        slot.copy = std::move(prepared);
        slot.ready = true;
        if (naming_waits_ && item.number == next_to_name_) copy_changed_.notify_all();
      } else if (in_work_ == 0) {
        copy_changed_.notify_all();
      }
      continue;
    }
    if (ShouldForecastLocked()) {
      ForecastLocked(&lock);
      continue;
    }
    ++resting_;
    work_changed_.wait(lock);
    --resting_;
  }
  --running_;
  copy_changed_.notify_all();
}

void CopyPipeline::StopAndDropLocked(std::unique_lock<std::mutex>* lock) {
  dropping_ = true;
  copy_changed_.wait(*lock, [this] { return in_work_ == 0; });
  for (Slot& slot : slots_) {
    slot.copy = PreparedCopy();
    slot.ready = false;
  }
  next_to_hand_out_ = next_to_name_;
  hand_folder_ = 0;
  hand_name_ = named_in_folder_;
}

void CopyPipeline::ResumeLocked() {
  dropping_ = false;
  work_changed_.notify_all();
}

}  // namespace burnstage
