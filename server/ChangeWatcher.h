// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/remote/Connection.h"
#include "server/ServerContract.h"

namespace server {

/// Learns of the chamber's changes of the company's certificates while someone is logged in: WaitChanges
/// over and over, on a connection and a thread of its own, so that it never delays the window's calls. It
/// starts from where the feed stands (no history), costs nothing while the server holds the call, waits
/// after a failure (1 s, doubling up to 30 s) and tries again, and stops for good when the server refuses
/// the session, or at stop().
class ChangeWatcher {
 public:
  struct Settings {
    std::chrono::milliseconds firstWait{1000};
    std::chrono::milliseconds longestWait{30'000};
    /// A call the server has not answered in this long is given up on and made again.
    std::chrono::milliseconds callBound{120'000};
  };
  /// Runs on the watcher's thread with each answer's changes, oldest first.
  using OnChanges = std::function<void(const std::vector<CertificateChange>&)>;
  /// Runs on the watcher's thread once when the server has refused the session; the watcher then stops.
  using OnSessionEnded = std::function<void()>;

  /// Starts watching for the session `token` at `endpoint`.
  ChangeWatcher(platform::remote::Endpoint endpoint, std::string token, OnChanges onChanges,
                OnSessionEnded onSessionEnded, Settings settings);
  ChangeWatcher(platform::remote::Endpoint endpoint, std::string token, OnChanges onChanges,
                OnSessionEnded onSessionEnded)
      : ChangeWatcher(std::move(endpoint), std::move(token), std::move(onChanges), std::move(onSessionEnded),
                      Settings{}) {}
  /// Stops: breaks off the call in progress and waits for the thread.
  ~ChangeWatcher();
  ChangeWatcher(const ChangeWatcher&) = delete;
  ChangeWatcher& operator=(const ChangeWatcher&) = delete;

  void stop();
  /// Whether it still watches (false once stopped or refused).
  bool watching() const;

 private:
  void run();
  /// Waits `wait` unless stopped meanwhile; false when stopped.
  bool pause(std::chrono::milliseconds wait);

  platform::remote::Connection connection_;
  const OnChanges onChanges_;
  const OnSessionEnded onSessionEnded_;
  const Settings settings_;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  bool running_ = true;
  std::thread thread_;
};

}  // namespace server
