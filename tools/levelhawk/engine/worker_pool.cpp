#include "engine/worker_pool.h"

#include <atomic>
#include <exception>

namespace levelhawk_tool {

// The tasks of one ParallelFor call. Whoever joins claims indices until none
// is left; the caller waits until every claimed task has ended.
struct WorkerPool::Group {
  const std::function<void(size_t)>* task = nullptr;
  size_t count = 0;
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  size_t done = 0;
  std::exception_ptr error;
};

WorkerPool::WorkerPool(int threads) {
  // Every worker counts as idle from the start, before its thread runs: a
  // ParallelFor right away must not find the pool empty.
  m_idle = threads > 1 ? static_cast<size_t>(threads - 1) : 0;
  for (int i = 1; i < threads; ++i) m_workers.emplace_back([this] { WorkerLoop(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  for (std::thread& worker : m_workers) worker.join();
}

void WorkerPool::RunShare(Group& group) {
  for (;;) {
    const size_t index = group.next.fetch_add(1);
    if (index >= group.count) return;
    std::exception_ptr error;
    try {
      (*group.task)(index);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(group.mutex);
    if (error && !group.error) group.error = error;
    if (++group.done == group.count) group.finished.notify_all();
  }
}

void WorkerPool::ParallelFor(size_t count, const std::function<void(size_t)>& task) {
  if (count == 0) return;
  auto group = std::make_shared<Group>();
  group->task = &task;
  group->count = count;
  if (count > 1) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only idle workers are asked, so that a busy pool gathers no stale
    // requests; the caller does whatever nobody else takes.
    const size_t helpers = std::min(count - 1, m_idle);
    for (size_t i = 0; i < helpers; ++i) m_queue.push_back(group);
    m_idle -= helpers;
    if (helpers > 0) m_wake.notify_all();
  }
  RunShare(*group);
  std::unique_lock<std::mutex> lock(group->mutex);
  group->finished.wait(lock, [&] { return group->done == group->count; });
  if (group->error) std::rethrow_exception(group->error);
}

void WorkerPool::WorkerLoop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
    if (m_queue.empty()) return;  // stopping
    std::shared_ptr<Group> group = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    RunShare(*group);
    group.reset();
    lock.lock();
    ++m_idle;
  }
}

int CoreCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

}  // namespace levelhawk_tool
