// SPDX-License-Identifier: MIT
#include "chamber/Office.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

#include "chamber/Errors.h"
#include "chamber/Store.h"

namespace chamber {

namespace {

using nlohmann::json;
using platform::data::FieldType;
using platform::data::Row;
using platform::data::Value;

using contract::kLineCount;

// -- statements ------------------------------------------------------------------------------------------

constexpr const char* kInsertStaff =
    "INSERT INTO staff (login, name, password_hash, is_admin, active) VALUES (?, ?, ?, ?, 1) RETURNING id";
// The column order is the one staffOf() and kStaffTypes read by position. The trailing space lets
// callers append their WHERE clause.
constexpr const char* kStaffColumns = "SELECT id, login, name, password_hash, is_admin, active FROM staff ";
constexpr const char* kSetStaffPassword = "UPDATE staff SET password_hash = ? WHERE login = ?";
constexpr const char* kEndStaffSessions = "DELETE FROM staff_session WHERE staff_id = ?";
constexpr const char* kDeactivateStaff = "UPDATE staff SET active = 0 WHERE id = ?";
/// Parameters: the state of the certificates an officer holds, the officer.
constexpr const char* kHeldBy = "SELECT KARVENID, COMID FROM CERTIFICATE WHERE STATUS = ? AND OFFICERID = ?";
/// Parameters: the state they go back to, the state they are held in, the officer.
constexpr const char* kReleaseHeldBy =
    "UPDATE CERTIFICATE SET STATUS = ?, OFFICERID = NULL WHERE STATUS = ? AND OFFICERID = ?";

// What act() needs to judge a move: the present state, who holds the certificate, and the company
// for the audit row.
constexpr const char* kStanding = "SELECT STATUS, OFFICERID, COMID FROM CERTIFICATE WHERE KARVENID = ?";
/// Guarded by the state read before, so that a change made meanwhile is refused rather than overwritten.
constexpr const char* kMove =
    "UPDATE CERTIFICATE SET STATUS = ?, OFFICERID = ?, REASON = ?, DECIDEDAT = ? WHERE KARVENID = ? AND "
    "STATUS = ?";
// The same guarded move as kMove, which also writes the issued number into the certificate in one
// statement.
constexpr const char* kMoveIssued =
    "UPDATE CERTIFICATE SET STATUS = ?, OFFICERID = ?, REASON = ?, DECIDEDAT = ?, SERIALNUMBER = ? "
    "WHERE KARVENID = ? AND STATUS = ?";
// One counter row per year: the first issue of a year inserts 1, the second finds the row and
// returns 2. Raising and reading are a single statement, so two issues cannot read the same value.
// It runs inside act()'s transaction, so a refused issue does not use up a number.
constexpr const char* kNextNumber =
    "INSERT INTO issue_counter (year, last_number) VALUES (?, 1) ON CONFLICT (year) DO UPDATE SET "
    "last_number = issue_counter.last_number + 1 RETURNING last_number";

// The placeholders are filled by position in audit(); a column added here needs its value at the
// same place there.
constexpr const char* kInsertAudit =
    "INSERT INTO audit (at, role, actor_id, actor_name, client_address, action, certificate, company, "
    "from_state, to_state, reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// entries() reads these columns by index and declares their types in the same order, so the three
// lists change together.
constexpr const char* kAuditColumns =
    "SELECT id, at, role, actor_id, actor_name, client_address, action, certificate, company, from_state, "
    "to_state, reason FROM audit ";
constexpr const char* kAllStaff =
    "SELECT id, login, name, password_hash, is_admin, active FROM staff ORDER BY id";
// Either limit ends a session: the fixed expiry or the idle limit in milliseconds, each compared
// with its own form of the present time.
constexpr const char* kDeleteExpiredStaffSessions =
    "DELETE FROM staff_session WHERE expires_at <= ? OR idle_until_ms <= ?";
/// Stored only while the account's password is still the one that was checked.
constexpr const char* kInsertStaffSession =
    "INSERT INTO staff_session (token_hash, staff_id, expires_at, idle_until_ms) SELECT ?, id, ?, ? FROM "
    "staff "
    "WHERE id = ? AND password_hash = ? AND active = 1";
// The account columns come first, in the order staffOf() reads; the idle limit follows as index 6.
// Expired, idle and deactivated cases are filtered here, so the caller sees no row for them.
constexpr const char* kStaffSession =
    "SELECT s.id, s.login, s.name, s.password_hash, s.is_admin, s.active, t.idle_until_ms FROM staff_session "
    "t "
    "JOIN staff s ON s.id = t.staff_id WHERE t.token_hash = ? AND t.expires_at > ? AND t.idle_until_ms > ? "
    "AND "
    "s.active = 1";
constexpr const char* kTouchStaffSession = "UPDATE staff_session SET idle_until_ms = ? WHERE token_hash = ?";
constexpr const char* kEndStaffSession = "DELETE FROM staff_session WHERE token_hash = ?";

constexpr const char* kInsertDocument =
    "INSERT INTO issued_document (certificate, verification_code, key_id, document, signature) "
    "VALUES (?, ?, ?, ?, ?)";
// The column order matches kDocumentTypes and the field order documentOf() fills.
constexpr const char* kDocumentColumns =
    "SELECT certificate, verification_code, key_id, document, signature FROM issued_document ";
constexpr const char* kKeyById = "SELECT public_key FROM signing_key WHERE key_id = ?";
constexpr const char* kInsertKey =
    "INSERT INTO signing_key (key_id, public_key, created_at) VALUES (?, ?, ?)";
constexpr const char* kKeys = "SELECT key_id, public_key FROM signing_key ORDER BY created_at, key_id";

// -- values ----------------------------------------------------------------------------------------------

Value optionalInt(std::optional<std::int32_t> v) {
  if (v) return *v;
  // The empty value, which marks an audit column that does not apply, such as the certificate of a
  // password change.
  return std::monostate{};
}

}  // namespace

// These words are stored in the audit table and read back by roleNamed(), so changing one makes
// older rows read as another role.
std::string_view roleName(Role role) {
  switch (role) {
    case Role::Company:
      return "company";
    case Role::Officer:
      return "officer";
    case Role::Admin:
      return "admin";
  }
  // Reached only by a value outside the enum, as the switch covers the named roles without a
  // default.
  return {};
}

namespace {

// The reverse of roleName(). Besides "company", any unknown or empty text also reads as Company.
Role roleNamed(const std::string& name) {
  if (name == "officer") return Role::Officer;
  if (name == "admin") return Role::Admin;
  return Role::Company;
}

// Reads a row in the order of kStaffColumns. The id is dereferenced without a test, so the row
// must hold an integer there; an empty admin or active flag reads as false.
StaffAccount staffOf(const Row& r) {
  return StaffAccount{*intOf(r[0]),
                      textOf(r[1]),
                      textOf(r[2]),
                      textOf(r[3]),
                      intOf(r[4]).value_or(0) != 0,
                      intOf(r[5]).value_or(0) != 0};
}

// For look-ups by login or id, where one row at most is expected: no row gives nullopt, and rows
// after the first are ignored.
std::optional<StaffAccount> staffOf(const std::vector<Row>& rows) {
  if (rows.empty()) return std::nullopt;
  return staffOf(rows.front());
}

// One type per column of kStaffColumns, in its order; kAllStaff selects the same columns and
// shares this list.
const std::vector<FieldType> kStaffTypes{FieldType::Integer, FieldType::Text,    FieldType::Text,
                                         FieldType::Text,    FieldType::Integer, FieldType::Integer};
const std::vector<FieldType> kDocumentTypes{FieldType::Integer, FieldType::Text, FieldType::Text,
                                            FieldType::Text, FieldType::Text};

// Turns the result of a kDocumentColumns query into a document, or nullopt when nothing matched.
// The certificate number must be present, as it is dereferenced without a test.
std::optional<IssuedDocument> documentOf(const std::vector<Row>& rows) {
  if (rows.empty()) return std::nullopt;
  const Row& r = rows.front();
  return IssuedDocument{*intOf(r[0]), textOf(r[1]), textOf(r[2]), textOf(r[3]), textOf(r[4])};
}

// Only formats: the Z claims UTC, so the caller must pass a UTC time. 5 March 2024, 7:08:09
// becomes "2024-03-05T07:08:09Z".
std::string isoDateTime(const DateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.date.year, t.date.month, t.date.day,
                t.hour, t.minute, t.second);
  return text;
}

// A value that holds no date gives an empty string, so the document keeps the key with "" instead
// of dropping it.
std::string isoDate(const Value& v) {
  const auto* d = std::get_if<platform::data::Date>(&v);
  if (!d) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d->year, d->month, d->day);
  return text;
}

/// An amount as the printed form shows it: two decimals, a point, no grouping.
std::string amountText(const Value& v) {
  const auto* n = std::get_if<double>(&v);
  // An empty amount gives "", which stays distinct from a stored zero, shown as "0.00".
  if (!n) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", *n);
  return text;
}

// Reads the fields as UTC, since sys_days counts days of the system clock without a time zone.
// issue() needs this form to ask the numbering for the year.
std::chrono::system_clock::time_point timePointOf(const DateTime& t) {
  using namespace std::chrono;
  const sys_days day = year{t.date.year} / month{static_cast<unsigned>(t.date.month)} /
                       std::chrono::day{static_cast<unsigned>(t.date.day)};
  return day + hours{t.hour} + minutes{t.minute} + seconds{t.second};
}

// -- the signed document ---------------------------------------------------------------------------------

std::string column(const char* family, int line) {
  return std::string(family) + "_" + std::to_string(line);
}

/// The certificate as it stands at its issue, names resolved, as UTF-8 JSON with its keys in a fixed
/// (sorted) order: the exact bytes that are signed and kept.
std::string documentOf(Database& db, std::int32_t certificate, const std::string& number,
                       const DateTime& issuedAt, const std::string& code, const std::string& keyId) {
  // The code below reads these columns by number, r[0] to r[13], and the types list runs parallel
  // to them. A new column belongs at the end, and the start index of the goods lines has to grow
  // with it.
  std::vector<std::string> columns = {"CERTLANG",
                                      "COMID",
                                      "BILLSERIAL",
                                      "BILLDATE",
                                      "CERTIFICATEDATE",
                                      "IMPORTERAGENTORGANIZATION",
                                      "IMPORTERFULLADDRESS",
                                      "IMPORTERCOUNTRYID",
                                      "IMPORTATIONCENTERCOUNTRYID",
                                      "CURRENCYID",
                                      "TRASPORTATIONMETHODID",
                                      "TRANSPORTATIONDATE",
                                      "OPERATIONTOTALAMOUNT",
                                      "PRODUCERID"};
  std::vector<FieldType> types = {
      FieldType::Integer, FieldType::Integer, FieldType::Text,    FieldType::Date,    FieldType::Date,
      FieldType::Integer, FieldType::Text,    FieldType::Integer, FieldType::Integer, FieldType::Integer,
      FieldType::Integer, FieldType::Date,    FieldType::Number,  FieldType::Integer};
  // The columns each goods line repeats. Their order fixes the offsets at + 0 to at + 8 used when
  // the goods are built.
  const std::array<std::pair<const char*, FieldType>, 9> lineColumns{{
      {"PRODUCTNAME", FieldType::Text},
      {"QUANTITY", FieldType::Number},
      {"QUANTITYUNITID", FieldType::Integer},
      {"NETWEIGHT", FieldType::Number},
      {"WEIGHT", FieldType::Number},
      {"WEIGHTUNITID", FieldType::Integer},
      {"NUMBEROFPACKAGES", FieldType::Integer},
      {"PACKAGEUNITID", FieldType::Integer},
      {"TOTALAMOUNT", FieldType::Number},
  }};
  // Appends the goods columns line by line: PRODUCTNAME_1 lands at index 14, TOTALAMOUNT_1 at 22
  // and PRODUCTNAME_2 at 23. The reading loop relies on this layout.
  for (int line = 1; line <= kLineCount; ++line)
    for (const auto& [family, type] : lineColumns) {
      columns.push_back(column(family, line));
      types.push_back(type);
    }
  std::string select = "SELECT ";
  // Only the fixed names from above enter the SQL text; the certificate's id is bound as a
  // parameter.
  for (std::size_t i = 0; i < columns.size(); ++i) select += (i ? ", " : "") + columns[i];
  const auto rows = db.query(select + " FROM CERTIFICATE WHERE KARVENID = ?", {certificate}, types);
  if (rows.empty()) throw notFound("No certificate " + std::to_string(certificate));
  const Row& r = rows.front();
  // A certificate without a form language counts as Arabic.
  const Language language = contract::formLanguage(intOf(r[0]).value_or(contract::kArabicForm));
  const bool arabic = language == Language::Arabic;
  Store store(db);
  // The name of a list's row in the certificate's language; empty for none.
  const auto name = [&](NamedList list, const Value& id, Language in) -> std::string {
    // An empty id, or one the list has no name for, gives "". A missing name therefore does not
    // stop the issue.
    const auto key = intOf(id);
    return key ? store.nameOf(list, *key, in).value_or("") : std::string();
  };
  const auto names = [&](NamedList list, const Value& id) { return name(list, id, language); };
  json goods = json::array();
  // Index of the first goods column, equal to the number of header columns above.
  std::size_t at = 14;
  // The offset moves on in the loop header, so it also advances when a line is skipped by
  // continue.
  for (int line = 1; line <= kLineCount; ++line, at += lineColumns.size()) {
    const std::string description = textOf(r[at]);
    if (description.empty() && !std::holds_alternative<double>(r[at + 8])) continue;
    goods.push_back({{"line", line},
                     {"description", description},
                     {"quantity", amountText(r[at + 1])},
                     {"quantityUnit", names(NamedList::MeasureUnits, r[at + 2])},
                     {"netWeight", amountText(r[at + 3])},
                     {"grossWeight", amountText(r[at + 4])},
                     {"weightUnit", names(NamedList::MeasureUnits, r[at + 5])},
                     {"packages", intOf(r[at + 6]) ? json(*intOf(r[at + 6])) : json()},
                     {"packageUnit", names(NamedList::MeasureUnits, r[at + 7])},
                     {"amount", amountText(r[at + 8])}});
  }
  // The exporter is named in both languages, all other list names only in the form's own. The json
  // type sorts object keys itself, so the order written here does not affect the signed bytes.
  const json document = {
      {"issuedNumber", number},
      {"issuedAt", isoDateTime(issuedAt)},
      {"verificationCode", code},
      {"keyId", keyId},
      {"language", arabic ? "ar" : "en"},
      {"exporter",
       {{"nameAr", name(NamedList::Companies, r[1], Language::Arabic)},
        {"nameEn", name(NamedList::Companies, r[1], Language::English)}}},
      {"producer", names(NamedList::Producers, r[13])},
      {"importer",
       {{"name", names(NamedList::Importers, r[5])},
        {"address", textOf(r[6])},
        {"country", names(NamedList::Countries, r[7])}}},
      {"destination", names(NamedList::Countries, r[8])},
      {"invoice", {{"number", textOf(r[2])}, {"date", isoDate(r[3])}}},
      {"certificateDate", isoDate(r[4])},
      {"transport", {{"method", names(NamedList::TransportMethods, r[10])}, {"date", isoDate(r[11])}}},
      {"currency", names(NamedList::Currencies, r[9])},
      {"total", amountText(r[12])},
      {"goods", goods},
  };
  // Without indentation, and with invalid UTF-8 replaced by U+FFFD; in its strict mode dump()
  // would throw on a damaged stored text and the issue would fail.
  return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// Puts commas between the thousands of a plain decimal text: "-1234567.50" becomes
// "-1,234,567.50". It works on the characters, so no digit is lost to rounding.
std::string shownNumber(std::string_view number) {
  constexpr std::size_t kGroup = 3;
  const std::size_t start = number.starts_with('-') ? 1 : 0;
  // The end of the whole-number part: the first point, or the end of the text when there is none.
  const std::size_t point = std::min(number.find('.'), number.size());
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Text that is not a plain number comes back unchanged, as do an empty string and one without
  // digits before the point, such as ".5". The min() keeps the second range from starting past the
  // end when there is no point.
  if (point == start || !std::all_of(number.begin() + start, number.begin() + point, digit) ||
      !std::all_of(number.begin() + std::min(point + 1, number.size()), number.end(), digit))
    return std::string(number);
  std::string out(number.substr(0, start));
  for (std::size_t i = start; i < point; ++i) {
    // A comma goes before a digit when the digits left up to the point are a multiple of three.
    // For "1234567" that is at index 1 (six left) and index 4 (three left). The first test keeps
    // "123" from becoming ",123".
    if (i > start && (point - i) % kGroup == 0) out += ',';
    out += number[i];
  }
  return out + std::string(number.substr(point));
}

// The present time moved by the offset, in UTC. gmtime_r fills a local struct, so threads share
// nothing; tm counts years from 1900 and months from 0, hence the additions.
DateTime utcNow(std::chrono::seconds offset) {
  const std::time_t t = std::time(nullptr) + offset.count();
  std::tm tm{};
  gmtime_r(&t, &tm);
  return DateTime{{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The look-up for a used login and the insert share one write transaction, and a taken login
// throws before anything is written. The audit row carries the new login in its reason field.
std::int32_t Office::addStaff(const StaffAccount& account, const AuditContext& by) {
  WriteTransaction tx(db_);
  if (staffByLogin(account.login)) throw conflict("The login '" + account.login + "' is in use");
  // RETURNING hands back the new id as the only column of the only row.
  const auto id = *intOf(db_.query(kInsertStaff,
                                   {account.login, account.name, account.passwordHash, account.admin ? 1 : 0},
                                   {FieldType::Integer})
                             .front()[0]);
  audit(by, account.admin ? "add-admin" : "add-officer", std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, account.login);
  tx.commit();
  return id;
}

std::optional<StaffAccount> Office::staffByLogin(const std::string& login) {
  return staffOf(db_.query(std::string(kStaffColumns) + "WHERE login = ?", {login}, kStaffTypes));
}

std::optional<StaffAccount> Office::staffById(std::int32_t id) {
  return staffOf(db_.query(std::string(kStaffColumns) + "WHERE id = ?", {id}, kStaffTypes));
}

// Changes the password and ends the account's sessions in one transaction, so a session opened
// with the old password does not outlive it. False means the login is unknown, and then nothing is
// changed or audited.
bool Office::setStaffPassword(const std::string& login, const std::string& hash, const AuditContext& by) {
  WriteTransaction tx(db_);
  const auto account = staffByLogin(login);
  if (!account) return false;
  db_.execute(kSetStaffPassword, {hash, login});
  db_.execute(kEndStaffSessions, {account->id});
  audit(by, "set-staff-password", std::nullopt, std::nullopt, std::nullopt, std::nullopt, login);
  tx.commit();
  return true;
}

// Switches the account off, ends its sessions and gives back the certificates it holds, all in one
// transaction. The row itself stays, so its login can still be found by id. False means there is
// no such account.
bool Office::deactivateStaff(std::int32_t id, const AuditContext& by) {
  WriteTransaction tx(db_);
  const auto account = staffById(id);
  if (!account) return false;
  db_.execute(kDeactivateStaff, {id});
  db_.execute(kEndStaffSessions, {id});
  // What it holds goes back as if it released it.
  const auto& release = contract::actionInfo(Action::Release);
  // Both states come from the Release action's definition, so this path follows any change made to
  // that action.
  const std::int32_t heldIn = contract::stored(release.from.front());
  const std::int32_t releasedTo = contract::stored(*release.to);
  // Must be read before the update: that clears OFFICERID, after which the officer's certificates
  // could no longer be found for the audit rows.
  const auto held = db_.query(kHeldBy, {heldIn, id}, {FieldType::Integer, FieldType::Integer});
  db_.execute(kReleaseHeldBy, {releasedTo, heldIn, id});
  audit(by, "deactivate-staff", std::nullopt, std::nullopt, std::nullopt, std::nullopt, account->login);
  // One audit row per certificate, under the Release action's name, so each certificate's own
  // history shows why it went back.
  for (const auto& row : held)
    audit(by, std::string(release.name), intOf(row[0]), intOf(row[1]), heldIn, releasedTo,
          "deactivated: " + account->login);
  tx.commit();
  return true;
}

// Carries out one action on a certificate: reads its standing, lets decide() judge the move,
// writes it under the guard of the state just read, and audits it. All of it shares one
// transaction, so a throw at any step leaves without the commit.
Decision Office::act(std::int32_t certificate, Action action, const std::string& reason,
                     const AuditContext& by, const IssueSetup& setup) {
  WriteTransaction tx(db_);
  const auto rows =
      db_.query(kStanding, {certificate}, {FieldType::Integer, FieldType::Integer, FieldType::Integer});
  if (rows.empty()) throw notFound("No certificate " + std::to_string(certificate));
  // An empty STATUS becomes 0 before it is looked up. The number is kept, as it also serves as the
  // guard of the update and as the audit row's from-state.
  const auto stored = intOf(rows.front()[0]).value_or(0);
  const auto state = certificateState(stored);
  if (!state) throw conflict("Certificate " + std::to_string(certificate) + " has no state");
  const auto holder = intOf(rows.front()[1]);
  const auto company = intOf(rows.front()[2]);
  // OFFICERID names a holder only while the certificate is in review. In other states it is
  // whoever acted last, since every move writes the actor there, so it must not count as a hold.
  const CertificateStanding standing{*state, *state == CertificateState::InReview && holder
                                                 ? std::optional<std::int64_t>(*holder)
                                                 : std::nullopt};
  const auto to = decide(standing, action, by.actor, reason);
  // decide() may answer with no target state, meaning deletion. There is no statement for that
  // here, so it counts as a programming error and not as a refused request.
  if (!to) throw std::logic_error("The chamber's actions never delete a certificate");
  Decision decision{*to, {}, {}};
  const Value officer = static_cast<std::int32_t>(by.actor.id);
  // The certificate keeps a reason only for actions that need one; for the others the column is
  // cleared. The audit row below gets the text as given in either case.
  const Value reasonValue = needsReason(action) ? Value(reason) : Value(std::monostate{});
  std::int64_t moved = 0;
  if (action == Action::Issue) {
    // The number has to exist before the move, because kMoveIssued stores it. issue() fills in the
    // verification code through its last parameter.
    decision.issuedNumber = issue(certificate, setup, by.atUtc, decision.verificationCode);
    moved = db_.execute(kMoveIssued, {static_cast<std::int32_t>(*to), officer, reasonValue, by.atUtc,
                                      decision.issuedNumber, certificate, stored});
  } else {
    moved = db_.execute(
        kMove, {static_cast<std::int32_t>(*to), officer, reasonValue, by.atUtc, certificate, stored});
  }
  // Zero rows means the state is no longer the one read above. Throwing here also leaves the new
  // number and the stored document uncommitted.
  if (moved != 1) throw conflict("Certificate " + std::to_string(certificate) + " was changed meanwhile");
  audit(by, std::string(actionName(action)), certificate, company, stored, static_cast<std::int32_t>(*to),
        reason);
  tx.commit();
  return decision;
}

// Takes the next number, builds the document, signs it and stores it. It opens no transaction of
// its own and must run inside act()'s, so that counter, document and state change stand or fall
// together.
std::string Office::issue(std::int32_t certificate, const IssueSetup& setup, const DateTime& nowUtc,
                          std::string& code) {
  if (!setup.numbering || !setup.key) throw std::logic_error("An issue needs the numbering and the key");
  // The year is the numbering's own reading of the moment of issue; it selects the counter row and
  // goes into the number as well.
  const int year = setup.numbering->yearOf(timePointOf(nowUtc));
  const auto next = intOf(db_.query(kNextNumber, {year}, {FieldType::Integer}).front()[0]).value_or(0);
  const std::string number = setup.numbering->format(year, next);
  // Number, code and key id are all part of the document's text, so they must be settled before it
  // is built.
  code = newVerificationCode();
  const std::string document = documentOf(db_, certificate, number, nowUtc, code, setup.key->id());
  // The signature covers exactly the string stored beside it. Building the JSON a second time for
  // either use could make the two differ.
  db_.execute(kInsertDocument, {certificate, code, setup.key->id(), document, setup.key->sign(document)});
  return number;
}

// Ascending ids give the order in which the entries were written.
std::vector<AuditEntry> Office::history(std::int32_t certificate) {
  return entries("WHERE certificate = ? ORDER BY id", {certificate});
}

// The range includes its start and excludes its end, so adjoining ranges share no entry. To page,
// pass the last id received as afterId: after a page ending in id 140, the next one starts above
// 140.
std::vector<AuditEntry> Office::auditSlice(const DateTime& fromUtc, const DateTime& untilUtc,
                                           std::int32_t afterId, std::int32_t size) {
  return entries("WHERE at >= ? AND at < ? AND id > ? ORDER BY id LIMIT ?",
                 {fromUtc, untilUtc, afterId, size});
}

// The where text is joined to the SQL as it stands, so it must be fixed text from this class;
// values belong in params. It also carries the ORDER BY and LIMIT.
std::vector<AuditEntry> Office::entries(const std::string& where, const std::vector<Value>& params) {
  using T = FieldType;
  const auto rows = db_.query(kAuditColumns + where, params,
                              {T::Integer, T::DateTime, T::Text, T::Integer, T::Text, T::Text, T::Text,
                               T::Integer, T::Integer, T::Integer, T::Integer, T::Text});
  std::vector<AuditEntry> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    AuditEntry e;
    e.id = intOf(r[0]).value_or(0);
    // A row without a time keeps the entry's default one, so a single incomplete row does not
    // break the whole list.
    if (const auto* at = std::get_if<DateTime>(&r[1])) e.atUtc = *at;
    e.role = roleNamed(textOf(r[2]));
    e.actorId = intOf(r[3]).value_or(0);
    e.actorName = textOf(r[4]);
    e.clientAddress = textOf(r[5]);
    e.action = textOf(r[6]);
    // These four stay optional, because entries about staff accounts have no certificate, company
    // or states.
    e.certificate = intOf(r[7]);
    e.company = intOf(r[8]);
    e.fromState = intOf(r[9]);
    e.toState = intOf(r[10]);
    e.reason = textOf(r[11]);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<StaffAccount> Office::staff() {
  std::vector<StaffAccount> out;
  for (const auto& row : db_.query(kAllStaff, {}, kStaffTypes)) out.push_back(staffOf(row));
  return out;
}

// Clears out ended sessions, then stores the new one. The insert selects from staff by id, checked
// password hash and active flag, so a password change or deactivation since the check leaves no
// row to insert. The result is then false, and the clean-up is not committed either.
bool Office::createStaffSession(const std::string& tokenHash, const StaffAccount& account,
                                const DateTime& expiresUtc, double idleUntilMs, const DateTime& nowUtc,
                                double nowMs) {
  WriteTransaction tx(db_);
  db_.execute(kDeleteExpiredStaffSessions, {nowUtc, nowMs});
  if (db_.execute(kInsertStaffSession,
                  {tokenHash, expiresUtc, idleUntilMs, account.id, account.passwordHash}) != 1)
    return false;
  tx.commit();
  return true;
}

// Finds the account behind a live session, together with its idle limit. An unknown, expired, idle
// or deactivated one all give nullopt, with no hint which it was.
std::optional<std::pair<StaffAccount, double>> Office::staffSession(const std::string& tokenHash,
                                                                    const DateTime& nowUtc, double nowMs) {
  // A copy of the shared list, extended by the type of the seventh column, the idle limit.
  auto types = kStaffTypes;
  types.push_back(FieldType::Number);
  const auto rows = db_.query(kStaffSession, {tokenHash, nowUtc, nowMs}, types);
  if (rows.empty()) return std::nullopt;
  const auto* idle = std::get_if<double>(&rows.front()[6]);
  return std::make_pair(staffOf(rows.front()), idle ? *idle : 0.0);
}

// Moves only the idle limit; the fixed expiry stays, so steady use cannot prolong a session beyond
// it. An unknown token changes nothing.
void Office::touchStaffSession(const std::string& tokenHash, double idleUntilMs) {
  db_.execute(kTouchStaffSession, {idleUntilMs, tokenHash});
}

// Ends this one session and leaves the account's others running; ending one that is already gone
// changes nothing.
void Office::endStaffSession(const std::string& tokenHash) {
  db_.execute(kEndStaffSession, {tokenHash});
}

// Looks a document up by the code printed into it, and returns text and signature as they were
// stored at the issue.
std::optional<IssuedDocument> Office::issuedDocument(const std::string& verificationCode) {
  return documentOf(db_.query(std::string(kDocumentColumns) + "WHERE verification_code = ?",
                              {verificationCode}, kDocumentTypes));
}

std::optional<IssuedDocument> Office::issuedDocumentOf(std::int32_t certificate) {
  return documentOf(
      db_.query(std::string(kDocumentColumns) + "WHERE certificate = ?", {certificate}, kDocumentTypes));
}

// May be repeated with the same key, for instance at each start: a known id with the same public
// key changes nothing. A different key under a known id throws, because stored documents name
// their key only by id and would then be matched with the wrong one.
void Office::registerKey(const SigningKey& key, const DateTime& nowUtc) {
  WriteTransaction tx(db_);
  const auto known = db_.query(kKeyById, {key.id()}, {FieldType::Text});
  if (!known.empty()) {
    if (textOf(known.front()[0]) != key.publicKey())
      throw std::runtime_error("The store knows another public key under the id " + key.id());
    return;
  }
  db_.execute(kInsertKey, {key.id(), key.publicKey(), nowUtc});
  tx.commit();
}

// Returns pairs of key id and public key, oldest first; the id settles the order of keys created
// at the same time.
std::vector<std::pair<std::string, std::string>> Office::publicKeys() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : db_.query(kKeys, {}, {FieldType::Text, FieldType::Text}))
    out.emplace_back(textOf(r[0]), textOf(r[1]));
  return out;
}

// Adds one audit row through the caller's connection and opens no transaction. Its callers in this
// class run it before their commit, so a change and its record are kept or dropped together.
void Office::audit(const AuditContext& by, const std::string& action, std::optional<std::int32_t> certificate,
                   std::optional<std::int32_t> company, std::optional<std::int32_t> fromState,
                   std::optional<std::int32_t> toState, const std::string& reason) {
  std::string actorName;
  // The name is stored as text at the time of the action, so a later renaming does not alter the
  // record. A company is named by its English name, and by "" when it has none.
  if (by.actor.role == Role::Company) {
    actorName = Store(db_)
                    .nameOf(NamedList::Companies, static_cast<std::int32_t>(by.actor.id), Language::English)
                    .value_or("");
  } else if (const auto account = staffById(static_cast<std::int32_t>(by.actor.id))) {
    actorName = account->login;
  } else {
    actorName = "origin-server";  // an admin command run on the server itself
  }
  db_.execute(kInsertAudit,
              {by.atUtc, std::string(roleName(by.actor.role)), static_cast<std::int32_t>(by.actor.id),
               actorName, by.clientAddress, action, optionalInt(certificate), optionalInt(company),
               optionalInt(fromState), optionalInt(toState), reason});
}

}  // namespace chamber
