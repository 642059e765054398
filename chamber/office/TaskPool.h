// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace chamber {

/// A fixed number of threads running queued tasks, with a bounded queue: a task that finds the queue full
/// is refused at once instead of waiting. The destructor runs what is queued, then joins the threads.
class TaskPool {
 public:
  TaskPool(std::size_t threads, std::size_t queueCapacity);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  /// Queues `task`; false, and nothing queued, when the queue already holds its capacity.
  bool tryPost(std::function<void()> task);

 private:
  void work();

  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace chamber
