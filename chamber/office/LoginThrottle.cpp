// SPDX-License-Identifier: MIT
#include "chamber/office/LoginThrottle.h"

#include <algorithm>
#include <cmath>

namespace chamber {

namespace {

// Decides from an attempt's counters whether a login may go on or must wait. admit either returns
// a wait and leaves the counts alone, or counts the attempt as a failure in advance, which
// succeeded or withdrawn later takes back. The counts belong to the caller, who loads and stores
// them around each call in the order of loginCounterKeys.
constexpr int kMaxDoublings = 20;

LoginCount& at(std::vector<LoginCount>& counts, Counter c) {
  return counts.at(static_cast<std::size_t>(c));
}

// Known is left out: it holds no failures, only the time of the last successful login.
constexpr Counter kFailureCounters[] = {Counter::Address, Counter::Pair, Counter::Registration};

double millis(std::chrono::milliseconds d) {
  return static_cast<double>(d.count());
}

}  // namespace

std::vector<std::string> loginCounterKeys(const std::string& reg, const std::string& address) {
  std::vector<std::string> keys(static_cast<std::size_t>(Counter::Count));
  keys[static_cast<std::size_t>(Counter::Address)] = "address " + address;
  keys[static_cast<std::size_t>(Counter::Pair)] = "pair " + reg + " " + address;
  keys[static_cast<std::size_t>(Counter::Registration)] = "registration " + reg;
  keys[static_cast<std::size_t>(Counter::Known)] = "known " + reg + " " + address;
  return keys;
}

bool LoginThrottle::forgotten(const LoginCount& count, double nowMs) const {
  return nowMs - count.lastMs > millis(settings_.forgetAfter);
}

std::chrono::milliseconds LoginThrottle::waitFor(const LoginCount& count, int free, double nowMs) const {
  if (forgotten(count, nowMs)) return std::chrono::milliseconds{0};
  const int over = count.failures - free;
  if (over < 0) return std::chrono::milliseconds{0};
  // With 3 free failures, 3 counted give 250 ms, 4 give 500 and 7 reach the limit of 4000. Capping
  // the exponent keeps the shift and the product from overflowing.
  const auto delay =
      std::min(settings_.baseDelay * (std::int64_t{1} << std::min(over, kMaxDoublings)), settings_.maxDelay);
  const double left = count.lastMs + millis(delay) - nowMs;
  return std::chrono::milliseconds{left > 0 ? static_cast<std::int64_t>(std::ceil(left)) : 0};
}

std::chrono::milliseconds LoginThrottle::admit(std::vector<LoginCount>& counts, double nowMs) const {
  const LoginCount& known = at(counts, Counter::Known);
  const bool knownAddress =
      known.lastMs > 0 && nowMs - known.lastMs <= millis(settings_.knownAddressFor);
  auto wait = std::max(waitFor(at(counts, Counter::Address), settings_.freeFailuresPerAddress, nowMs),
                       waitFor(at(counts, Counter::Pair), settings_.freeFailures, nowMs));
  if (!knownAddress)
    wait = std::max(wait, waitFor(at(counts, Counter::Registration), settings_.freeFailuresPerRegistration, nowMs));
  // An attempt that is held is not counted, so asking again too early does not lengthen the wait.
  if (wait.count() > 0) return wait;
  for (const Counter c : kFailureCounters) {
    LoginCount& count = at(counts, c);
    count = {forgotten(count, nowMs) ? 1 : count.failures + 1, nowMs};
  }
  return wait;
}

void LoginThrottle::succeeded(std::vector<LoginCount>& counts, double nowMs) const {
  // This matters for the Address counter, which loses only this attempt: one success does not
  // clear failures on other accounts.
  withdrawn(counts);
  at(counts, Counter::Pair) = {0, nowMs};
  at(counts, Counter::Registration) = {0, nowMs};
  at(counts, Counter::Known) = {0, nowMs};
}

void LoginThrottle::withdrawn(std::vector<LoginCount>& counts) const {
  for (const Counter c : kFailureCounters) {
    LoginCount& count = at(counts, c);
    // Another login's success may have reset the counter to 0 since this attempt was admitted.
    count.failures = std::max(0, count.failures - 1);
  }
}

double LoginThrottle::failuresForgottenBefore(double nowMs) const {
  return nowMs - millis(settings_.forgetAfter);
}

double LoginThrottle::knownAddressesForgottenBefore(double nowMs) const {
  return nowMs - millis(std::chrono::duration_cast<std::chrono::milliseconds>(settings_.knownAddressFor));
}

}  // namespace chamber
