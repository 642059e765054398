// SPDX-License-Identifier: MIT
// The companies' long polls (WaitChanges): each waits for the chamber's changes of its company's
// certificates, listening to the process's one reader of the change feed, and holds neither a worker nor a
// database connection while it waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chamber/feed/FeedWatcher.h"

namespace chamber {

/// What a waiting call is answered with: the chamber's changes of its company's certificates and the number
/// to ask after next, or that its session has ended.
struct WaitOutcome {
  bool sessionEnded = false;
  bool stopping = false;  ///< the server stops: a call made now is refused (503) rather than answered empty
  std::int32_t next = 0;
  std::vector<CertificateChange> changes;
};

/// Whether a line of the feed is one a company hears of: the chamber's action on one of its certificates.
bool toldToCompany(const CertificateChange& line, std::int32_t company);

class CompanyWaits {
 public:
  using Answer = std::function<void(WaitOutcome)>;
  /// `longest`: how long a call waits for a change before it is answered without one.
  CompanyWaits(FeedWatcher& watcher, std::chrono::milliseconds longest);
  ~CompanyWaits();
  CompanyWaits(const CompanyWaits&) = delete;
  CompanyWaits& operator=(const CompanyWaits&) = delete;

  /// Waits for the changes of `company` after `after` for the session kept as `tokenHash`; `answer` runs
  /// once, on the watcher's thread (or this one, when something is there already): with the changes as
  /// they are read, without any once the wait is over or the server stops, or with the session's end
  /// (checked at every reading of the feed, without counting as the session's use).
  void wait(std::int32_t company, const std::string& tokenHash, std::int32_t after, Answer answer);
  /// The session has ended here (a logout): its waiting calls are answered so at once.
  void endSession(const std::string& tokenHash);
  /// Answers every waiting call without changes and takes no more: the server stops.
  void endAll();
  /// Calls waiting now.
  std::size_t waiting() const;

 private:
  struct Wait;
  void tick(Database& db);
  static void finish(Wait& wait, WaitOutcome outcome);

  FeedWatcher& watcher_;
  const std::chrono::milliseconds longest_;
  mutable std::mutex mutex_;
  bool closed_ = false;
  std::map<Wait*, std::shared_ptr<Wait>> waits_;
};

}  // namespace chamber
