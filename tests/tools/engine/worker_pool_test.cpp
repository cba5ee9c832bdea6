// The worker pool: every task runs once, on as many threads at once as the
// pool has, nested calls included, and a task's failure reaches the caller.
#include "engine/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace levelhawk_tool {
namespace {

// Each task waits until `needed` tasks are running at once; a pool that
// ran them one after another would leave each waiting until the deadline.
class Rendezvous {
 public:
  explicit Rendezvous(int needed) : m_needed(needed) {}
  bool Meet() {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_arrived;
    m_all.notify_all();
    return m_all.wait_for(lock, std::chrono::seconds(30), [&] { return m_arrived >= m_needed; });
  }

 private:
  int m_needed;
  int m_arrived = 0;
  std::mutex m_mutex;
  std::condition_variable m_all;
};

TEST(WorkerPoolTest, AFreshPoolRunsAsManyTasksAtOnceAsItHasThreads) {
  for (int threads : {2, 4, 8}) {
    WorkerPool pool(threads);  // used at once, before its workers have started
    Rendezvous rendezvous(threads);
    std::atomic<int> met{0};
    pool.ParallelFor(static_cast<size_t>(threads), [&](size_t) { met += rendezvous.Meet(); });
    EXPECT_EQ(threads, met.load()) << threads << " threads";
  }
}

TEST(WorkerPoolTest, NestedCallsRunEveryTaskOnce) {
  for (int threads : {1, 3, 16}) {
    WorkerPool pool(threads);
    std::vector<std::atomic<int>> runs(7 * 13);
    pool.ParallelFor(7, [&](size_t outer) {
      pool.ParallelFor(13, [&](size_t inner) { ++runs[outer * 13 + inner]; });
    });
    for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(1, runs[i].load()) << i << ", " << threads;
  }
}

TEST(WorkerPoolTest, AFailedTaskReachesTheCallerAfterTheOthersRan) {
  WorkerPool pool(4);
  std::atomic<int> ran{0};
  EXPECT_THROW(pool.ParallelFor(50,
                                [&](size_t i) {
                                  ++ran;
                                  if (i == 17) throw std::runtime_error("task 17");
                                }),
               std::runtime_error);
  EXPECT_EQ(50, ran.load());
}

}  // namespace
}  // namespace levelhawk_tool
