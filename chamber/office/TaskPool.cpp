// SPDX-License-Identifier: MIT
#include "chamber/office/TaskPool.h"

#include <algorithm>

namespace chamber {

// Runs posted tasks on threads that share one queue under `mutex_`: tryPost() adds at the back and
// wakes one thread, work() takes from the front. At least one thread is started, even when zero
// are asked for, so that queued tasks get run.
TaskPool::TaskPool(std::size_t threads, std::size_t queueCapacity) : capacity_(queueCapacity) {
  threads_.reserve(std::max<std::size_t>(1, threads));
  for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i) threads_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Every idle thread must wake to see `stopping_`, or join() would wait forever.
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

bool TaskPool::tryPost(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
  return true;
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue after the wait means the pool is stopping. Testing the queue and not
      // `stopping_` is what lets the remaining tasks run first.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, so that tasks run side by side and may themselves call tryPost().
    task();
  }
}

}  // namespace chamber
