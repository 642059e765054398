// SPDX-License-Identifier: MIT
#include "chamber/LoginThrottle.h"

#include <algorithm>

namespace chamber {

namespace {
// Beyond this many keys the oldest are dropped, so a flood of addresses cannot grow memory without bound.
constexpr std::size_t kMaxEntries = 100000;
// Caps the shift at 2^20, so that a long run of failures cannot push it past the width of the
// integer.
constexpr int kMaxDoublings = 20;
}  // namespace

// Only works out the wait; applying it is up to the caller. With 3 free failures and a base of 1
// s, two failures give none, the third 1 s, the fourth 2 s and the fifth 4 s, up to maxDelay.
std::chrono::milliseconds LoginThrottle::delayFor(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::chrono::milliseconds{0};
  if (Clock::now() - it->second.last > settings_.forgetAfter) return std::chrono::milliseconds{0};
  const int over = it->second.failures - settings_.freeFailures;
  if (over < 0) return std::chrono::milliseconds{0};
  const auto delay = settings_.baseDelay * (std::int64_t{1} << std::min(over, kMaxDoublings));
  return std::min(delay, settings_.maxDelay);
}

void LoginThrottle::failed(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  if (entries_.size() >= kMaxEntries) forgetOld(now);
  auto& e = entries_[key];
  // A key quiet for longer than forgetAfter starts over, so this failure counts as its first.
  if (now - e.last > settings_.forgetAfter) e.failures = 0;
  ++e.failures;
  e.last = now;
}

void LoginThrottle::succeeded(const std::string& key) {
  std::lock_guard lock(mutex_);
  entries_.erase(key);
}

// Called with mutex_ already held, so it must not lock. Expired entries go first; if that frees
// nothing, the one least recently failed makes room.
void LoginThrottle::forgetOld(Clock::time_point now) {
  std::erase_if(entries_, [&](const auto& kv) { return now - kv.second.last > settings_.forgetAfter; });
  if (entries_.size() < kMaxEntries) return;
  const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
    return a.second.last < b.second.last;
  });
  entries_.erase(oldest);
}

}  // namespace chamber
