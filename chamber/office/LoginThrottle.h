// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "chamber/store/Store.h"

namespace chamber {

struct ThrottleSettings {
  /// Failed logins per registration number from one address before that pair is slowed down.
  int freeFailures = 3;
  /// Failed logins from one address, whatever registration numbers they name, before it is slowed down.
  int freeFailuresPerAddress = 10;
  /// Failed logins for one registration number from all addresses together before it is slowed down. Not
  /// held against an address from which that company has logged in before, so that strangers' wrong
  /// passwords cannot keep the company's own clerks out.
  int freeFailuresPerRegistration = 30;
  std::chrono::milliseconds baseDelay{250};    ///< first wait; it doubles with each further failure
  std::chrono::milliseconds maxDelay{4000};    ///< the wait never grows beyond this
  std::chrono::seconds forgetAfter{15 * 60};   ///< failures older than this no longer count
  std::chrono::hours knownAddressFor{30 * 24};  ///< how long a successful login makes its address known
};

/// The counters one login attempt reads and writes, in the order of loginCounterKeys().
enum class Counter : std::size_t { Address, Pair, Registration, Known, Count };

/// The store keys of the counters of an attempt for an account (a company's registration number in
/// decimals, or "staff <login>") from `address`.
std::vector<std::string> loginCounterKeys(const std::string& account, const std::string& address);

/// When a login may try a password, from the failures counted before it. Every attempt is counted as a
/// failure before its password is checked, in the same transaction that decides whether it may go on, so
/// that attempts sent at once are held like attempts sent one after the other.
class LoginThrottle {
 public:
  explicit LoginThrottle(ThrottleSettings settings) : settings_(settings) {}

  /// How long the attempt has to wait; zero: it may go on, and `counts` now hold it as a failure.
  std::chrono::milliseconds admit(std::vector<LoginCount>& counts, double nowMs) const;
  /// After the right password: the attempt's failure is taken back, the company's counts start again and
  /// the address becomes known to it.
  void succeeded(std::vector<LoginCount>& counts, double nowMs) const;
  /// An admitted attempt that was never checked: its failure is taken back.
  void withdrawn(std::vector<LoginCount>& counts) const;

  /// Counters and known addresses older than these can be dropped (milliseconds since 1970, UTC).
  double failuresForgottenBefore(double nowMs) const;
  double knownAddressesForgottenBefore(double nowMs) const;

 private:
  std::chrono::milliseconds waitFor(const LoginCount& count, int free, double nowMs) const;
  bool forgotten(const LoginCount& count, double nowMs) const;

  ThrottleSettings settings_;
};

}  // namespace chamber
