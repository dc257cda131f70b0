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

// The copies held at once by a pipeline with `workers` workers: each holds
// a file open, and one in work a second, within the process's limit.
size_t CopiesHeldAtOnce(size_t workers) {
  const size_t limit = OpenFileLimit();
  const size_t room = limit > kFilesBesidesCopies ? (limit - kFilesBesidesCopies) / 2 : 0;
  return std::min(workers * kHeldPerWorker, room);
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

CopyPipeline::CopyPipeline(FolderCopy& copy, const std::vector<Text>& names, size_t workers)
    : copy_(copy),
      names_(names),
      inline_(names.size() < 2 || CopiesHeldAtOnce(workers) < 2 || WorkerPool::Start(workers) == 0),
      workers_(workers),
      ahead_(inline_ ? 0 : CopiesHeldAtOnce(workers)),
      slots_(ahead_) {
  if (inline_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  HandOutLocked();
}

CopyPipeline::~CopyPipeline() {
  if (inline_) return;
  std::unique_lock<std::mutex> lock(mutex_);
  StopAndDrop(&lock);
}

bool CopyPipeline::NameNext() {
  const size_t index = next_to_name_;
  if (inline_) {
    ++next_to_name_;
    return copy_.Name(copy_.Prepare(names_[index]));
  }
  std::unique_lock<std::mutex> lock(mutex_);
  HandOutLocked();
  Slot& slot = slots_[index % slots_.size()];
  changed_.wait(lock, [&slot] { return slot.ready; });
  PreparedCopy prepared = std::move(slot.copy);
  slot.ready = false;
  ++next_to_name_;
  if (prepared.failed() && (in_work_ > 0 || next_to_hand_out_ > next_to_name_)) {
    StopAndDrop(&lock);
    lock.unlock();
    prepared = PreparedCopy();
    return copy_.Name(copy_.Prepare(names_[index]));
  }
  HandOutLocked();
  lock.unlock();
  return copy_.Name(std::move(prepared));
}

void CopyPipeline::HandOutLocked() {
  while (in_work_ < workers_ && next_to_hand_out_ < names_.size() &&
         next_to_hand_out_ < next_to_name_ + ahead_) {
    const size_t index = next_to_hand_out_++;
    ++in_work_;
    WorkerPool::Run([this, index] { Prepare(index); });
  }
}

void CopyPipeline::Prepare(size_t index) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // StopAndDrop on the naming thread sets it while this waited.
    if (stopping_) {
      --in_work_;
      changed_.notify_all();
      return;
    }
  }
  PreparedCopy prepared = copy_.Prepare(names_[index]);
  const std::lock_guard<std::mutex> lock(mutex_);
  // As above: the naming thread may have begun to stop meanwhile.
  // cppcheck-suppress knownConditionTrueFalse
  if (!stopping_) {
    Slot& slot = slots_[index % slots_.size()];
    slot.copy = std::move(prepared);
    slot.ready = true;
  }
  --in_work_;
  // cppcheck-suppress knownConditionTrueFalse
  if (!stopping_) HandOutLocked();
  changed_.notify_all();
}

void CopyPipeline::StopAndDrop(std::unique_lock<std::mutex>* lock) {
  stopping_ = true;
  changed_.wait(*lock, [this] { return in_work_ == 0; });
  for (Slot& slot : slots_) {
    slot.copy = PreparedCopy();
    slot.ready = false;
  }
  next_to_hand_out_ = next_to_name_;
  stopping_ = false;
}

}  // namespace burnstage
