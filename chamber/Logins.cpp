// SPDX-License-Identifier: MIT
#include "chamber/Logins.h"

#include "chamber/Secrets.h"

namespace chamber {

namespace {
// What a client is told to wait when every check thread is taken and the queue is full.
constexpr std::chrono::milliseconds kBusyRetry{1000};
}  // namespace

// Wall-clock milliseconds since the epoch rather than steady-clock time: these values are handed
// to the throttle along with counts that come from the database, so they have to mean the same
// after a restart.
double nowMillis() {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// The dummy hash is made once, here, by the same function as real ones, so checking against it
// costs as much as a real check. A checkThreads of zero or less still gives one thread.
Logins::Logins(LoginSettings settings, DatabasePool& databases)
    : settings_(settings),
      databases_(databases),
      throttle_(settings.throttle),
      dummyHash_(hashPassword(newPassword())),
      pool_(static_cast<std::size_t>(std::max(1, settings.checkThreads)), settings.checkQueue) {}

Logins::~Logins() = default;

// Admission is settled in the database first and only then is the check queued, so a throttled
// attempt costs no hashing. The callback runs on the caller's thread for Throttled, Busy and an
// early Failed, otherwise on a pool thread from check().
void Logins::attempt(std::int32_t registration, std::string password, std::string address,
                     std::function<void(LoginOutcome)> done) {
  auto keys = loginCounterKeys(registration, address);
  std::chrono::milliseconds wait{0};
  try {
    auto db = databases_.acquire();
    Store(*db).updateLoginCounts(keys, [&](std::vector<LoginCount>& counts) {
      wait = throttle_.admit(counts, nowMillis());
      return wait.count() == 0;
    });
  } catch (...) {
    done({LoginOutcome::Kind::Failed, std::nullopt, {}, std::current_exception()});
    return;
  }
  if (wait.count() > 0) {
    ++refusedAtOnce_;
    done({LoginOutcome::Kind::Throttled, std::nullopt, wait, nullptr});
    return;
  }
  // Keys and done are copied, not moved, because the code below still needs them when the queue
  // refuses the task.
  auto task = [this, registration, password = std::move(password), keys, done]() mutable {
    check(registration, password, keys, done);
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
    done({LoginOutcome::Kind::Failed, std::nullopt, {}, std::current_exception()});
    return;
  }
  done({LoginOutcome::Kind::Busy, std::nullopt, kBusyRetry, nullptr});
}

void Logins::check(std::int32_t registration, const std::string& password, const std::vector<std::string>& keys,
                   const std::function<void(LoginOutcome)>& done) {
  LoginOutcome outcome;
  try {
    std::optional<Company> company;
    {
      auto db = databases_.acquire();
      company = Store(*db).companyByRegistration(registration);
    }
    // No connection is held during the check, which takes far longer than any statement.
    ++checks_;
    // An unknown registration is checked against the dummy hash, so it takes as long as a wrong
    // password. The company test below keeps that result from ever being accepted.
    const bool right = verifyPassword(company ? company->passwordHash : dummyHash_, password);
    if (company && right) {
      auto db = databases_.acquire();
      Store(*db).updateLoginCounts(keys, [&](std::vector<LoginCount>& counts) {
        // Only a right password reaches this; a wrong one leaves the counts as admit() left them.
        throttle_.succeeded(counts, nowMillis());
        return true;
      });
      outcome.kind = LoginOutcome::Kind::Accepted;
      outcome.company = std::move(company);
    }
  } catch (...) {
    outcome = {LoginOutcome::Kind::Failed, std::nullopt, {}, std::current_exception()};
  }
  done(std::move(outcome));
}

}  // namespace chamber
