// SPDX-License-Identifier: MIT
#include "chamber/office/Sessions.h"

#include <algorithm>

#include "chamber/office/Logins.h"
#include "chamber/office/Secrets.h"

namespace chamber {

namespace {

// Turns the token a request carries into an open session, and opens and ends sessions. A lookup
// checks the token's length, hashes it and asks the store by that hash; in company() and staff() a
// session found may then have its idle end moved on. Two limits travel side by side: the lifetime
// end made by utcNow(), and the idle end as milliseconds in a double. Opening hands the store the
// hash and returns the token itself only when the store accepted the session.
constexpr std::size_t kTokenHexLength = 64;
/// An idle end is moved on with use at most this often, so that a session's use stays a read.
constexpr std::chrono::seconds kLongestIdleRefreshStep{60};
// The quarter decides only for idle times under 4 minutes: an idle of 120 s gives a step of 30 s,
// while the default 8 hours would give 2 hours and is capped at 60 s.
constexpr int kIdleRefreshSteps = 4;

double millis(std::chrono::milliseconds d) {
  return static_cast<double>(d.count());
}

}  // namespace

// Compares the length only, not whether the characters are hex digits, which spares the hash and
// the lookup for a text of any other length.
bool Sessions::wellFormed(const std::string& token) {
  return token.size() == kTokenHexLength;
}

double Sessions::idleEnd(double nowMs) const {
  return nowMs + millis(std::chrono::duration_cast<std::chrono::milliseconds>(times_.idle));
}

std::optional<double> Sessions::movedIdleEnd(double idleUntilMs, double nowMs) const {
  const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(times_.idle);
  const auto step = std::min<std::chrono::milliseconds>(kLongestIdleRefreshStep, idle / kIdleRefreshSteps);
  // With idle at 8 hours (28,800,000 ms) and a step of 60,000 ms, the stored end stays while it
  // lies at least 28,740,000 ms ahead, that is until more than a minute has passed since it was
  // set.
  if (idleUntilMs >= nowMs + millis(idle - step)) return std::nullopt;
  return idleEnd(nowMs);
}

std::optional<CompanySession> Sessions::company(const std::string& token) {
  if (!wellFormed(token)) return std::nullopt;
  std::string hash = tokenHash(token);
  // One reading of the clock serves both the idle check and the new idle end.
  const double now = nowMillis();
  Store store(db_);
  const auto found = store.session(hash, utcNow(), now);
  if (!found) return std::nullopt;
  if (const auto moved = movedIdleEnd(found->idleUntilMs, now)) store.touchSession(hash, *moved);
  return CompanySession{found->company, std::move(hash)};
}

std::optional<CompanySession> Sessions::companyEndedWithin(const std::string& token,
                                                           std::chrono::seconds kept) {
  if (!wellFormed(token)) return std::nullopt;
  std::string hash = tokenHash(token);
  // Both limits are set back by `kept`, so the session is judged as of that moment. Its idle end
  // is not touched, since this lookup is no use of the session.
  const auto found = Store(db_).session(
      hash, utcNow(-kept), nowMillis() - millis(std::chrono::duration_cast<std::chrono::milliseconds>(kept)));
  if (!found) return std::nullopt;
  return CompanySession{found->company, std::move(hash)};
}

std::optional<std::string> Sessions::openCompany(const Company& company, std::chrono::seconds kept) {
  std::string token = newSessionToken();
  const double now = nowMillis();
  if (!Store(db_).createSession(tokenHash(token), company, utcNow(times_.lifetime), idleEnd(now),
                                utcNow(-kept),
                                now - millis(std::chrono::duration_cast<std::chrono::milliseconds>(kept))))
    return std::nullopt;
  return token;
}

// Takes the hash, as CompanySession carries it, whereas endStaff() takes the token and hashes it
// itself.
void Sessions::endCompany(const std::string& tokenHash) {
  Store(db_).endSession(tokenHash);
}

std::optional<StaffAccount> Sessions::staff(const std::string& token) {
  if (!wellFormed(token)) return std::nullopt;
  const std::string hash = tokenHash(token);
  const double now = nowMillis();
  Office office(db_);
  auto found = office.staffSession(hash, utcNow(), now);
  if (!found) return std::nullopt;
  // The lookup gives a pair: the account first, the stored idle end second.
  if (const auto moved = movedIdleEnd(found->second, now)) office.touchStaffSession(hash, *moved);
  return std::move(found->first);
}

std::optional<std::string> Sessions::openStaff(const StaffAccount& account) {
  std::string token = newSessionToken();
  const double now = nowMillis();
  if (!Office(db_).createStaffSession(tokenHash(token), account, utcNow(times_.lifetime), idleEnd(now),
                                      utcNow(), now))
    return std::nullopt;
  return token;
}

void Sessions::endStaff(const std::string& token) {
  Office(db_).endStaffSession(tokenHash(token));
}

bool Sessions::staffOpen(const std::string& token) {
  return wellFormed(token) && Office(db_).staffSession(tokenHash(token), utcNow(), nowMillis()).has_value();
}

}  // namespace chamber
