// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "chamber/store/Database.h"
#include "chamber/office/Office.h"
#include "chamber/store/Store.h"

namespace chamber {

/// How long a session lasts: from its login at most `lifetime`, and `idle` after its last use.
struct SessionTimes {
  std::chrono::seconds lifetime{12 * 60 * 60};
  std::chrono::seconds idle{8 * 60 * 60};
};

/// A company's session as a request names it: its company, and the hash under which its token is kept.
struct CompanySession {
  std::int32_t company = 0;
  std::string tokenHash;
};

/// Both kinds of session, a company's (its bearer token) and a staff account's (its cookie), on the store:
/// a token of its one form, kept only as its hash; found on every request, so that a session ended on any
/// instance ends on all; its idle end moved on with use, at most about once a minute, so that most uses
/// stay reads. Opening one checks that the password is still the one that was checked.
class Sessions {
 public:
  Sessions(Database& db, const SessionTimes& times) : db_(db), times_(times) {}

  /// The open session of a company's token; nullopt for none (ended, expired, idle too long, malformed).
  std::optional<CompanySession> company(const std::string& token);
  /// The session of a company's token as it stood `kept` ago: one ended since is found too.
  std::optional<CompanySession> companyEndedWithin(const std::string& token, std::chrono::seconds kept);
  /// Opens a session of a company whose password was just checked, and drops the sessions ended `kept`
  /// ago; its token, or nullopt when the password changed meanwhile.
  std::optional<std::string> openCompany(const Company& company, std::chrono::seconds kept);
  void endCompany(const std::string& tokenHash);

  /// The active account of a staff token's open session.
  std::optional<StaffAccount> staff(const std::string& token);
  /// Opens a session of an account whose password was just checked; its token, or nullopt when the
  /// password changed or the account was deactivated meanwhile.
  std::optional<std::string> openStaff(const StaffAccount& account);
  void endStaff(const std::string& token);
  /// Whether a staff token's session is still open, without counting this as a use.
  bool staffOpen(const std::string& token);

  /// Whether a text has a token's form (before any lookup).
  static bool wellFormed(const std::string& token);

 private:
  /// The idle end to store after a use now, when the stored one `idleUntilMs` is due to be moved on.
  std::optional<double> movedIdleEnd(double idleUntilMs, double nowMs) const;
  double idleEnd(double nowMs) const;

  Database& db_;
  SessionTimes times_;
};

}  // namespace chamber
