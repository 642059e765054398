// SPDX-License-Identifier: MIT
#include "server/ChangeWatcher.h"

#include <algorithm>

namespace server {

namespace {

/// The feed's number that asks only where it stands.
constexpr std::int32_t kFromNow = -1;

}  // namespace

ChangeWatcher::ChangeWatcher(platform::remote::Endpoint endpoint, std::string token, OnChanges onChanges,
                             OnSessionEnded onSessionEnded, Settings settings)
    : connection_(std::move(endpoint)),
      onChanges_(std::move(onChanges)),
      onSessionEnded_(std::move(onSessionEnded)),
      settings_(settings) {
  connection_.useSession(std::move(token));
  connection_.limitTime(settings_.callBound);
  // Started last, since run() at once uses the connection, the callbacks and the settings.
  thread_ = std::thread([this] { run(); });
}

ChangeWatcher::~ChangeWatcher() {
  stop();
}

// Can be called repeatedly, and from a callback: on the watcher's own thread it skips the join,
// which would wait for itself, and leaves it to a later call such as the destructor's.
void ChangeWatcher::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && !thread_.joinable()) return;
    stopping_ = true;
  }
  stopped_.notify_all();
  connection_.cancel();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool ChangeWatcher::watching() const {
  std::lock_guard lock(mutex_);
  return running_ && !stopping_;
}

bool ChangeWatcher::pause(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // The predicate catches a stop made before the wait began and ignores spurious wake-ups.
  return !stopped_.wait_for(lock, wait, [this] { return stopping_; });
}

void ChangeWatcher::run() {
  ServerMethods methods(connection_);
  std::int32_t after = kFromNow;
  std::chrono::milliseconds wait = settings_.firstWait;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    try {
      Changes answer = methods.WaitChanges(after);
      // Never negative, so after the first answer the feed is not asked for its standing again and
      // no change in between is skipped.
      after = std::max(answer.next, 0);
      wait = settings_.firstWait;
      if (!answer.changes.empty()) onChanges_(answer.changes);
      continue;
    } catch (const platform::remote::RemoteError& e) {
      if (e.sessionEnded() || e.status() == 401) {
        {
          std::lock_guard lock(mutex_);
          // A session refused while stopping is not reported.
          if (stopping_) break;
        }
        onSessionEnded_();
        break;
      }
    }
    // The server went away or answered with a failure: try again later, more slowly each time.
    if (!pause(wait)) break;
    // With the default settings the waits run 1, 2, 4, 8, 16, then 30 s, as 32 is capped; an
    // answer resets them to 1 s.
    wait = std::min(wait * 2, settings_.longestWait);
  }
  std::lock_guard lock(mutex_);
  running_ = false;
}

}  // namespace server
