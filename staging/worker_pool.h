#ifndef BURNSTAGE_STAGING_WORKER_POOL_H_
#define BURNSTAGE_STAGING_WORKER_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace burnstage {

// Worker threads, made when asked for, that run the tasks handed to the
// pool, each taken by the first worker free, in the order given.
class WorkerPool {
 public:
  // The pool of the run, which copies use: never destroyed, so that its
  // workers end with the process, as one may still be in a system call that
  // no one waits for (see ~CopyPipeline).
  static WorkerPool& Shared();

  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Waits until the workers have run every task handed to the pool, also
  // those not begun, and have left.
  ~WorkerPool();

  // Makes workers until the pool has `count`. Returns the number of workers
  // it has, fewer than `count` when the system makes no more threads, more
  // when it had more before.
  size_t Start(size_t count);

  // Hands `task` to the workers, to run on one of them once those handed
  // before are taken; it must not raise.
  void Run(std::function<void()> task);

 private:
  // The loop of one worker thread: readied for copies (PrepareWorkerThread),
  // it runs the tasks until the pool ends and none is left.
  void Work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_WORKER_POOL_H_
