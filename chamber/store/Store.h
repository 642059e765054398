// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chamber/store/Database.h"
#include "chamber/store/ProviderFields.h"
#include "chamber/store/ChangeFeed.h"
#include "platform/data/Provider.h"

namespace chamber {

using platform::data::ApplyRequest;
using platform::data::ApplyResult;
using platform::data::DateTime;
using platform::data::ProviderData;

struct Company {
  std::int32_t id = 0;
  std::int32_t registration = 0;
  std::string passwordHash;
  std::string nameAr;
  std::string nameEn;
  std::optional<std::int32_t> cityId;
  bool active = true;  ///< a deactivated company can no longer log in
};

/// A session that has not expired: its company, when it expires (UTC) and until when it may stay unused
/// (milliseconds since 1970, UTC).
struct Session {
  std::int32_t company = 0;
  DateTime expiresUtc;
  double idleUntilMs = 0;
};

/// Failed logins counted under one key, and when the last one was counted (milliseconds since 1970, UTC).
struct LoginCount {
  int failures = 0;
  double lastMs = 0;
  bool operator==(const LoginCount&) const = default;
};

/// An apply's idempotency key as the client sent it, a digest of the request it came with, and when it
/// arrived (milliseconds since 1970, UTC).
struct ApplyKey {
  std::string key;
  std::string requestHash;
  double receivedMs = 0;
};

/// One change of an apply, checked and turned into its statement before any transaction starts.
struct PlannedChange {
  enum class Action { Insert, Update, Delete } action;
  std::string sql;
  std::vector<Value> params;
  std::int32_t key = 0;  ///< the certificate an update or delete finds, and its company
  std::int32_t company = 0;
  /// When it was sent: its submission time and its audit line's, the same to the second.
  platform::data::DateTime at;
};

/// An apply of one change waiting to be committed together with others; it ends with a result or an error.
struct QueuedApply {
  std::int32_t companyId = 0;
  const ApplyRequest* request = nullptr;
  const ApplyKey* key = nullptr;  ///< none: applied whenever it comes
  std::string clientAddress;      ///< for the audit trail
  std::optional<ApplyResult> result;
  std::exception_ptr error;
};

struct NamedEntry {
  std::string nameAr;
  std::string nameEn;
};

/// The chamber's data on one database connection: schema, reference lists, companies, sessions and
/// certificates. Methods that write run in their own transaction unless noted.
class Store {
 public:
  explicit Store(Database& db) : db_(db) {}

  /// Creates or migrates the schema; refuses a database made by a newer server.
  void migrate();
  bool healthy();

  // Reference lists (loaded by `init`; each call upserts, so a second init refreshes names).
  void upsertCountry(std::int32_t isoNumeric, const std::string& code, const NamedEntry& name);
  void upsertCurrency(const std::string& code, const NamedEntry& name);
  void upsertTransportMethod(std::int32_t id, const NamedEntry& name);
  void upsertMeasureUnit(std::int32_t id, std::int32_t typeId, const NamedEntry& name);
  bool countryExists(std::int32_t id);
  /// The name in `language` of row `id` of a list that a certificate names (a currency's code); nullopt when
  /// the list has no such row.
  std::optional<std::string> nameOf(NamedList list, std::int32_t id, Language language);
  /// A certificate's 86 columns as certificateFields() lists them; nullopt when there is none of that key.
  std::optional<Row> certificateRow(std::int32_t key);

  /// Adds a company and returns its id (the given one, or one the store picks).
  std::int32_t addCompany(const Company& company, std::optional<std::int32_t> id = std::nullopt);
  /// Sets the password and ends every session of the company, in the caller's transaction (both or
  /// neither). False when no company has that registration number.
  bool setPasswordHash(std::int32_t registration, const std::string& hash);
  std::optional<Company> companyByRegistration(std::int32_t registration);
  std::optional<Company> companyById(std::int32_t id);
  /// Every company, by id.
  std::vector<Company> companies();
  /// Deactivates a company and ends its sessions, in the caller's transaction; false when there is none.
  bool deactivateCompany(std::int32_t id);

  /// Stores a session of `company`, and drops the sessions that ended (expired, or idle too long) before
  /// `endedBeforeUtc` / `endedBeforeMs`; false, nothing stored, when the company's password hash is no
  /// longer `company.passwordHash` (changed meanwhile).
  bool createSession(const std::string& tokenHash, const Company& company, const DateTime& expiresUtc,
                     double idleUntilMs, const DateTime& endedBeforeUtc, double endedBeforeMs);
  /// The session, when it has neither expired nor been idle too long at `nowUtc` / `nowMs` (earlier times
  /// find sessions that have ended since).
  std::optional<Session> session(const std::string& tokenHash, const DateTime& nowUtc, double nowMs);
  void touchSession(const std::string& tokenHash, double idleUntilMs);
  void endSession(const std::string& tokenHash);

  /// In one write transaction: reads the counters named by `keys` (a missing one as zero), locked against
  /// other writers until it ends, and lets `change` edit them in place; writes them back when `change`
  /// answers true. Answers what `change` answered.
  bool updateLoginCounts(const std::vector<std::string>& keys,
                         const std::function<bool(std::vector<LoginCount>&)>& change);
  /// Counts a verification page asked for from `address` in its window of `windowMs`, which starts with
  /// its first request: answers the requests counted in it so far, this one included, and the window's
  /// start (milliseconds since 1970, UTC).
  std::pair<std::int32_t, double> countVerifyRequest(const std::string& address, double nowMs,
                                                     double windowMs);
  /// Drops the counts of windows that started before `beforeMs`.
  void forgetVerifyRequests(double beforeMs);
  /// Drops failure counts last changed before `failuresBeforeMs`, counters without failures (known
  /// addresses) before `knownBeforeMs`, and idempotency keys received before `applyKeysBeforeMs`.
  void forgetOld(double failuresBeforeMs, double knownBeforeMs, double applyKeysBeforeMs);

  std::int32_t addItem(std::int32_t companyId, const NamedEntry& name,
                       std::optional<std::int32_t> categoryId);
  std::int32_t addProducer(std::int32_t companyId, const NamedEntry& name,
                           std::optional<std::int32_t> cityId);
  std::int32_t addImporter(std::int32_t companyId, const NamedEntry& name, std::int32_t countryId,
                           const std::string& address, const DateTime& created);

  /// Rows of a provider; `organisation` is the company of a company list (nullopt: none, zero rows). A
  /// certificate's verification address is `verifyBase` followed by its code.
  ProviderData open(const ProviderDef& provider, std::optional<std::int32_t> organisation,
                    std::optional<std::int32_t> certificate = std::nullopt,
                    const std::string& verifyBase = {});

  /// Applies certificate changes of one company in one transaction. A change whose row is gone or changed
  /// is refused; when the refusals exceed maxErrors (>= 0) nothing is kept. Throws DomainError (nothing
  /// changed) for a change that names another company or alters the key. With a key that this company
  /// used before, answers the outcome stored with it and changes nothing (a DomainError when it came
  /// with another request); concurrent applies with one key wait for each other. Each change kept has its
  /// line in the audit trail, with `clientAddress`, and its importer text in the search table.
  ApplyResult applyCertificates(std::int32_t companyId, const ApplyRequest& request,
                                const ApplyKey* key = nullptr, const std::string& clientAddress = {});

  /// Applies of one change each, from any companies, in one transaction: they share one commit (one
  /// flush to disk). Each gets its own result, or its own error when its change is refused as a request
  /// or its statement fails; a failed statement sends each of the others through again by itself, and
  /// a failed commit is every one's error, none of them kept.
  void applyTogether(const std::vector<QueuedApply*>& applies);

  /// Key, company, certificate date, invoice number and total of the stored certificates, newest first.
  std::vector<platform::data::Row> certificateOverview(std::optional<std::int32_t> companyId);

  /// Up to `limit` lines of the change feed after number `sequence`, oldest first.
  std::vector<CertificateChange> changesAfter(std::int32_t sequence, std::int32_t limit);
  /// The same, of one company's certificates only.
  std::vector<CertificateChange> companyChangesAfter(std::int32_t company, std::int32_t sequence,
                                                     std::int32_t limit);
  /// The change feed's last number (0 before the first change).
  std::int32_t lastChange();

 private:
  /// The refusal text of an update or delete that found no row: the certificate's state when the company
  /// may no longer change it, otherwise kRecordChanged.
  std::string whyRefused(const PlannedChange& change);
  /// Runs the changes in the caller's transaction, with their audit lines and search texts.
  ApplyResult runPlan(const std::vector<PlannedChange>& plan, const ApplyRequest& request,
                      const std::string& clientAddress);
  /// Runs one change; false when its row was not found (gone, changed, or no longer the company's to
  /// change).
  bool runChange(const PlannedChange& change, const std::string& clientAddress);
  /// runPlan inside the caller's transaction, once per key: claims the key first, stores the outcome.
  ApplyResult runOnce(std::int32_t companyId, const std::vector<PlannedChange>& plan,
                      const ApplyRequest& request, const ApplyKey* key, const std::string& clientAddress);

  /// Writes the changes noted in the transaction to the change feed, then commits.
  void commit(WriteTransaction& tx);

  Database& db_;
  PendingChanges changes_;
};

/// The refusal text of a modify or delete whose row is gone or was changed meanwhile.
inline constexpr const char* kRecordChanged = "Record not found or changed by another user";

}  // namespace chamber
