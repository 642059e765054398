// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chamber/store/Audit.h"
#include "chamber/store/Database.h"
#include "chamber/office/IssuedNumber.h"
#include "chamber/store/Lifecycle.h"
#include "chamber/office/Signing.h"
#include "chamber/mail/Outbox.h"
#include "platform/data/Value.h"

namespace chamber {

using platform::data::DateTime;

/// A number of a certificate ("12500.50", "1200") as the chamber's pages show it, like the printed
/// certificate: Latin digits, ',' between thousands, '.' before the decimals ("12,500.50"). Any other
/// text is shown as it is.
std::string shownNumber(std::string_view number);

/// The shortest password a staff account may have.
inline constexpr int kStaffPasswordMinLength = 12;

/// An account of the chamber's staff: an officer, or an admin who also manages companies and staff.
struct StaffAccount {
  std::int32_t id = 0;
  std::string login;
  std::string name;
  std::string passwordHash;
  bool admin = false;
  bool active = true;
};

/// What an issue needs besides the certificate: the numbering and the key that signs; and what the
/// messages of a decision need (none: they are queued with the defaults, and nobody is woken).
struct IssueSetup {
  const IssuedNumbering* numbering = nullptr;
  const SigningKey* key = nullptr;
  const mail::OutboxSetup* outbox = nullptr;
};

/// A certificate's standing after an action.
struct Decision {
  CertificateState state = CertificateState::Submitted;
  std::string issuedNumber;      ///< set by an issue
  std::string verificationCode;  ///< set by an issue
};

/// The version of the signed document a certificate is issued with now: 2 holds every list's name in both
/// languages ({"ar","en"}); 1, without a "version" key, each name in the certificate's language alone.
inline constexpr int kDocumentVersion = 2;

/// The document a certificate was issued with, and the signature over its exact bytes.
struct IssuedDocument {
  std::int32_t certificate = 0;
  std::string verificationCode;
  std::string keyId;
  std::string document;
  std::string signature;
};

/// The certification office's side of the store: staff accounts, the actions on certificates, the
/// audit trail, the issued documents and the chamber's public keys. Every method that writes runs in its
/// own transaction unless noted, so an action and its audit line are kept together or not at all.
class Office {
 public:
  explicit Office(Database& db) : db_(db) {}

  /// Adds an account and returns its id; throws DomainError (Conflict) for a login in use.
  std::int32_t addStaff(const StaffAccount& account, const AuditContext& by);
  std::optional<StaffAccount> staffByLogin(const std::string& login);
  std::optional<StaffAccount> staffById(std::int32_t id);
  /// Sets the password and ends the account's sessions; false when no account has that login.
  bool setStaffPassword(const std::string& login, const std::string& hash, const AuditContext& by);
  /// Deactivates an account: its sessions end and the certificates it holds go back to the queue.
  /// False when there is no such account.
  bool deactivateStaff(std::int32_t id, const AuditContext& by);
  /// Every account, by id.
  std::vector<StaffAccount> staff();

  /// Stores a staff session (and drops the expired ones); false, nothing stored, when the account's
  /// password is no longer `account.passwordHash` or it has been deactivated meanwhile.
  bool createStaffSession(const std::string& tokenHash, const StaffAccount& account,
                          const DateTime& expiresUtc, double idleUntilMs, const DateTime& nowUtc,
                          double nowMs);
  /// The active account of a session that has neither expired nor been idle too long, and until when it
  /// may stay unused (milliseconds since 1970, UTC).
  std::optional<std::pair<StaffAccount, double>> staffSession(const std::string& tokenHash,
                                                              const DateTime& nowUtc, double nowMs);
  void touchStaffSession(const std::string& tokenHash, double idleUntilMs);
  void endStaffSession(const std::string& tokenHash);

  /// Takes an action of the chamber's table on a certificate (the company's own modify and delete go
  /// through the provider). Throws DomainError (NotFound for an unknown certificate, otherwise as
  /// decide()) and then changes nothing. A certificate changed by someone else since it was read is refused
  /// (Conflict),
  /// so of two officers taking one certificate at once, one wins. A decision that the company hears of by
  /// e-mail queues its messages in the same transaction.
  Decision act(std::int32_t certificate, Action action, const std::string& reason, const AuditContext& by,
               const IssueSetup& issue = {});

  /// The certificate's audit lines, oldest first.
  std::vector<AuditEntry> history(std::int32_t certificate);
  /// Up to `size` audit lines after the line `afterId`, at or after `fromUtc` and before `untilUtc`, oldest
  /// first.
  std::vector<AuditEntry> auditSlice(const DateTime& fromUtc, const DateTime& untilUtc, std::int32_t afterId,
                                     std::int32_t size);

  std::optional<IssuedDocument> issuedDocument(const std::string& verificationCode);
  std::optional<IssuedDocument> issuedDocumentOf(std::int32_t certificate);

  /// Records the key's public half (idempotent). Throws std::runtime_error when the store knows another
  /// key under the same id.
  void registerKey(const SigningKey& key, const DateTime& nowUtc);
  /// Every public key the chamber has signed with, by id: older keys stay for verification.
  std::vector<std::pair<std::string, std::string>> publicKeys();

  /// Appends a line to the audit trail; the caller's transaction holds it.
  void audit(const AuditContext& by, const std::string& action, std::optional<std::int32_t> certificate,
             std::optional<std::int32_t> company, std::optional<std::int32_t> fromState,
             std::optional<std::int32_t> toState, const std::string& reason = {},
             const std::string& changes = {});

 private:
  std::vector<AuditEntry> entries(const char* statement, const std::vector<Value>& params);
  std::string issue(std::int32_t certificate, const IssueSetup& setup, const DateTime& nowUtc,
                    std::string& code);

  Database& db_;
};

}  // namespace chamber
