// SPDX-License-Identifier: MIT
#include "chamber/office/Office.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>

#include "chamber/store/Errors.h"
#include "chamber/store/Sql.h"
#include "chamber/store/Store.h"
#include "chamber/store/ChangeFeed.h"

namespace chamber {

namespace {

using nlohmann::json;
using platform::data::FieldType;
using platform::data::Row;
using platform::data::Value;

using contract::kLineCount;

// -- staff accounts ------------------------------------------------------------------------------------

StaffAccount staffOf(const Row& r) {
  // Columns are read by position, so a staff statement has to select id, login, name, password
  // hash, admin and active in this order. The id is dereferenced unchecked and must be present,
  // while a flag without a value reads as false.
  return StaffAccount{*intOf(r[0]),
                      textOf(r[1]),
                      textOf(r[2]),
                      textOf(r[3]),
                      intOf(r[4]).value_or(0) != 0,
                      intOf(r[5]).value_or(0) != 0};
}

// Serves the lookups by login and by id: no row becomes nullopt, and only the first row is looked
// at.
std::optional<StaffAccount> staffOf(const std::vector<Row>& rows) {
  if (rows.empty()) return std::nullopt;
  return staffOf(rows.front());
}

// One type per column, in the order staffOf() reads them. The list, the statements it is passed
// with and staffOf() have to change together; staffSession() appends a seventh type to a copy.
const std::vector<FieldType> kStaffTypes{FieldType::Integer, FieldType::Text,    FieldType::Text,
                                         FieldType::Text,    FieldType::Integer, FieldType::Integer};
const std::vector<FieldType> kDocumentTypes{FieldType::Integer, FieldType::Text, FieldType::Text,
                                            FieldType::Text, FieldType::Text};

// Decodes a stored document; the overload further down builds a new one. The text is passed on as
// it was kept, since the signature covers its exact bytes.
std::optional<IssuedDocument> documentOf(const std::vector<Row>& rows) {
  if (rows.empty()) return std::nullopt;
  const Row& r = rows.front();
  return IssuedDocument{*intOf(r[0]), textOf(r[1]), textOf(r[2]), textOf(r[3]), textOf(r[4])};
}

// The Z is written literally and nothing is converted, so the time passed in must already be UTC.
// 5 March 2024, 7:08:09 becomes "2024-03-05T07:08:09Z".
std::string isoDateTime(const DateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.date.year, t.date.month, t.date.day,
                t.hour, t.minute, t.second);
  return text;
}

// A value that holds no date gives an empty text, so the signed document keeps the key with ""
// instead of dropping it.
std::string isoDate(const Value& v) {
  const auto* d = std::get_if<platform::data::Date>(&v);
  if (!d) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d->year, d->month, d->day);
  return text;
}

/// An amount as the printed form shows it: two decimals, a point, no grouping.
std::string amountText(const Value& v) {
  // Only a double is formatted: 1200.5 becomes "1200.50", and an absent amount becomes "" rather
  // than "0.00".
  const auto* n = std::get_if<double>(&v);
  if (!n) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", *n);
  return text;
}

// Reads the fields as UTC, because sys_days counts days from the epoch without a time zone.
// issue() needs the instant to ask the numbering which year it belongs to.
std::chrono::system_clock::time_point timePointOf(const DateTime& t) {
  using namespace std::chrono;
  const sys_days day = year{t.date.year} / month{static_cast<unsigned>(t.date.month)} /
                       std::chrono::day{static_cast<unsigned>(t.date.day)};
  return day + hours{t.hour} + minutes{t.minute} + seconds{t.second};
}

// -- the signed document ---------------------------------------------------------------------------------

/// The certificate as it stands at its issue, names resolved in both languages, as UTF-8 JSON with its
/// keys in a fixed (sorted) order: the exact bytes that are signed and kept. Version 2; a version-1
/// document (no "version") holds each name in the certificate's language alone, as a text.
std::string documentOf(Database& db, std::int32_t certificate, const std::string& number,
                       const DateTime& issuedAt, const std::string& code, const std::string& keyId) {
  Store store(db);
  // Within an issue this reads the certificate before act() has moved it, so the row does not
  // carry the new number and time yet; they come in as parameters instead.
  const auto row = store.certificateRow(certificate);
  if (!row) throw notFound("No certificate " + std::to_string(certificate));
  // Returns a reference into `row`, which therefore has to outlive every use of this lambda and of
  // `line` below.
  const auto r = [&](std::string_view column) -> const Value& {
    return (*row)[certificateColumnIndex(column)];
  };
  const auto line = [&](const char* family, int n) -> const Value& {
    return r(contract::lineColumn(family, n));
  };
  // A certificate without a language counts as an Arabic form. The language is only recorded in
  // the document; the names are resolved in both languages regardless.
  const Language language = contract::formLanguage(intOf(r("CERTLANG")).value_or(contract::kArabicForm));
  // The name of a list's row in each language ({"ar","en"}, empty texts for none).
  const auto names = [&](NamedList list, const Value& id) {
    // A missing id and an id without a name both end as "", so the object has its "ar" and "en"
    // keys in either case.
    const auto key = intOf(id);
    const auto in = [&](Language l) {
      return key ? store.nameOf(list, *key, l).value_or("") : std::string();
    };
    return json{{"ar", in(Language::Arabic)}, {"en", in(Language::English)}};
  };
  json goods = json::array();
  for (int n = 1; n <= kLineCount; ++n) {
    const std::string description = textOf(line("PRODUCTNAME", n));
    if (description.empty() && !std::holds_alternative<double>(line("TOTALAMOUNT", n))) continue;
    // An absent package count is written as JSON null, unlike the amounts, whose absence is an
    // empty text.
    const auto packages = intOf(line("NUMBEROFPACKAGES", n));
    goods.push_back({{"line", n},
                     {"description", description},
                     {"quantity", amountText(line("QUANTITY", n))},
                     {"quantityUnit", names(NamedList::MeasureUnits, line("QUANTITYUNITID", n))},
                     {"netWeight", amountText(line("NETWEIGHT", n))},
                     {"grossWeight", amountText(line("WEIGHT", n))},
                     {"weightUnit", names(NamedList::MeasureUnits, line("WEIGHTUNITID", n))},
                     {"packages", packages ? json(*packages) : json()},
                     {"packageUnit", names(NamedList::MeasureUnits, line("PACKAGEUNITID", n))},
                     {"amount", amountText(line("TOTALAMOUNT", n))}});
  }
  const json exporter = names(NamedList::Companies, r("COMID"));
  // Amounts and dates go in as text, so the signed bytes do not depend on how the JSON library
  // prints floating-point numbers. The order of the entries here does not matter, as the library's
  // default object type sorts its keys.
  const json document = {
      {"version", kDocumentVersion},
      {"issuedNumber", number},
      {"issuedAt", isoDateTime(issuedAt)},
      {"verificationCode", code},
      {"keyId", keyId},
      {"language", language == Language::Arabic ? "ar" : "en"},
      {"exporter", {{"nameAr", exporter["ar"]}, {"nameEn", exporter["en"]}}},
      {"producer", names(NamedList::Producers, r("PRDID"))},
      {"importer",
       {{"name", names(NamedList::Importers, r("IMPORTERAGENTORGANIZATION"))},
        {"address", textOf(r("IMPORTERFULLADDRESS"))},
        {"country", names(NamedList::Countries, r("IMPORTERCOUNTRYID"))}}},
      {"destination", names(NamedList::Countries, r("IMPORTATIONCENTERCOUNTRYID"))},
      {"invoice", {{"number", textOf(r("BILLSERIAL"))}, {"date", isoDate(r("BILLDATE"))}}},
      {"certificateDate", isoDate(r("CERTIFICATEDATE"))},
      {"transport",
       {{"method", names(NamedList::TransportMethods, r("TRASPORTATIONMETHODID"))},
        {"date", isoDate(r("TRANSPORTATIONDATE"))}}},
      {"currency", names(NamedList::Currencies, r("CURRENCYID"))["en"]},
      {"total", amountText(r("OPERATIONTOTALAMOUNT"))},
      {"goods", goods},
  };
  return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// Works on the text alone and never converts it to a number, so no digit is rounded or lost.
// `start` skips a minus sign, and `point` is the end of the text when there are no decimals.
std::string shownNumber(std::string_view number) {
  constexpr std::size_t kGroup = 3;
  const std::size_t start = number.starts_with('-') ? 1 : 0;
  const std::size_t point = std::min(number.find('.'), number.size());
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Anything but digits with at most one point is returned unchanged. `point == start` catches
  // texts without a whole part, such as "", "-" and ".5"; a second point fails the digit check on
  // the decimals.
  if (point == start || !std::all_of(number.begin() + start, number.begin() + point, digit) ||
      !std::all_of(number.begin() + std::min(point + 1, number.size()), number.end(), digit))
    return std::string(number);
  std::string out(number.substr(0, start));
  for (std::size_t i = start; i < point; ++i) {
    // A comma goes before a digit when a multiple of three digits remains up to the point. For
    // "12500.50" the point is at 5, so the comma falls at i = 2 and gives "12,500.50". `i > start`
    // keeps "123" from becoming ",123".
    if (i > start && (point - i) % kGroup == 0) out += ',';
    out += number[i];
  }
  return out + std::string(number.substr(point));
}

std::int32_t Office::addStaff(const StaffAccount& account, const AuditContext& by) {
  WriteTransaction tx(db_);
  // Looked up inside the write transaction, before the insert, so that a login in use is reported
  // as a Conflict.
  if (staffByLogin(account.login)) throw conflict("The login '" + account.login + "' is in use");
  // The insert answers the new id as a row. Only login, name, hash and the admin flag are taken
  // from `account`; its id and active fields are ignored.
  const auto id = *intOf(db_.query(sql::kInsertStaff,
                                   {account.login, account.name, account.passwordHash, account.admin ? 1 : 0},
                                   {FieldType::Integer})
                             .front()[0]);
  // Lines about staff accounts name no certificate, company or states; the login concerned goes
  // into the reason field.
  audit(by, account.admin ? "add-admin" : "add-officer", std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, account.login);
  tx.commit();
  return id;
}

std::optional<StaffAccount> Office::staffByLogin(const std::string& login) {
  return staffOf(db_.query(sql::kStaffByLogin, {login}, kStaffTypes));
}

std::optional<StaffAccount> Office::staffById(std::int32_t id) {
  return staffOf(db_.query(sql::kStaffById, {id}, kStaffTypes));
}

bool Office::setStaffPassword(const std::string& login, const std::string& hash, const AuditContext& by) {
  WriteTransaction tx(db_);
  const auto account = staffByLogin(login);
  if (!account) return false;
  db_.execute(sql::kSetStaffPassword, {hash, login});
  // Ended in the same transaction as the password change, so that no session opened with the old
  // password outlives it. createStaffSession() covers the other side by passing along the hash
  // that was checked at login.
  db_.execute(sql::kEndStaffSessions, {account->id});
  audit(by, "set-staff-password", std::nullopt, std::nullopt, std::nullopt, std::nullopt, login);
  tx.commit();
  return true;
}

bool Office::deactivateStaff(std::int32_t id, const AuditContext& by) {
  WriteTransaction tx(db_);
  const auto account = staffById(id);
  if (!account) return false;
  db_.execute(sql::kDeactivateStaff, {id});
  db_.execute(sql::kEndStaffSessions, {id});
  // What it holds goes back as if it released it.
  const auto& release = contract::actionInfo(Action::Release);
  // The states come from the lifecycle table's release action, so this follows a change made
  // there. It relies on that action having a target and on its first source state being the one in
  // which an officer holds a certificate.
  const std::int32_t heldIn = contract::stored(release.from.front());
  const std::int32_t releasedTo = contract::stored(*release.to);
  // Read before the update below: afterwards these certificates no longer stand in `heldIn` under
  // this officer, and the audit lines and feed changes could not be built.
  const auto held = db_.query(sql::kHeldByOfficer, {heldIn, id}, {FieldType::Integer, FieldType::Integer});
  db_.execute(sql::kReleaseHeldByOfficer, {releasedTo, heldIn, id});
  audit(by, "deactivate-staff", std::nullopt, std::nullopt, std::nullopt, std::nullopt, account->login);
  PendingChanges changes;
  for (const auto& row : held) {
    // Each certificate gets its own release line beside the account's line, so its history shows
    // why it went back to the queue.
    audit(by, std::string(release.name), intOf(row[0]), intOf(row[1]), heldIn, releasedTo,
          "deactivated: " + account->login);
    changes.note(db_, *intOf(row[0]), release.name, {}, by.atUtc);
  }
  // The loop only collects the changes; they are written together as the last step before the
  // commit.
  changes.write(db_);
  tx.commit();
  return true;
}

// Reads the standing, lets decide() judge the action, moves the certificate, then adds the audit
// line, messages and feed change. It is all one transaction, and an exception at any step leaves
// before the commit.
Decision Office::act(std::int32_t certificate, Action action, const std::string& reason,
                     const AuditContext& by, const IssueSetup& setup) {
  WriteTransaction tx(db_);
  const auto rows = db_.query(sql::kCertificateStanding, {certificate},
                              {FieldType::Integer, FieldType::Integer, FieldType::Integer});
  if (rows.empty()) throw notFound("No certificate " + std::to_string(certificate));
  // The raw state is kept because the move statements below receive it as the state the
  // certificate is expected to be in still.
  const auto stored = intOf(rows.front()[0]).value_or(0);
  const auto state = certificateState(stored);
  if (!state) throw conflict("Certificate " + std::to_string(certificate) + " has no state");
  const auto holder = intOf(rows.front()[1]);
  const auto company = intOf(rows.front()[2]);
  // The holder counts only while the certificate is in review; an officer recorded on it in any
  // other state is not passed to decide().
  const CertificateStanding standing{*state, *state == CertificateState::InReview && holder
                                                 ? std::optional<std::int64_t>(*holder)
                                                 : std::nullopt};
  // A forbidden action leaves here as an exception. An empty result would mean deletion, which is
  // not among the chamber's actions, so it is treated as a programming error.
  const auto to = decide(standing, action, by.actor, reason);
  if (!to) throw std::logic_error("The chamber's actions never delete a certificate");
  Decision decision{*to, {}, {}};
  const Value officer = static_cast<std::int32_t>(by.actor.id);
  // The certificate stores a reason only for actions that need one and null otherwise, while the
  // audit line below receives the text as given.
  const Value reasonValue = needsReason(action) ? Value(reason) : Value(std::monostate{});
  std::int64_t moved = 0;
  if (action == Action::Issue) {
    // Comes before the move, because the move stores the number that issue() draws. The
    // verification code comes back through the last argument.
    decision.issuedNumber = issue(certificate, setup, by.atUtc, decision.verificationCode);
    moved = db_.execute(sql::kMoveCertificateIssued, {static_cast<std::int32_t>(*to), officer, reasonValue,
                                                      by.atUtc, decision.issuedNumber, certificate, stored});
  } else {
    moved = db_.execute(sql::kMoveCertificate, {static_cast<std::int32_t>(*to), officer, reasonValue,
                                                by.atUtc, certificate, stored});
  }
  // A count other than one means the certificate no longer matched the state read above. Throwing
  // here skips the commit, so an issue's document is not kept either.
  if (moved != 1) throw conflict("Certificate " + std::to_string(certificate) + " was changed meanwhile");
  audit(by, std::string(actionName(action)), certificate, company, stored, static_cast<std::int32_t>(*to),
        reason);
  const bool told = mail::toldByMail(action);
  if (told) mail::queueDecision(db_, certificate, setup.outbox ? *setup.outbox : mail::OutboxSetup{}, by.atUtc);
  // The feed's number last: its counter stays locked until the commit.
  PendingChanges change;
  change.note(db_, certificate, actionName(action), needsReason(action) ? reason : std::string(), by.atUtc);
  change.write(db_);
  tx.commit();
  // Called only after the commit, so that whoever is woken finds the queued messages in the store.
  if (told && setup.outbox && setup.outbox->queued) setup.outbox->queued();
  return decision;
}

// Opens no transaction of its own: it runs inside act()'s, so the number and the signed document
// are kept together with the certificate's move or not at all.
std::string Office::issue(std::int32_t certificate, const IssueSetup& setup, const DateTime& nowUtc,
                          std::string& code) {
  if (!setup.numbering || !setup.key) throw std::logic_error("An issue needs the numbering and the key");
  // The numbering decides which year the instant belongs to; the year field of `nowUtc` is not
  // used directly.
  const int year = setup.numbering->yearOf(timePointOf(nowUtc));
  const auto next =
      intOf(db_.query(sql::kNextIssuedNumber, {year}, {FieldType::Integer}).front()[0]).value_or(0);
  const std::string number = setup.numbering->format(year, next);
  // Drawn before the document is built, since the code is part of the signed text.
  code = newVerificationCode();
  const std::string document = documentOf(db_, certificate, number, nowUtc, code, setup.key->id());
  // The very string that was signed is stored. Building the JSON again later could give other
  // bytes, for example after a name in a list has changed, and the signature would no longer
  // match.
  db_.execute(sql::kInsertDocument,
              {certificate, code, setup.key->id(), document, setup.key->sign(document)});
  return number;
}

std::vector<AuditEntry> Office::history(std::int32_t certificate) {
  return entries(sql::kAuditOfCertificate, {certificate});
}

std::vector<AuditEntry> Office::auditSlice(const DateTime& fromUtc, const DateTime& untilUtc,
                                           std::int32_t afterId, std::int32_t size) {
  return entries(sql::kAuditSlice, {fromUtc, untilUtc, afterId, size});
}

// Shared by history() and auditSlice(), so both statements must select the same thirteen columns
// in the order of the types below.
std::vector<AuditEntry> Office::entries(const char* statement, const std::vector<Value>& params) {
  using T = FieldType;
  const auto rows = db_.query(statement, params,
                              {T::Integer, T::DateTime, T::Text, T::Integer, T::Text, T::Text, T::Text,
                               T::Integer, T::Integer, T::Integer, T::Integer, T::Text, T::Text});
  std::vector<AuditEntry> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    AuditEntry e;
    e.id = intOf(r[0]).value_or(0);
    // Without a date in the column the entry keeps its default time.
    if (const auto* at = std::get_if<DateTime>(&r[1])) e.atUtc = *at;
    e.role = roleNamed(textOf(r[2]));
    e.actorId = intOf(r[3]).value_or(0);
    e.actorName = textOf(r[4]);
    e.clientAddress = textOf(r[5]);
    e.action = textOf(r[6]);
    // These four stay optional: lines about staff accounts are written without a certificate, a
    // company or states.
    e.certificate = intOf(r[7]);
    e.company = intOf(r[8]);
    e.fromState = intOf(r[9]);
    e.toState = intOf(r[10]);
    e.reason = textOf(r[11]);
    e.changes = textOf(r[12]);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<StaffAccount> Office::staff() {
  std::vector<StaffAccount> out;
  for (const auto& row : db_.query(sql::kAllStaff, {}, kStaffTypes)) out.push_back(staffOf(row));
  return out;
}

bool Office::createStaffSession(const std::string& tokenHash, const StaffAccount& account,
                                const DateTime& expiresUtc, double idleUntilMs, const DateTime& nowUtc,
                                double nowMs) {
  WriteTransaction tx(db_);
  db_.execute(sql::kDeleteExpiredStaffSessions, {nowUtc, nowMs});
  // The account's id and the hash checked at login go into the statement. Any count but one means
  // the account no longer matches, and the early return skips the commit, so the removal of
  // expired sessions above is not kept either.
  if (db_.execute(sql::kInsertStaffSession,
                  {tokenHash, expiresUtc, idleUntilMs, account.id, account.passwordHash}) != 1)
    return false;
  tx.commit();
  return true;
}

std::optional<std::pair<StaffAccount, double>> Office::staffSession(const std::string& tokenHash,
                                                                    const DateTime& nowUtc, double nowMs) {
  // The session statement answers the six staff columns first, so staffOf() can read its row
  // unchanged, and then the idle limit as a seventh.
  auto types = kStaffTypes;
  types.push_back(FieldType::Number);
  // Two limits apply: `nowUtc` is for the fixed expiry, `nowMs` for the idle limit, which
  // touchStaffSession() moves.
  const auto rows = db_.query(sql::kStaffSession, {tokenHash, nowUtc, nowMs}, types);
  if (rows.empty()) return std::nullopt;
  const auto* idle = std::get_if<double>(&rows.front()[6]);
  return std::make_pair(staffOf(rows.front()), idle ? *idle : 0.0);
}

void Office::touchStaffSession(const std::string& tokenHash, double idleUntilMs) {
  // A single statement without an audit line. The row count is ignored, so a token hash that
  // matches no session goes unreported.
  db_.execute(sql::kTouchStaffSession, {idleUntilMs, tokenHash});
}

void Office::endStaffSession(const std::string& tokenHash) {
  db_.execute(sql::kEndStaffSession, {tokenHash});
}

std::optional<IssuedDocument> Office::issuedDocument(const std::string& verificationCode) {
  return documentOf(db_.query(sql::kDocumentByCode, {verificationCode}, kDocumentTypes));
}

std::optional<IssuedDocument> Office::issuedDocumentOf(std::int32_t certificate) {
  return documentOf(db_.query(sql::kDocumentOfCertificate, {certificate}, kDocumentTypes));
}

void Office::registerKey(const SigningKey& key, const DateTime& nowUtc) {
  WriteTransaction tx(db_);
  const auto known = db_.query(sql::kKeyById, {key.id()}, {FieldType::Text});
  if (!known.empty()) {
    // Documents name their key by id alone, so another key under a known id would leave earlier
    // signatures without the key that verifies them. The same key again is no error and writes
    // nothing.
    if (textOf(known.front()[0]) != key.publicKey())
      throw std::runtime_error("The store knows another public key under the id " + key.id());
    return;
  }
  db_.execute(sql::kInsertKey, {key.id(), key.publicKey(), nowUtc});
  tx.commit();
}

std::vector<std::pair<std::string, std::string>> Office::publicKeys() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : db_.query(sql::kKeys, {}, {FieldType::Text, FieldType::Text}))
    out.emplace_back(textOf(r[0]), textOf(r[1]));
  return out;
}

void Office::audit(const AuditContext& by, const std::string& action, std::optional<std::int32_t> certificate,
                   std::optional<std::int32_t> company, std::optional<std::int32_t> fromState,
                   std::optional<std::int32_t> toState, const std::string& reason,
                   const std::string& changes) {
  writeAudit(db_, by, action, certificate, company, fromState, toState, reason, changes);
}

}  // namespace chamber
