#include "staging/worker_pool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace burnstage {
namespace {

TEST(WorkerPoolTest, RunsEveryTaskOnceBeforeItEnds) {
  constexpr size_t kTasks = 200;
  std::vector<int> runs(kTasks, 0);
  {
    WorkerPool pool;
    EXPECT_EQ(pool.Start(3), 3u);
    EXPECT_EQ(pool.Start(2), 3u);  // a pool never shrinks
    // Each task writes only its own element; the pool's end orders the
    // writes before the reads below.
    for (size_t i = 0; i < kTasks; ++i) pool.Run([&runs, i] { ++runs[i]; });
  }
  for (size_t i = 0; i < kTasks; ++i) EXPECT_EQ(runs[i], 1) << "task " << i;
}

TEST(WorkerPoolTest, OneWorkerRunsTheTasksInTheOrderGiven) {
  std::vector<size_t> order;
  {
    WorkerPool pool;
    ASSERT_EQ(pool.Start(1), 1u);
    for (size_t i = 0; i < 50; ++i) pool.Run([&order, i] { order.push_back(i); });
  }
  ASSERT_EQ(order.size(), 50u);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
}

// Two tasks that each wait for the other to begin: they end, and the test
// with them, only when two workers run them at once, not one after the other
// or under the pool's lock (a pool that does hangs the test until ctest's
// timeout ends it).
TEST(WorkerPoolTest, WorkersRunTasksAtOnce) {
  std::mutex mutex;
  std::condition_variable changed;
  int begun = 0;
  int ended = 0;
  WorkerPool pool;
  ASSERT_EQ(pool.Start(2), 2u);
  for (int i = 0; i < 2; ++i) {
    pool.Run([&] {
      std::unique_lock<std::mutex> lock(mutex);
      ++begun;
      changed.notify_all();
      changed.wait(lock, [&begun] { return begun == 2; });
      ++ended;
      changed.notify_all();
    });
  }
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait(lock, [&ended] { return ended == 2; });
}

}  // namespace
}  // namespace burnstage
