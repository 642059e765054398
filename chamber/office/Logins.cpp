// SPDX-License-Identifier: MIT
#include "chamber/office/Logins.h"

#include "chamber/office/Secrets.h"

#include <utility>

namespace chamber {

namespace {
// What a client is told to wait when every check thread is taken and the queue is full.
constexpr std::chrono::milliseconds kBusyRetry{1000};

LoginOutcome failed(std::exception_ptr error) {
  LoginOutcome out;
  out.kind = LoginOutcome::Kind::Failed;
  out.error = std::move(error);
  return out;
}

LoginOutcome held(LoginOutcome::Kind kind, std::chrono::milliseconds retryAfter) {
  LoginOutcome out;
  out.kind = kind;
  out.retryAfter = retryAfter;
  return out;
}
}  // namespace

double nowMillis() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
}

// At least one check thread runs, even for a setting of 0 or less. The dummy hash is made once
// here, for check() to use when an account gives no hash.
Logins::Logins(LoginSettings settings, DatabasePool& databases)
    : settings_(settings),
      databases_(databases),
      throttle_(settings.throttle),
      dummyHash_(hashPassword(newPassword())),
      pool_(static_cast<std::size_t>(std::max(1, settings.checkThreads)), settings.checkQueue) {}

Logins::~Logins() = default;

void Logins::attempt(std::int32_t registration, std::string password, std::string address,
                     std::function<void(LoginOutcome)> done) {
  attemptWith(
      loginCounterKeys(std::to_string(registration), address), std::move(password),
      [registration](Database& db, LoginOutcome& outcome) -> std::optional<std::string> {
        outcome.company = Store(db).companyByRegistration(registration);
        // An inactive company is handled like an unknown one: no hash, so no password is accepted.
        if (!outcome.company || !outcome.company->active) return std::nullopt;
        return outcome.company->passwordHash;
      },
      std::move(done));
}

void Logins::attemptStaff(std::string login, std::string password, std::string address,
                          std::function<void(LoginOutcome)> done) {
  // The prefix keeps a staff login of 123 from sharing counters with registration number 123.
  attemptWith(
      loginCounterKeys("staff " + login, address), std::move(password),
      [login](Database& db, LoginOutcome& outcome) -> std::optional<std::string> {
        outcome.staff = Office(db).staffByLogin(login);
        if (!outcome.staff || !outcome.staff->active) return std::nullopt;
        return outcome.staff->passwordHash;
      },
      std::move(done));
}

// Counts the attempt, then posts the password check to the pool. Held attempts and store errors
// are reported from here, the rest from check(), so each path ends in one call of done.
void Logins::attemptWith(std::vector<std::string> keys, std::string password, Lookup lookup,
                         std::function<void(LoginOutcome)> done) {
  std::chrono::milliseconds wait{0};
  try {
    auto db = databases_.acquire();
    Store(*db).updateLoginCounts(keys, [&](std::vector<LoginCount>& counts) {
      wait = throttle_.admit(counts, nowMillis());
      // Tells updateLoginCounts whether the counts changed: admit writes to them only when the
      // wait is zero.
      return wait.count() == 0;
    });
  } catch (...) {
    done(failed(std::current_exception()));
    return;
  }
  if (wait.count() > 0) {
    ++refusedAtOnce_;
    done(held(LoginOutcome::Kind::Throttled, wait));
    return;
  }
  // keys and done are copied and not moved, because they are still needed below when the pool
  // refuses the task.
  auto task = [this, lookup = std::move(lookup), password = std::move(password), keys, done]() mutable {
    check(lookup, password, keys, done);
  };
  if (pool_.tryPost(std::move(task))) return;
  // Never checked: the attempt is not held against anyone.
  ++refusedAtOnce_;
  try {
    auto db = databases_.acquire();
    Store(*db).updateLoginCounts(keys, [&](std::vector<LoginCount>& counts) {
      throttle_.withdrawn(counts);
      return true;
    });
  } catch (...) {
    done(failed(std::current_exception()));
    return;
  }
  done(held(LoginOutcome::Kind::Busy, kBusyRetry));
}

void Logins::check(const Lookup& lookup, const std::string& password, const std::vector<std::string>& keys,
                   const std::function<void(LoginOutcome)>& done) {
  // The account found is kept apart until the login is accepted, so a refused outcome does not
  // carry the company or staff record.
  LoginOutcome outcome;
  try {
    LoginOutcome found;
    std::optional<std::string> hash;
    {
      auto db = databases_.acquire();
      hash = lookup(*db, found);
    }
    // No connection is held during the check, which takes far longer than any statement.
    ++checks_;
    // Without a hash the password is still checked against the dummy, so an unknown account costs
    // about as much time as a known one.
    const bool right = verifyPassword(hash ? *hash : dummyHash_, password);
    // The hash is tested too, since a match with the dummy must not log anyone in. A wrong
    // password needs no write: admit has already counted it.
    if (hash && right) {
      auto db = databases_.acquire();
      Store(*db).updateLoginCounts(keys, [&](std::vector<LoginCount>& counts) {
        throttle_.succeeded(counts, nowMillis());
        return true;
      });
      // Comes after the counters are stored, so an error there is reported as Failed and not as
      // Accepted.
      outcome = std::move(found);
      outcome.kind = LoginOutcome::Kind::Accepted;
    }
  } catch (...) {
    outcome = failed(std::current_exception());
  }
  // Stands outside the try block, so an exception from done cannot lead to a second call of it.
  done(std::move(outcome));
}

}  // namespace chamber
