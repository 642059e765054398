// SPDX-License-Identifier: MIT
#include "chamber/store/Store.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "chamber/store/Audit.h"
#include "chamber/store/Documents.h"
#include "chamber/store/Errors.h"
#include "chamber/store/Lifecycle.h"
#include "chamber/store/Schema.h"
#include "chamber/store/Search.h"
#include "chamber/store/Sql.h"
#include "platform/remote/Wire.h"

namespace chamber {

namespace {

using platform::data::ChangeKind;
using platform::data::FieldType;
using platform::data::isNull;
using platform::data::Row;

// Turns an absent value into std::monostate, the empty alternative of Value, so that a missing
// city or category is bound as no value instead of as 0.
Value optionalInt(std::optional<std::int32_t> v) {
  if (v) return *v;
  return std::monostate{};
}

// Reads the columns by position, in the order that kCompanyColumns gives their types. The id and
// the registration are dereferenced unchecked, so a company query must select integers for both. A
// seventh column without an integer counts as active.
Company companyOf(const Row& r) {
  return Company{*intOf(r[0]),
                 *intOf(r[1]),
                 textOf(r[2]),
                 textOf(r[3]),
                 textOf(r[4]),
                 intOf(r[5]),
                 intOf(r[6]).value_or(1) != 0};
}

// For lookups that expect at most one company: no row becomes nullopt, and only the first row is
// read.
std::optional<Company> companyOf(const std::vector<Row>& rows) {
  if (rows.empty()) return std::nullopt;
  return companyOf(rows.front());
}

// One entry per selected column, shared by the queries by registration, by id and for the whole
// list. A column added to one of them must be added to all three, here and in companyOf.
const std::vector<FieldType> kCompanyColumns{FieldType::Integer, FieldType::Integer, FieldType::Text,
                                             FieldType::Text,    FieldType::Text,    FieldType::Integer,
                                             FieldType::Integer};

std::vector<FieldType> typesOf(const std::vector<FieldDef>& fields) {
  std::vector<FieldType> out;
  out.reserve(fields.size());
  for (const auto& f : fields) out.push_back(f.type);
  return out;
}

/// Position of each non-key column in the insert statement.
const std::unordered_map<std::string, std::size_t>& insertPositions() {
  // Built on the first call and kept for the life of the program; C++ initialises a local static
  // once even when threads race to it.
  static const auto positions = [] {
    std::unordered_map<std::string, std::size_t> out;
    std::size_t i = 0;
    // The counter moves only for columns that are kept, so the key leaves no gap: for fields key,
    // A, B the positions are A = 0 and B = 1, wherever the key stands in the list.
    for (const auto& f : certificateFields())
      if (f.name != kKeyColumn) out.emplace(f.name, i++);
    return out;
  }();
  return positions;
}

// Compares an optional with a plain integer, so a value that yields no integer differs from every
// company id and is refused too.
void checkCompany(const Value& value, std::int32_t companyId) {
  if (intOf(value) != companyId)
    throw notAllowed("A certificate of another organisation cannot be changed (COMID)");
}

/// A company never writes the chamber's side of a certificate: its state and issued number.
void refuseChamberColumns(const platform::data::Change& change) {
  // A client may send these two columns along as long as they are unchanged. Each needs an
  // original of equal value in the same change; without an original it is refused. A false
  // original does not help, because planModifyOrDelete passes the originals on as conditions of
  // the update.
  for (const auto& fv : change.newValues) {
    if (fv.name != kStateColumn && fv.name != kIssuedNumberColumn) continue;
    const auto original = std::find_if(change.oldValues.begin(), change.oldValues.end(),
                                       [&](const auto& old) { return old.name == fv.name; });
    if (original == change.oldValues.end() || original->value != fv.value)
      throw notAllowed("A company cannot change the state or the issued number of a certificate (" + fv.name +
                       ")");
  }
}

// Fills the insert's parameters by column position instead of in the order sent, so a column the
// client left out keeps a default Value in its slot. The company, state and issued number are
// written after the loop, which lets them replace whatever was sent.
PlannedChange planInsert(const platform::data::Change& change, std::int32_t companyId,
                         const DateTime& nowUtc) {
  const auto& positions = insertPositions();
  std::vector<Value> values(positions.size());
  for (const auto& fv : change.newValues) {
    if (fv.name == kKeyColumn) continue;  // the store assigns the number
    // An empty company is accepted here because the caller's own id is filled in below; only an id
    // that names someone else is an error.
    if (fv.name == kCompanyColumn && !isNull(fv.value)) checkCompany(fv.value, companyId);
    // at() throws std::out_of_range for a name that is not a certificate column, so an unknown
    // column stops the plan instead of being dropped silently.
    values[positions.at(fv.name)] = fv.value;
  }
  values[positions.at(std::string(kCompanyColumn))] = companyId;
  // Stored as submitted and without a number, whatever the company sent.
  values[positions.at(std::string(kStateColumn))] = static_cast<std::int32_t>(CertificateState::Submitted);
  values[positions.at(std::string(kIssuedNumberColumn))] = std::monostate{};
  // The submission time is the last parameter, after the slots for the columns: with n non-key
  // columns the statement receives n + 1 values.
  values.push_back(nowUtc);
  // The key stays 0 in the plan; runChange learns the real one from the row that the insert
  // returns.
  return {PlannedChange::Action::Insert, sql::certificateInsert(), std::move(values), 0, companyId, nowUtc};
}

// Plans an optimistic change: the original values become conditions, so the statement finds its
// row only while nobody has altered those columns. For company 3, originals KARVENID 7 and A = x,
// and new A = y, the update sets state, submission time and A, with parameters: state, time, y, 7,
// 3, x.
PlannedChange planModifyOrDelete(Dialect dialect, const platform::data::Change& change,
                                 std::int32_t companyId, const DateTime& nowUtc) {
  std::optional<std::int32_t> key;
  std::vector<std::string> whereColumns;
  std::vector<Value> originals;
  for (const auto& fv : change.oldValues) {
    if (fv.name == kKeyColumn) {
      key = intOf(fv.value);
    } else if (fv.name == kCompanyColumn) {
      // Checked but not added to the conditions, since the company id is bound for every update
      // and delete anyway.
      checkCompany(fv.value, companyId);
    } else {
      whereColumns.push_back(fv.name);
      originals.push_back(fv.value);
    }
  }
  if (!key) throw badInput("A changed or deleted certificate needs its original KARVENID");

  // setColumns and the front of params grow in step, one value per column in the same order.
  // Anything added to one needs its partner in the other.
  std::vector<Value> params;
  std::vector<std::string> setColumns;
  if (change.kind == ChangeKind::Modify) {
    refuseChamberColumns(change);
    // An accepted change sends the certificate to the chamber again.
    setColumns = {std::string(kStateColumn), std::string(kSubmittedColumn)};
    // The new state is the target of the Modify action in the contract, which must therefore have
    // one: it is dereferenced without a check.
    params = {contract::stored(*contract::actionInfo(Action::Modify).to), nowUtc};
    for (const auto& fv : change.newValues) {
      // refuseChamberColumns has already shown that both are unchanged. The state is also in
      // setColumns already, and an update must not set a column twice.
      if (fv.name == kStateColumn || fv.name == kIssuedNumberColumn) continue;
      if (fv.name == kKeyColumn) {
        if (intOf(fv.value) != key) throw badInput("The KARVENID of a stored certificate cannot be changed");
        continue;
      }
      if (fv.name == kCompanyColumn) {
        checkCompany(fv.value, companyId);
        continue;
      }
      setColumns.push_back(fv.name);
      params.push_back(fv.value);
    }
  }
  // Key and company follow the set values, and the originals come last in the order of
  // whereColumns. The parameters are positional, so this order must match the one in which the
  // statements name their columns.
  params.push_back(*key);
  params.push_back(companyId);
  params.insert(params.end(), originals.begin(), originals.end());

  // For a delete setColumns stayed empty, so params holds just the key, the company and the
  // originals.
  if (change.kind == ChangeKind::Delete)
    return {PlannedChange::Action::Delete, sql::certificateDelete(dialect, whereColumns), std::move(params),
            *key, companyId, nowUtc};
  return {PlannedChange::Action::Update, sql::certificateUpdate(dialect, setColumns, whereColumns),
          std::move(params), *key, companyId, nowUtc};
}

}  // namespace

void Store::migrate() {
  // When migrateSchema throws, commit is not reached and the steps taken so far are not kept.
  WriteTransaction tx(db_);
  migrateSchema(db_);
  tx.commit();
}

// Only a DatabaseError means unhealthy; any other exception still reaches the caller.
bool Store::healthy() {
  try {
    return db_.query(sql::kHealth, {}, {FieldType::Integer}).size() == 1;
  } catch (const DatabaseError&) {
    return false;
  }
}

void Store::upsertCountry(std::int32_t isoNumeric, const std::string& code, const NamedEntry& name) {
  db_.execute(sql::kUpsertCountry, {isoNumeric, code, name.nameAr, name.nameEn});
}

void Store::upsertCurrency(const std::string& code, const NamedEntry& name) {
  db_.execute(sql::kUpsertCurrency, {code, name.nameAr, name.nameEn});
}

void Store::upsertTransportMethod(std::int32_t id, const NamedEntry& name) {
  db_.execute(sql::kUpsertTransport, {id, name.nameAr, name.nameEn});
}

void Store::upsertMeasureUnit(std::int32_t id, std::int32_t typeId, const NamedEntry& name) {
  db_.execute(sql::kUpsertUnit, {id, typeId, name.nameAr, name.nameEn});
}

bool Store::countryExists(std::int32_t id) {
  return !db_.query(sql::kCountryExists, {id}, {FieldType::Integer}).empty();
}

// The list and the language choose the statement, while the id is bound as a parameter. A row
// whose name is not text also answers nullopt, so callers cannot tell it from a missing row.
std::optional<std::string> Store::nameOf(NamedList list, std::int32_t id, Language language) {
  const auto rows = db_.query(sql::nameOf(list, language), {id}, {FieldType::Text});
  if (rows.empty()) return std::nullopt;
  if (const auto* name = std::get_if<std::string>(&rows.front()[0])) return *name;
  return std::nullopt;
}

std::optional<Row> Store::certificateRow(std::int32_t key) {
  std::vector<FieldType> types;
  for (const auto& f : certificateFields()) types.push_back(f.type);
  auto rows = db_.query(sql::certificateByKey(), {key}, types);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

// Without an id the insert returns the one the database picked. With an id, some dialects need a
// further statement afterwards; an empty text means there is none to run.
std::int32_t Store::addCompany(const Company& c, std::optional<std::int32_t> id) {
  const Value city = optionalInt(c.cityId);
  if (!id)
    return *intOf(db_.query(sql::kInsertCompany, {c.registration, c.passwordHash, c.nameAr, c.nameEn, city},
                            {FieldType::Integer})
                      .front()[0]);
  db_.query(sql::kInsertCompanyWithId, {*id, c.registration, c.passwordHash, c.nameAr, c.nameEn, city},
            {FieldType::Integer});
  if (const auto followUp = sql::companyKeyAfterGivenId(db_.dialect()); !followUp.empty())
    db_.execute(followUp, {});
  return *id;
}

bool Store::setPasswordHash(std::int32_t registration, const std::string& hash) {
  // Sessions are ended only after exactly one company was updated, so an unknown registration
  // number leaves everything as it was.
  if (db_.execute(sql::kSetPassword, {hash, registration}) != 1) return false;
  db_.execute(sql::kDeleteCompanySessions, {registration});
  return true;
}

std::optional<Company> Store::companyByRegistration(std::int32_t registration) {
  return companyOf(db_.query(sql::kCompanyByRegistration, {registration}, kCompanyColumns));
}

std::optional<Company> Store::companyById(std::int32_t id) {
  return companyOf(db_.query(sql::kCompanyById, {id}, kCompanyColumns));
}

std::vector<Company> Store::companies() {
  std::vector<Company> out;
  for (const auto& row : db_.query(sql::kCompanies, {}, kCompanyColumns)) out.push_back(companyOf(row));
  return out;
}

bool Store::deactivateCompany(std::int32_t id) {
  if (db_.execute(sql::kDeactivateCompany, {id}) != 1) return false;
  db_.execute(sql::kDeleteSessionsOfCompany, {id});
  return true;
}

// The insert is given the password hash the login was checked against. If it stores no row, the
// early return skips the commit, which also undoes the clean-up of ended sessions just above.
bool Store::createSession(const std::string& tokenHash, const Company& company, const DateTime& expiresUtc,
                          double idleUntilMs, const DateTime& endedBeforeUtc, double endedBeforeMs) {
  WriteTransaction tx(db_);
  db_.execute(sql::kDeleteExpiredSessions, {endedBeforeUtc, endedBeforeMs});
  if (db_.execute(sql::kInsertSession,
                  {tokenHash, expiresUtc, idleUntilMs, company.id, company.passwordHash}) != 1)
    return false;
  tx.commit();
  return true;
}

std::optional<Session> Store::session(const std::string& tokenHash, const DateTime& nowUtc, double nowMs) {
  // The statement receives both clocks, so an ended session looks the same as an unknown token: no
  // row.
  const auto rows = db_.query(sql::kSessionCompany, {tokenHash, nowUtc, nowMs},
                              {FieldType::Integer, FieldType::DateTime, FieldType::Number});
  if (rows.empty()) return std::nullopt;
  const auto company = intOf(rows.front()[0]);
  const auto* expires = std::get_if<DateTime>(&rows.front()[1]);
  const auto* idleUntil = std::get_if<double>(&rows.front()[2]);
  // A row with a gap is reported as a database fault, not as an ended session, so damaged data
  // does not pass for an ordinary logout.
  if (!company || !expires || !idleUntil) throw DatabaseError("A stored session is incomplete");
  return Session{*company, *expires, *idleUntil};
}

void Store::touchSession(const std::string& tokenHash, double idleUntilMs) {
  db_.execute(sql::kTouchSession, {idleUntilMs, tokenHash});
}

void Store::endSession(const std::string& tokenHash) {
  db_.execute(sql::kDeleteSession, {tokenHash});
}

bool Store::updateLoginCounts(const std::vector<std::string>& keys,
                              const std::function<bool(std::vector<LoginCount>&)>& change) {
  // Locked in one order everywhere, so that two logins sharing counters cannot deadlock.
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indexes and leaves the keys alone, so counts[i] still belongs to keys[i] when change
  // sees it. For keys b, a the order is 1, 0: a is locked first, yet stays the second entry.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  WriteTransaction tx(db_);
  const std::string read = sql::loginCounterRead(db_.dialect());
  std::vector<LoginCount> counts(keys.size());
  for (const std::size_t i : order) {
    // Creates the counter if needed before the read, so that the read finds a row to lock even for
    // a key never seen before.
    db_.execute(sql::kEnsureLoginCounter, {keys[i]});
    const auto rows = db_.query(read, {keys[i]}, {FieldType::Integer, FieldType::Number});
    if (rows.empty()) throw DatabaseError("A login counter is missing");
    const auto* last = std::get_if<double>(&rows.front()[1]);
    counts[i] = {intOf(rows.front()[0]).value_or(0), last ? *last : 0};
  }
  const auto before = counts;
  // Leaving without a commit also drops the counters that were created just for this read.
  if (!change(counts)) return false;
  // Writes back only the entries that change altered. They are matched by index, so change must
  // keep the size and order of the vector.
  for (const std::size_t i : order)
    if (counts[i] != before[i])
      db_.execute(sql::kSetLoginCounter, {counts[i].failures, counts[i].lastMs, keys[i]});
  tx.commit();
  return true;
}

std::pair<std::int32_t, double> Store::countVerifyRequest(const std::string& address, double nowMs,
                                                          double windowMs) {
  // The earliest start a window can have and still be running: at 100000 ms with a window of 60000
  // ms that is 40000. The statement takes the value twice, and counts and reads back in one step,
  // so no request can slip in between.
  const double current = nowMs - windowMs;
  const auto rows = db_.query(sql::kCountVerifyRequest, {address, nowMs, current, current},
                              {FieldType::Integer, FieldType::Number});
  if (rows.empty()) throw DatabaseError("A verification count is missing");
  const auto* start = std::get_if<double>(&rows.front()[1]);
  return {intOf(rows.front()[0]).value_or(0), start ? *start : nowMs};
}

void Store::forgetVerifyRequests(double beforeMs) {
  db_.execute(sql::kForgetVerifyRequests, {beforeMs});
}

void Store::forgetOld(double failuresBeforeMs, double knownBeforeMs, double applyKeysBeforeMs) {
  db_.execute(sql::kForgetLoginCounters, {failuresBeforeMs, knownBeforeMs});
  db_.execute(sql::kForgetApplyKeys, {applyKeysBeforeMs});
}

std::int32_t Store::addItem(std::int32_t companyId, const NamedEntry& name,
                            std::optional<std::int32_t> categoryId) {
  return *intOf(db_.query(sql::kInsertItem, {companyId, optionalInt(categoryId), name.nameAr, name.nameEn},
                          {FieldType::Integer})
                    .front()[0]);
}

std::int32_t Store::addProducer(std::int32_t companyId, const NamedEntry& name,
                                std::optional<std::int32_t> cityId) {
  return *intOf(db_.query(sql::kInsertProducer, {companyId, optionalInt(cityId), name.nameAr, name.nameEn},
                          {FieldType::Integer})
                    .front()[0]);
}

std::int32_t Store::addImporter(std::int32_t companyId, const NamedEntry& name, std::int32_t countryId,
                                const std::string& address, const DateTime& created) {
  return *intOf(db_.query(sql::kInsertImporter,
                          {companyId, countryId, address, created, companyId, name.nameAr, name.nameEn},
                          {FieldType::Integer})
                    .front()[0]);
}

// The fields are filled in first, so a company list without an organisation, or a certificate list
// without a certificate, still describes its columns while having no rows; no query is run then.
ProviderData Store::open(const ProviderDef& provider, std::optional<std::int32_t> organisation,
                         std::optional<std::int32_t> certificate, const std::string& verifyBase) {
  ProviderData data;
  data.fields = provider.fields;
  std::vector<Value> params;
  if (provider.access() == Access::Company) {
    if (!organisation) return data;
    if (provider.kind == ListKind::Certificate) {
      if (!certificate) return data;
      // The parameters are positional: the verification base comes before the organisation, and
      // the certificate after it.
      params.push_back(verifyBase);
    }
    params.push_back(*organisation);
    if (provider.kind == ListKind::Certificate) params.push_back(*certificate);
  }
  data.rows = db_.query(sql::providerSelect(provider), params, typesOf(provider.fields));
  return data;
}

namespace {

// Any bad change throws here and so stops the whole apply. The plan keeps the order of the delta,
// which lets runPlan report a plan index as the position of the client's change. All changes share
// one timestamp.
std::vector<PlannedChange> planAll(Dialect dialect, std::int32_t companyId, const ApplyRequest& request) {
  std::vector<PlannedChange> plan;
  plan.reserve(request.delta.size());
  const DateTime now = utcNow();
  for (const auto& change : request.delta)
    plan.push_back(change.kind == ChangeKind::Insert ? planInsert(change, companyId, now)
                                                     : planModifyOrDelete(dialect, change, companyId, now));
  return plan;
}

/// The boxes a company's change altered, as the audit keeps them: [{"box":..,"before":..,"after":..}] with
/// values in the wire format. The record's key and company, its state and issued number are not the
/// company's boxes.
std::string changedBoxes(const Row& before, const Row& after) {
  nlohmann::json out = nlohmann::json::array();
  const auto& fields = certificateFields();
  // Compares the two rows by position, stopping at the shortest of the three lists. Both rows must
  // come from certificateRow, whose columns follow certificateFields().
  for (std::size_t i = 0; i < fields.size() && i < before.size() && i < after.size(); ++i) {
    const std::string& name = fields[i].name;
    if (name == kKeyColumn || name == kCompanyColumn || name == kStateColumn || name == kIssuedNumberColumn)
      continue;
    if (before[i] == after[i]) continue;
    out.push_back({{"box", name},
                   {"before", platform::remote::wire::encodeValue(before[i])},
                   {"after", platform::remote::wire::encodeValue(after[i])}});
  }
  // No altered box gives an empty text instead of an empty JSON array.
  return out.empty() ? std::string() : out.dump();
}

// A negative maxErrors sets no limit. With 0 the first refusal is already too many; with 2 the
// third is.
bool tooMany(const ApplyRequest& request, int refused) {
  return request.maxErrors >= 0 && refused > request.maxErrors;
}

}  // namespace

std::string Store::whyRefused(const PlannedChange& change) {
  // The state comes first: a certificate at the chamber is refused for that, whatever else changed.
  const auto rows = db_.query(sql::kCertificateState, {change.key, change.company}, {FieldType::Integer});
  if (rows.empty()) return kRecordChanged;
  const auto state = certificateState(intOf(rows.front()[0]).value_or(0));
  if (!state) return kRecordChanged;
  try {
    // Called only for its exception, whose text becomes the answer. When it does not throw, the
    // state allows the change, so the row must have failed on its original values.
    decide({*state, std::nullopt},
           change.action == PlannedChange::Action::Delete ? Action::Delete : Action::Modify,
           {Role::Company, 0});
  } catch (const DomainError& e) {
    return e.what();
  }
  return kRecordChanged;
}

// The caller must hold the transaction: the statement, search text, audit line and feed note
// belong together. An insert has no earlier state to compare; an update or delete first reads the
// state, which the audit line needs as its starting point.
bool Store::runChange(const PlannedChange& p, const std::string& clientAddress) {
  const AuditContext by{{Role::Company, p.company}, clientAddress, p.at};
  constexpr auto kSubmitted = static_cast<std::int32_t>(CertificateState::Submitted);
  if (p.action == PlannedChange::Action::Insert) {
    const auto key = *intOf(db_.query(p.sql, p.params, {FieldType::Integer}).front()[0]);
    indexForSearch(db_, key);
    writeAudit(db_, by, "insert", key, p.company, std::nullopt, kSubmitted);
    changes_.note(db_, key, "insert", {}, by.atUtc);
    return true;
  }
  const auto before = db_.query(sql::kCertificateState, {p.key, p.company}, {FieldType::Integer});
  if (before.empty()) return false;
  const bool deleting = p.action == PlannedChange::Action::Delete;
  // A deleted certificate's line tells what it was.
  if (deleting && !changes_.note(db_, p.key, "delete", {}, by.atUtc, true)) return false;
  // The full row is needed only to compare an update's boxes, and it has to be read before the
  // statement overwrites it.
  const auto rowBefore = deleting ? std::nullopt : certificateRow(p.key);
  // Zero rows means an original value no longer matches, although the certificate itself was found
  // a moment ago.
  if (db_.execute(p.sql, p.params) == 0) {
    if (deleting) changes_.dropLast();
    return false;
  }
  const auto from = intOf(before.front()[0]);
  if (deleting) {
    forgetForSearch(db_, p.key);
    removeCertificateDocuments(db_, p.key, by);
    writeAudit(db_, by, "delete", p.key, p.company, from, std::nullopt);
  } else {
    indexForSearch(db_, p.key);
    // Read again from the database, so the audit compares stored values with stored values and not
    // with what the client sent.
    const auto rowAfter = certificateRow(p.key);
    writeAudit(db_, by, "modify", p.key, p.company, from, kSubmitted, {},
               rowBefore && rowAfter ? changedBoxes(*rowBefore, *rowAfter) : std::string());
    changes_.note(db_, p.key, "modify", {}, by.atUtc);
  }
  return true;
}

// Carries on after a refusal until there are too many. With maxErrors 0 and three changes of which
// the first is refused, the result holds one error at index 0 and the other two are not tried.
// Undoing the changes already made is left to the caller, by not committing.
ApplyResult Store::runPlan(const std::vector<PlannedChange>& plan, const ApplyRequest& request,
                           const std::string& clientAddress) {
  ApplyResult result;
  for (std::size_t i = 0; i < plan.size() && !tooMany(request, result.errorCount); ++i) {
    if (runChange(plan[i], clientAddress)) continue;
    ++result.errorCount;
    result.errors.push_back({static_cast<int>(i), whyRefused(plan[i])});
  }
  return result;
}

ApplyResult Store::runOnce(std::int32_t companyId, const std::vector<PlannedChange>& plan,
                           const ApplyRequest& request, const ApplyKey* key,
                           const std::string& clientAddress) {
  if (!key) return runPlan(plan, request, clientAddress);
  // The claim comes first: a concurrent apply with the same key waits here until this transaction
  // ends, then finds the outcome stored.
  if (db_.execute(sql::kClaimApplyKey, {companyId, key->key, key->requestHash, key->receivedMs}) == 0) {
    const auto rows =
        db_.query(sql::kApplyKeyOutcome, {companyId, key->key}, {FieldType::Text, FieldType::Text});
    if (rows.empty()) throw DatabaseError("An idempotency key vanished");
    // The same key with a different digest is another request; answering it with the earlier
    // outcome would tell the client that something was applied which was not.
    if (std::get<std::string>(rows.front()[0]) != key->requestHash)
      throw DomainError(Refusal::Unprocessable, "This Idempotency-Key came with another request before");
    const auto* outcome = std::get_if<std::string>(&rows.front()[1]);
    if (!outcome) throw DatabaseError("An idempotency key has no outcome");
    return platform::remote::wire::decodeApplyResult(nlohmann::json::parse(*outcome));
  }
  auto result = runPlan(plan, request, clientAddress);
  // Stored in the same transaction as the claim and the changes, so a repeated request finds the
  // outcome together with what it describes.
  db_.execute(sql::kSetApplyKeyOutcome,
              {platform::remote::wire::encodeApplyResult(result).dump(), companyId, key->key});
  return result;
}

ApplyResult Store::applyCertificates(std::int32_t companyId, const ApplyRequest& request, const ApplyKey* key,
                                     const std::string& clientAddress) {
  // Planned before the transaction opens, so a malformed request fails without holding up other
  // writers.
  const auto plan = planAll(db_.dialect(), companyId, request);
  // An empty apply with a key still goes on, because its key has to be claimed and its outcome
  // stored.
  if (plan.empty() && !key) return {};
  // A change, its audit line, its search text and its line in the change feed are kept together or not
  // at all.
  WriteTransaction tx(db_);
  // The pending notes belong to the Store and outlive a transaction that was not committed.
  // Without clearing them, the next commit would write lines for changes that were never kept.
  changes_.clear();
  auto result = runOnce(companyId, plan, request, key, clientAddress);
  // A refused apply keeps nothing, its key neither: sending it again runs it again.
  if (!tooMany(request, result.errorCount)) commit(tx);
  return result;
}

void Store::applyTogether(const std::vector<QueuedApply*>& applies) {
  std::vector<std::pair<QueuedApply*, std::vector<PlannedChange>>> planned;
  for (auto* a : applies) {
    // A request that cannot be planned gets its error here and leaves the batch, so it cannot hold
    // back the others.
    try {
      if (a->request->delta.size() != 1)
        throw std::logic_error("Only applies of one change are committed together");
      planned.emplace_back(a, planAll(db_.dialect(), a->companyId, *a->request));
    } catch (...) {
      a->error = std::current_exception();
    }
  }
  if (planned.empty()) return;
  const auto runAlone = [this](QueuedApply& a, const std::vector<PlannedChange>& plan) {
    WriteTransaction tx(db_);
    changes_.clear();
    a.result = runOnce(a.companyId, plan, *a.request, a.key, a.clientAddress);
    commit(tx);
  };
  if (planned.size() == 1) {
    auto& [a, plan] = planned.front();
    runAlone(*a, plan);
    return;
  }
  // Tells the two kinds of DatabaseError apart in the handler below: false while the changes run,
  // true once only the commit is left. It has to be set before commit is called.
  bool ranAll = false;
  try {
    // Declared inside the try block so that it has ended before the handler starts new
    // transactions on the same connection.
    WriteTransaction tx(db_);
    changes_.clear();
    // A single change that is refused has changed nothing, so the others' commit cannot keep half of it.
    // Two applies of one key in the batch run in turn: the second finds the first's outcome.
    for (auto& [a, plan] : planned) {
      try {
        a->result = runOnce(a->companyId, plan, *a->request, a->key, a->clientAddress);
      } catch (const DomainError&) {
        a->error = std::current_exception();
      }
    }
    ranAll = true;
    commit(tx);
  } catch (const DatabaseError&) {
    if (ranAll) {
      // The commit failed: none of them is kept, and each caller hears so.
      for (auto& [a, plan] : planned) {
        // The results were filled in before the commit failed and describe changes that no longer
        // exist.
        a->result.reset();
        a->error = std::current_exception();
      }
      return;
    }
    // One statement failed and the transaction is rolled back: each runs again by itself, so only the
    // one at fault fails.
    for (auto& [a, plan] : planned) {
      // Clears what the first pass left behind, refusals included, since every planned apply is
      // decided afresh.
      a->result.reset();
      a->error = nullptr;
      try {
        runAlone(*a, plan);
      } catch (...) {
        a->error = std::current_exception();
      }
    }
  }
}

std::vector<Row> Store::certificateOverview(std::optional<std::int32_t> companyId) {
  // The types follow the order of the selected columns, which both forms of the statement must
  // share.
  const std::vector<FieldType> types{FieldType::Integer, FieldType::Integer, FieldType::Date, FieldType::Text,
                                     FieldType::Number};
  if (companyId) return db_.query(sql::certificateOverview(true), {*companyId}, types);
  return db_.query(sql::certificateOverview(false), {}, types);
}

void Store::commit(WriteTransaction& tx) {
  // Must come before the commit: written afterwards, the feed lines would fall outside the
  // transaction, and a failure could keep a change without its line.
  changes_.write(db_);
  tx.commit();
}

std::vector<CertificateChange> Store::changesAfter(std::int32_t sequence, std::int32_t limit) {
  // The namespace is spelled out because the member of the same name hides the free function
  // inside the class; the two methods below need it for the same reason.
  return chamber::changesAfter(db_, sequence, limit);
}

std::vector<CertificateChange> Store::companyChangesAfter(std::int32_t company, std::int32_t sequence,
                                                          std::int32_t limit) {
  return chamber::changesAfter(db_, sequence, limit, company);
}

std::int32_t Store::lastChange() {
  return chamber::lastChange(db_);
}

}  // namespace chamber
