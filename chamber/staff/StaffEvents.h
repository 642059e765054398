// SPDX-License-Identifier: MIT
// The officers' live view: GET /chamber/api/changes as server-sent events, one stream per console page,
// fed by the process's one reader of the change feed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "chamber/http/HttpServer.h"
#include "chamber/office/Sessions.h"
#include "chamber/feed/FeedWatcher.h"

namespace chamber {

namespace staffapi {
struct Call;
}

/// The open event streams of staff sessions. A stream says, in this order: how long to wait before a
/// reconnection ("retry:"), the lines of the change feed it missed (when it came back with the number it saw
/// last), "reset" when those are no longer kept, then "ready" with the feed's number, then each change as it
/// is read, and a comment line after a silence, so that no proxy or browser gives up on it. It ends when
/// its session ends (logout, a password change, deactivation, expiry: "end" first) and when the server
/// stops or drains (pages then reconnect, here or elsewhere).
class StaffEvents {
 public:
  /// `heartbeat`: the longest silence on a stream.
  StaffEvents(FeedWatcher& watcher, std::chrono::milliseconds heartbeat);
  ~StaffEvents();
  StaffEvents(const StaffEvents&) = delete;
  StaffEvents& operator=(const StaffEvents&) = delete;

  /// The streams one session may have open at once (a page each).
  static constexpr std::size_t kStreamsPerSession = 16;

  /// The answer's sending side for a session whose token the caller has checked, resuming after
  /// `lastSeen` when given. Throws RequestError: TooManyRequests beyond kStreamsPerSession, Unavailable
  /// once the server stops or drains.
  std::function<void(std::shared_ptr<HttpPush>)> open(const std::string& token,
                                                      std::optional<std::int32_t> lastSeen);
  /// Ends every stream, and refuses new ones from now on.
  void endAll();
  /// Ends the streams of a session that ended here (a logout), without waiting for the next check.
  void endSession(const std::string& token);

 private:
  struct Stream;
  /// Heartbeats, streams whose client went away, sessions that ended: on the watcher's thread.
  void tick(Database& db);
  void drop(const std::shared_ptr<Stream>& stream);

  FeedWatcher& watcher_;
  std::chrono::milliseconds heartbeat_;
  std::mutex mutex_;
  bool closed_ = false;
  std::map<Stream*, std::shared_ptr<Stream>> streams_;
};

namespace staffapi {
/// GET changes: a stream for the caller's session, after the number its Last-Event-ID or `after` gives.
void changes(Call& call, StaffEvents* events);
}  // namespace staffapi

}  // namespace chamber
