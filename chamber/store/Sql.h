// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <string>
#include <vector>

#include "chamber/store/Database.h"
#include "chamber/store/ProviderFields.h"

/// Every SQL text of the schema, its migration steps, the store and the certification office, built for
/// each dialect where the two differ; only the staff queue and the importer search, the store's read
/// models, build their conditions beside their queries (StaffQueue.cpp, Search.cpp). Parameters are `?` markers, bound in order; identifiers come only
/// from the server's own column lists, never from a request.
namespace chamber::sql {

/// A state's stored STATUS as SQL text, for the conditions built from the contract's states.
inline std::string stateValue(contract::CertificateState state) {
  return std::to_string(contract::stored(state));
}
/// `column IN (...)`: holds for the states in which the company may change or delete a certificate.
std::string companyMayChange(const std::string& column);
/// `column IN (...)` over the names of the chamber's decisions: the actions that end its wait.
std::string isDecision(const std::string& column);

/// Creates every table that is missing, the certification office's included (idempotent).
std::string schema(Dialect dialect);
/// The key column of a table whose keys the store hands out and never gives again.
std::string autoKey(Dialect dialect);
/// The indexes of the staff queue; run once the chamber's own columns exist.
std::string certificateIndexes(Dialect dialect);

/// The chamber's own columns of a certificate, which its company never writes (after the 86).
struct OwnColumn {
  const char* name;
  bool integer;
};
inline constexpr std::array<OwnColumn, 4> kOwnColumns{{
    {"SUBMITTEDAT", false},  // when the company last sent it
    {"DECIDEDAT", false},    // the last decision of the chamber
    {"OFFICERID", true},     // the officer holding it, or the one who decided last
    {"REASON", false},       // the reason of the last return, rejection or revocation
}};
/// From version 2 to 3: adds one of them.
std::string ownColumnAdd(const OwnColumn& column);
/// Certificates stored before the chamber kept its own side are with the company: submitted, without an
/// issued number, whatever state or number the company wrote into them.
inline const std::string kSubmittedUntouched =
    "UPDATE CERTIFICATE SET STATUS = " + stateValue(contract::CertificateState::Submitted) +
    ", SERIALNUMBER = NULL, SUBMITTEDAT = INSERTDATE";
/// From version 3 to 4: companies made before they could be deactivated are active.
inline constexpr const char* kAddOrganisationActive =
    "ALTER TABLE organisation ADD COLUMN active INTEGER NOT NULL DEFAULT 1";

/// The folded importer text of each certificate that the staff queue searches by substring: an FTS5
/// table with the trigram tokenizer on SQLite (rowid: KARVENID), a table with a pg_trgm index on
/// PostgreSQL.
std::string searchTable(Dialect dialect);
inline constexpr const char* kSearchTableName = "certificate_search";
/// Parameters: the certificate, its folded text.
std::string searchUpsert(Dialect dialect);
std::string searchDelete(Dialect dialect);
inline constexpr const char* kCertificateTable = "CERTIFICATE";
/// Taken first in a migration's transaction, it makes concurrent migrations wait for one another until
/// that transaction ends; empty where the write transaction already does (SQLite's BEGIN IMMEDIATE).
std::string schemaLock(Dialect dialect);
/// The names of a table's columns; parameter: the table's name.
std::string tableColumns(Dialect dialect);
/// Adds a column of the contract, empty in every stored row, to the certificate table.
std::string certificateAddColumn(Dialect dialect, const FieldDef& field);
inline constexpr const char* kSchemaVersionRead = "SELECT version FROM schema_version";
inline constexpr const char* kSchemaVersionInsert = "INSERT INTO schema_version (version) VALUES (?)";
inline constexpr const char* kSchemaVersionSet = "UPDATE schema_version SET version = ?";
/// From version 1 to 2: sessions gain their idle expiry, and those stored before end (their clients log in
/// again).
inline constexpr const char* kAddSessionIdleColumn =
    "ALTER TABLE session ADD COLUMN idle_until_ms DOUBLE PRECISION";
inline constexpr const char* kEndVersion1Sessions = "UPDATE session SET idle_until_ms = 0";
inline constexpr const char* kHealth = "SELECT 1";

inline constexpr const char* kUpsertCountry =
    "INSERT INTO country (id, code, name_ar, name_en) VALUES (?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET "
    "code = excluded.code, name_ar = excluded.name_ar, name_en = excluded.name_en";
inline constexpr const char* kUpsertCurrency =
    "INSERT INTO currency (code, name_ar, name_en) VALUES (?, ?, ?) ON CONFLICT (code) DO UPDATE SET "
    "name_ar = excluded.name_ar, name_en = excluded.name_en";
inline constexpr const char* kUpsertTransport =
    "INSERT INTO transport_method (id, name_ar, name_en) VALUES (?, ?, ?) ON CONFLICT (id) DO UPDATE SET "
    "name_ar = excluded.name_ar, name_en = excluded.name_en";
inline constexpr const char* kUpsertUnit =
    "INSERT INTO measure_unit (id, type_id, name_ar, name_en) VALUES (?, ?, ?, ?) ON CONFLICT (id) DO UPDATE "
    "SET type_id = excluded.type_id, name_ar = excluded.name_ar, name_en = excluded.name_en";
inline constexpr const char* kCountryExists = "SELECT id FROM country WHERE id = ?";

inline constexpr const char* kInsertCompany =
    "INSERT INTO organisation (registration, password_hash, name_ar, name_en, city_id) VALUES (?, ?, ?, ?, "
    "?) "
    "RETURNING id";
inline constexpr const char* kInsertCompanyWithId =
    "INSERT INTO organisation (id, registration, password_hash, name_ar, name_en, city_id) "
    "VALUES (?, ?, ?, ?, ?, ?) RETURNING id";
/// Run after kInsertCompanyWithId: keeps the keys the store hands out later above the one given (empty
/// where the store does so by itself).
std::string companyKeyAfterGivenId(Dialect dialect);
inline constexpr const char* kSetPassword =
    "UPDATE organisation SET password_hash = ? WHERE registration = ?";
inline constexpr const char* kCompanyByRegistration =
    "SELECT id, registration, password_hash, name_ar, name_en, city_id, active FROM organisation WHERE "
    "registration = ?";
inline constexpr const char* kCompanyById =
    "SELECT id, registration, password_hash, name_ar, name_en, city_id, active FROM organisation WHERE id = "
    "?";
inline constexpr const char* kCompanies =
    "SELECT id, registration, password_hash, name_ar, name_en, city_id, active FROM organisation ORDER BY id";
inline constexpr const char* kDeactivateCompany = "UPDATE organisation SET active = 0 WHERE id = ?";
inline constexpr const char* kDeleteSessionsOfCompany = "DELETE FROM session WHERE organisation_id = ?";

/// Stores a session only while the company's password is still the one that was checked.
inline constexpr const char* kInsertSession =
    "INSERT INTO session (token_hash, organisation_id, expires_at, idle_until_ms) SELECT ?, id, ?, ? FROM "
    "organisation WHERE id = ? AND password_hash = ? AND active = 1";
inline constexpr const char* kSessionCompany =
    "SELECT organisation_id, expires_at, idle_until_ms FROM session WHERE token_hash = ? AND expires_at > ? "
    "AND idle_until_ms > ?";
inline constexpr const char* kTouchSession = "UPDATE session SET idle_until_ms = ? WHERE token_hash = ?";
inline constexpr const char* kDeleteSession = "DELETE FROM session WHERE token_hash = ?";
inline constexpr const char* kDeleteCompanySessions =
    "DELETE FROM session WHERE organisation_id IN (SELECT id FROM organisation WHERE registration = ?)";
inline constexpr const char* kDeleteExpiredSessions =
    "DELETE FROM session WHERE expires_at <= ? OR idle_until_ms <= ?";

/// Failed-login counters by key (an address, a registration number, both); times in milliseconds since
/// 1970 (UTC).
inline constexpr const char* kEnsureLoginCounter =
    "INSERT INTO login_failure (counter, failures, last_ms) VALUES (?, 0, 0) ON CONFLICT (counter) DO "
    "NOTHING";
/// Reads a counter and, on PostgreSQL, locks it until the transaction ends.
std::string loginCounterRead(Dialect dialect);
inline constexpr const char* kSetLoginCounter =
    "UPDATE login_failure SET failures = ?, last_ms = ? WHERE counter = ?";
/// Drops failure counts last touched before the first time; counters without failures (known addresses)
/// only before the second.
inline constexpr const char* kForgetLoginCounters =
    "DELETE FROM login_failure WHERE last_ms < ? AND (failures > 0 OR last_ms < ?)";

/// Verification pages asked for per client address in its current window (times in milliseconds since 1970,
/// UTC), counted in one statement, so that instances sharing the store count together. Parameters: the
/// address, now, and the start of the oldest window still current (twice); answers the count with the
/// window's start.
inline constexpr const char* kCountVerifyRequest =
    "INSERT INTO verify_request (address, window_ms, requests) VALUES (?, ?, 1) ON CONFLICT (address) DO "
    "UPDATE SET requests = CASE WHEN verify_request.window_ms > ? THEN verify_request.requests + 1 ELSE 1 "
    "END, "
    "window_ms = CASE WHEN verify_request.window_ms > ? THEN verify_request.window_ms ELSE "
    "excluded.window_ms "
    "END RETURNING requests, window_ms";
inline constexpr const char* kForgetVerifyRequests = "DELETE FROM verify_request WHERE window_ms < ?";

/// Idempotency keys of applies, per company: claimed before the apply, its outcome stored in the same
/// transaction.
inline constexpr const char* kClaimApplyKey =
    "INSERT INTO apply_key (organisation_id, idem_key, request_hash, created_ms) VALUES (?, ?, ?, ?) "
    "ON CONFLICT (organisation_id, idem_key) DO NOTHING";
inline constexpr const char* kApplyKeyOutcome =
    "SELECT request_hash, outcome FROM apply_key WHERE organisation_id = ? AND idem_key = ?";
inline constexpr const char* kSetApplyKeyOutcome =
    "UPDATE apply_key SET outcome = ? WHERE organisation_id = ? AND idem_key = ?";
inline constexpr const char* kForgetApplyKeys = "DELETE FROM apply_key WHERE created_ms < ?";

inline constexpr const char* kInsertItem =
    "INSERT INTO item (organisation_id, category_id, name_ar, name_en) VALUES (?, ?, ?, ?) RETURNING id";
inline constexpr const char* kInsertProducer =
    "INSERT INTO producer (organisation_id, city_id, name_ar, name_en) VALUES (?, ?, ?, ?) RETURNING id";
inline constexpr const char* kInsertImporter =
    "INSERT INTO importer (organisation_id, country_id, full_address, created_at, created_by, name_ar, "
    "name_en) "
    "VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING id";

/// The name of a list's row in a language, a currency by its code (in both); parameter: the row's id.
std::string nameOf(NamedList list, Language language);

/// The rows of a provider. Company lists take the organisation as their one parameter; the certificate
/// takes the start of its verification address ("<public URL>/verify/"), then COMID, then KARVENID; shared
/// lists take none.
std::string providerSelect(const ProviderDef& provider);

/// The state of a company's certificate.
inline constexpr const char* kCertificateState =
    "SELECT STATUS FROM CERTIFICATE WHERE KARVENID = ? AND COMID = ?";
/// Every one of the certificate's 86 columns, in the record's order, of the certificate of a key.
std::string certificateByKey();
/// Inserts a certificate with every column but the key, then the time it was submitted, and returns the
/// key the store assigned.
std::string certificateInsert();
/// Changes the `set` columns of the row found by key, company and every `where` column's original value
/// (null-safe), while the company may still change it; parameters: the new values, the key, the company,
/// the original values.
std::string certificateUpdate(Dialect dialect, const std::vector<std::string>& set,
                              const std::vector<std::string>& where);
std::string certificateDelete(Dialect dialect, const std::vector<std::string>& where);
/// Key, company, dates, invoice and total of every certificate, newest first; with a company filter
/// when `oneCompany`.
std::string certificateOverview(bool oneCompany);

// -- the certification office ---------------------------------------------------------------------------

inline constexpr const char* kInsertStaff =
    "INSERT INTO staff (login, name, password_hash, is_admin, active) VALUES (?, ?, ?, ?, 1) RETURNING id";
inline constexpr const char* kStaffByLogin =
    "SELECT id, login, name, password_hash, is_admin, active FROM staff WHERE login = ?";
inline constexpr const char* kStaffById =
    "SELECT id, login, name, password_hash, is_admin, active FROM staff WHERE id = ?";
inline constexpr const char* kStaffLoginById = "SELECT login FROM staff WHERE id = ?";
inline constexpr const char* kAllStaff =
    "SELECT id, login, name, password_hash, is_admin, active FROM staff ORDER BY id";
inline constexpr const char* kSetStaffPassword = "UPDATE staff SET password_hash = ? WHERE login = ?";
inline constexpr const char* kEndStaffSessions = "DELETE FROM staff_session WHERE staff_id = ?";
inline constexpr const char* kDeactivateStaff = "UPDATE staff SET active = 0 WHERE id = ?";
/// Parameters: the state of the certificates an officer holds, the officer.
inline constexpr const char* kHeldByOfficer =
    "SELECT KARVENID, COMID FROM CERTIFICATE WHERE STATUS = ? AND OFFICERID = ?";
/// Parameters: the state they go back to, the state they are held in, the officer.
inline constexpr const char* kReleaseHeldByOfficer =
    "UPDATE CERTIFICATE SET STATUS = ?, OFFICERID = NULL WHERE STATUS = ? AND OFFICERID = ?";

inline constexpr const char* kCertificateStanding =
    "SELECT STATUS, OFFICERID, COMID FROM CERTIFICATE WHERE KARVENID = ?";
/// Guarded by the state read before, so that a change made meanwhile is refused rather than overwritten.
inline constexpr const char* kMoveCertificate =
    "UPDATE CERTIFICATE SET STATUS = ?, OFFICERID = ?, REASON = ?, DECIDEDAT = ? WHERE KARVENID = ? AND "
    "STATUS = ?";
inline constexpr const char* kMoveCertificateIssued =
    "UPDATE CERTIFICATE SET STATUS = ?, OFFICERID = ?, REASON = ?, DECIDEDAT = ?, SERIALNUMBER = ? "
    "WHERE KARVENID = ? AND STATUS = ?";
inline constexpr const char* kNextIssuedNumber =
    "INSERT INTO issue_counter (year, last_number) VALUES (?, 1) ON CONFLICT (year) DO UPDATE SET "
    "last_number = issue_counter.last_number + 1 RETURNING last_number";
/// The state of an issued certificate and the day of the chamber's last decision on it.
inline constexpr const char* kCertificateDecision =
    "SELECT STATUS, DECIDEDAT FROM CERTIFICATE WHERE KARVENID = ?";

inline constexpr const char* kInsertAudit =
    "INSERT INTO audit (at, role, actor_id, actor_name, client_address, action, certificate, company, "
    "from_state, to_state, reason, changes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
inline constexpr const char* kAuditOfCertificate =
    "SELECT id, at, role, actor_id, actor_name, client_address, action, certificate, company, from_state, "
    "to_state, reason, changes FROM audit WHERE certificate = ? ORDER BY id";
/// Parameters: from, until (UTC), the line after which, how many.
inline constexpr const char* kAuditSlice =
    "SELECT id, at, role, actor_id, actor_name, client_address, action, certificate, company, from_state, "
    "to_state, reason, changes FROM audit WHERE at >= ? AND at < ? AND id > ? ORDER BY id LIMIT ?";
/// From version 5 to 6: a company's accepted change keeps the boxes it altered, before and after.
inline constexpr const char* kAddAuditChanges = "ALTER TABLE audit ADD COLUMN changes TEXT";

inline constexpr const char* kDeleteExpiredStaffSessions =
    "DELETE FROM staff_session WHERE expires_at <= ? OR idle_until_ms <= ?";
/// Stored only while the account's password is still the one that was checked.
inline constexpr const char* kInsertStaffSession =
    "INSERT INTO staff_session (token_hash, staff_id, expires_at, idle_until_ms) SELECT ?, id, ?, ? FROM "
    "staff WHERE id = ? AND password_hash = ? AND active = 1";
inline constexpr const char* kStaffSession =
    "SELECT s.id, s.login, s.name, s.password_hash, s.is_admin, s.active, t.idle_until_ms FROM staff_session "
    "t JOIN staff s ON s.id = t.staff_id WHERE t.token_hash = ? AND t.expires_at > ? AND t.idle_until_ms > ? "
    "AND s.active = 1";
inline constexpr const char* kTouchStaffSession =
    "UPDATE staff_session SET idle_until_ms = ? WHERE token_hash = ?";
inline constexpr const char* kEndStaffSession = "DELETE FROM staff_session WHERE token_hash = ?";

inline constexpr const char* kInsertDocument =
    "INSERT INTO issued_document (certificate, verification_code, key_id, document, signature) "
    "VALUES (?, ?, ?, ?, ?)";
inline constexpr const char* kDocumentByCode =
    "SELECT certificate, verification_code, key_id, document, signature FROM issued_document WHERE verification_code = ?";
inline constexpr const char* kDocumentOfCertificate =
    "SELECT certificate, verification_code, key_id, document, signature FROM issued_document WHERE certificate = ?";
inline constexpr const char* kKeyById = "SELECT public_key FROM signing_key WHERE key_id = ?";
inline constexpr const char* kInsertKey =
    "INSERT INTO signing_key (key_id, public_key, created_at) VALUES (?, ?, ?)";
inline constexpr const char* kKeys = "SELECT key_id, public_key FROM signing_key ORDER BY created_at, key_id";

// -- decisions by e-mail -----------------------------------------------------------------------------

inline constexpr const char* kCompanyAddresses =
    "SELECT address FROM company_email WHERE organisation_id = ? ORDER BY position";
inline constexpr const char* kDeleteCompanyAddresses = "DELETE FROM company_email WHERE organisation_id = ?";
inline constexpr const char* kInsertCompanyAddress =
    "INSERT INTO company_email (organisation_id, position, address) VALUES (?, ?, ?)";
/// What a decision's message tells: company, its names, invoice, state, issued number, reason and
/// verification code of a certificate.
inline constexpr const char* kDecisionFacts =
    "SELECT c.COMID, o.name_ar, o.name_en, c.BILLSERIAL, c.STATUS, c.SERIALNUMBER, c.REASON, "
    "d.verification_code FROM CERTIFICATE c JOIN organisation o ON o.id = c.COMID LEFT JOIN issued_document d "
    "ON d.certificate = c.KARVENID WHERE c.KARVENID = ?";
/// Parameters: company, certificate, recipient, subject, body, Message-ID, when queued, due (ms).
inline constexpr const char* kQueueMessage =
    "INSERT INTO mail_outbox (organisation_id, certificate, recipient, subject, body, message_id, queued_at, "
    "attempts, next_attempt_ms, claimed_until_ms) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, 0)";
/// Parameters: now (ms), twice.
inline constexpr const char* kDueMessage =
    "SELECT id FROM mail_outbox WHERE sent_at IS NULL AND next_attempt_ms <= ? AND claimed_until_ms <= ? "
    "ORDER BY next_attempt_ms, id LIMIT 1";
/// Parameters: claimant, claimed until (ms), the message, now (ms): changes the row only while it is free.
inline constexpr const char* kClaimMessage =
    "UPDATE mail_outbox SET claimed_by = ?, claimed_until_ms = ? WHERE id = ? AND sent_at IS NULL AND "
    "claimed_until_ms <= ?";
inline constexpr const char* kClaimedMessage =
    "SELECT recipient, subject, body, message_id, queued_at, attempts FROM mail_outbox WHERE id = ?";
inline constexpr const char* kMarkMessageSent =
    "UPDATE mail_outbox SET sent_at = ?, attempts = attempts + 1, claimed_by = NULL, claimed_until_ms = 0 "
    "WHERE id = ? AND sent_at IS NULL";
/// Parameters: due again (ms), the failure, the message, the claimant.
inline constexpr const char* kMarkMessageFailed =
    "UPDATE mail_outbox SET attempts = attempts + 1, next_attempt_ms = ?, last_error = ?, claimed_by = NULL, "
    "claimed_until_ms = 0 WHERE id = ? AND claimed_by = ? AND sent_at IS NULL";
inline constexpr const char* kNextMessageDue =
    "SELECT MIN(CASE WHEN claimed_until_ms > next_attempt_ms THEN claimed_until_ms ELSE next_attempt_ms END) "
    "FROM mail_outbox WHERE sent_at IS NULL";
// -- the change feed --------------------------------------------------------------------------------------

/// Takes the feed's next number. The counter's one row stays locked until the transaction ends, so that
/// numbers become visible in their order: a reader that has seen n never finds n-1 later (a sequence would
/// let a later number commit first). No number is lost to a rolled-back transaction.
inline constexpr const char* kNextChangeNumber =
    "INSERT INTO change_counter (id, last_seq) VALUES (1, 1) ON CONFLICT (id) DO UPDATE SET last_seq = "
    "change_counter.last_seq + 1 RETURNING last_seq";
inline constexpr const char* kInsertChange =
    "INSERT INTO certificate_change (seq, certificate, company, action, state, at, invoice_number, "
    "issued_number, reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
/// What a feed line tells of a certificate as it stands: its company, state, invoice and issued number.
inline constexpr const char* kChangedCertificate =
    "SELECT COMID, STATUS, BILLSERIAL, SERIALNUMBER FROM CERTIFICATE WHERE KARVENID = ?";
/// Parameters: the number after which, how many.
inline constexpr const char* kChangesAfter =
    "SELECT seq, certificate, company, action, state, at, invoice_number, issued_number, reason FROM "
    "certificate_change WHERE seq > ? ORDER BY seq LIMIT ?";
/// Parameters: the company, the number after which, how many.
inline constexpr const char* kCompanyChangesAfter =
    "SELECT seq, certificate, company, action, state, at, invoice_number, issued_number, reason FROM "
    "certificate_change WHERE company = ? AND seq > ? ORDER BY seq LIMIT ?";
/// The last number given; no row before the first change.
inline constexpr const char* kLastChangeNumber = "SELECT last_seq FROM change_counter WHERE id = 1";

}  // namespace chamber::sql
