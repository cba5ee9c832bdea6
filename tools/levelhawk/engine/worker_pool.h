// A fixed set of worker threads that, with the calling threads, run the
// tool's parallel work: the files of a batch and the channels of a file.
// The total number of threads busy at once never passes the pool's size.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace levelhawk_tool {

class WorkerPool {
 public:
  // `threads` in all, the caller's included: threads - 1 workers. 1 runs
  // everything on the calling thread.
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs task(0) ... task(count - 1), each once, on the calling thread and
  // on whichever workers are idle, and returns when all are done. Calls may
  // nest: a task may call ParallelFor again. The first exception a task
  // throws is rethrown here, after every started task has ended.
  void ParallelFor(size_t count, const std::function<void(size_t)>& task);

 private:
  struct Group;
  static void RunShare(Group& group);
  void WorkerLoop();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::shared_ptr<Group>> m_queue;
  size_t m_idle = 0;
  bool m_stopping = false;
  std::vector<std::thread> m_workers;
};

// The number of cores, at least 1.
int CoreCount();

}  // namespace levelhawk_tool
