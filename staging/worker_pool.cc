/*
 * Runs tasks from one queue on threads that sleep until there is work or the pool ends. The mutex
 * guards the queue and the ending flag.
 */
#include "staging/worker_pool.h"

#include <system_error>
#include <utility>

#include "platform/process.h"

namespace burnstage {

WorkerPool& WorkerPool::Shared() {
  static WorkerPool* const pool = new WorkerPool;
  return *pool;
}

WorkerPool::~WorkerPool() {
  {
    // Set under the lock, so no worker can miss it between testing its condition and falling
    // asleep.
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

size_t WorkerPool::Start(size_t count) {
  const std::lock_guard<std::mutex> lock(mutex_);
  try {
    while (threads_.size() < count) threads_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // Fewer workers only make the copies slower.
  }
  return threads_.size();
}

void WorkerPool::Run(std::function<void()> task) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  changed_.notify_one();
}

void WorkerPool::Work() {
  PrepareWorkerThread();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return ending_ || !tasks_.empty(); });
      // Awake with an empty queue means the pool is ending; tasks still queued are run first.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Run without the lock, so other workers can take tasks meanwhile.
    task();
  }
}

}  // namespace burnstage
