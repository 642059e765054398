// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace chamber {

struct ThrottleSettings {
  int freeFailures = 3;                       ///< failures before logins are slowed down
  std::chrono::milliseconds baseDelay{250};   ///< first delay; it doubles with each further failure
  std::chrono::milliseconds maxDelay{4000};   ///< the delay never grows beyond this
  std::chrono::seconds forgetAfter{15 * 60};  ///< failures older than this no longer count
};

/// Counts failed logins per key (a registration number, a client address) and says how long the next
/// attempt under that key waits. Shared by the server's threads.
class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LoginThrottle(ThrottleSettings settings) : settings_(settings) {}

  std::chrono::milliseconds delayFor(const std::string& key);
  void failed(const std::string& key);
  void succeeded(const std::string& key);

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point last;
  };
  void forgetOld(Clock::time_point now);

  ThrottleSettings settings_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace chamber
