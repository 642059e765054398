// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "chamber/store/Database.h"
#include "chamber/office/LoginThrottle.h"
#include "chamber/office/Office.h"
#include "chamber/store/Store.h"
#include "chamber/office/TaskPool.h"

namespace chamber {

struct LoginSettings {
  ThrottleSettings throttle;
  /// Password checks running at once: each holds a core and some 64 MiB for a fifth of a second.
  int checkThreads = 2;
  /// Checks waiting for a thread; an attempt beyond them is answered at once as busy.
  std::size_t checkQueue = 64;
};

struct LoginOutcome {
  enum class Kind { Accepted, Refused, Throttled, Busy, Failed };
  Kind kind = Kind::Refused;
  std::optional<Company> company;           ///< Accepted company login: the company, with the hash checked
  std::optional<StaffAccount> staff;        ///< Accepted staff login: the account, with the hash checked
  std::chrono::milliseconds retryAfter{0};  ///< Throttled, Busy: when to try again at the earliest
  std::exception_ptr error;                 ///< Failed: what went wrong (the store, most likely)
};

/// Password logins: counted and throttled in the store before the password is checked, checked on a
/// bounded pool of threads, the same work and answer whether or not the registration number exists.
class Logins {
 public:
  Logins(LoginSettings settings, DatabasePool& databases);
  ~Logins();
  Logins(const Logins&) = delete;
  Logins& operator=(const Logins&) = delete;

  /// One attempt from `address`. `done` runs exactly once: on the caller's thread when the attempt is
  /// throttled, the checks are busy or the store fails before the check, otherwise on a check thread once
  /// the password has been checked.
  void attempt(std::int32_t registration, std::string password, std::string address,
               std::function<void(LoginOutcome)> done);
  /// The same for a staff account's login: counted and throttled alike (the address's count is shared
  /// with company logins), an unknown or deactivated login costing what a known one costs.
  void attemptStaff(std::string login, std::string password, std::string address,
                    std::function<void(LoginOutcome)> done);

  /// Passwords checked so far (an unknown registration number costs one check as well).
  std::uint64_t checks() const { return checks_; }
  /// Attempts answered as throttled or busy so far.
  std::uint64_t refusedAtOnce() const { return refusedAtOnce_; }
  const LoginThrottle& throttle() const { return throttle_; }

 private:
  /// Finds the account an attempt names and puts it into the outcome; answers its password hash, nullopt
  /// when there is no account that may log in.
  using Lookup = std::function<std::optional<std::string>(Database&, LoginOutcome&)>;
  void attemptWith(std::vector<std::string> keys, std::string password, Lookup lookup,
                   std::function<void(LoginOutcome)> done);
  void check(const Lookup& lookup, const std::string& password, const std::vector<std::string>& keys,
             const std::function<void(LoginOutcome)>& done);

  LoginSettings settings_;
  DatabasePool& databases_;
  LoginThrottle throttle_;
  /// Checked when the registration number is unknown, so that it costs what a known one costs.
  std::string dummyHash_;
  std::atomic<std::uint64_t> checks_{0};
  std::atomic<std::uint64_t> refusedAtOnce_{0};
  TaskPool pool_;  ///< last: its threads end before the members they use
};

/// Milliseconds since 1970 (UTC), as the store keeps times of logins and sessions.
double nowMillis();

}  // namespace chamber
