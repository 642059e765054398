// SPDX-License-Identifier: MIT
// The one reader of the change feed in a process: whoever waits for changes (the officers' event streams,
// the companies' long polls) listens to it, and holds neither a worker nor a database connection while
// it waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "chamber/store/Database.h"
#include "chamber/store/ChangeFeed.h"

namespace chamber {

/// Reads the change feed on a thread of its own, every `period` and at once when nudged after a change
/// made by this process, with a connection borrowed for the read alone; hands each new line to every
/// listener, in order. It keeps the last `kept` lines, so that a listener coming back with the last
/// number it saw (a page reconnecting, to this instance or another on the same store) gets what it missed.
class FeedWatcher {
 public:
  struct Settings {
    std::chrono::milliseconds period{1000};
    std::size_t kept = 1000;
  };
  /// Called on the watcher's thread with the watcher's lock held: it must be quick (queue, post) and must
  /// not call the watcher back.
  using Listener = std::function<void(const std::vector<CertificateChange>&)>;
  /// Called on the watcher's thread after each reading, with the connection it borrowed.
  using Tick = std::function<void(Database&)>;

  FeedWatcher(DatabasePool& pool, Settings settings);
  ~FeedWatcher();
  FeedWatcher(const FeedWatcher&) = delete;
  FeedWatcher& operator=(const FeedWatcher&) = delete;

  /// Reads where the feed stands and what it kept, then starts the thread; throws DatabaseError when the
  /// store cannot be read.
  void start();
  /// Ends the thread; listeners hear nothing more.
  void stop();
  /// Reads the feed at once (a change has just been committed here).
  void nudge();
  /// Runs `tick` after every reading.
  void onTick(Tick tick);

  /// A listener's place: its id, the number after which it hears of lines, and what it missed before.
  struct Joined {
    std::uint64_t id = 0;
    std::int32_t after = 0;
    std::vector<CertificateChange> missed;
    /// False when lines after the number asked for are no longer kept: the listener learns of them only
    /// by reading afresh what they changed.
    bool complete = true;
  };
  /// Adds a listener of the lines after `after` (none: after the last read). Lines between `after` and
  /// the last read come back in `missed`; a number beyond the last read (seen on another instance whose
  /// reading was ahead) waits for the lines after it.
  Joined listen(std::optional<std::int32_t> after, Listener listener);
  void leave(std::uint64_t id);
  /// The last number read.
  std::int32_t last() const;

 private:
  void run();
  void read(Database& db);

  DatabasePool& pool_;
  Settings settings_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool nudged_ = false;
  bool stopping_ = false;
  std::int32_t last_ = 0;
  std::deque<CertificateChange> kept_;
  std::map<std::uint64_t, Listener> listeners_;
  std::uint64_t nextId_ = 1;
  std::vector<Tick> ticks_;
  std::thread thread_;
};

}  // namespace chamber
