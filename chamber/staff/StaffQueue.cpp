// SPDX-License-Identifier: MIT
#include "chamber/staff/StaffQueue.h"

#include <algorithm>
#include <chrono>

#include "chamber/store/Lifecycle.h"
#include "chamber/store/Search.h"
#include "chamber/store/Sql.h"
#include "server/Contract.h"

namespace chamber {

namespace {

using T = FieldType;

/// The certificate's holder: the officer while it is in review.
std::string heldWhen() {
  return "c.STATUS = " + sql::stateValue(CertificateState::InReview);
}

// The select list must keep the order of kTypes and of the indexes in rows(). Left joins keep a
// certificate whose company, importer, currency or officer is not found. The review condition
// stands both in the CASE and in the staff join, so that the holder's id and name are NULL
// together once the review is over.
std::string columns() {
  return "SELECT c.KARVENID, c.STATUS, c.SERIALNUMBER, c.CERTLANG, c.COMID, o.registration, o.name_ar, "
         "o.name_en, c.BILLSERIAL, CASE WHEN c.CERTLANG = " +
         std::to_string(contract::kEnglishForm) +
         " THEN i.name_en ELSE i.name_ar END, c.OPERATIONTOTALAMOUNT, cu.code, c.SUBMITTEDAT, c.DECIDEDAT, "
         "CASE WHEN " +
         heldWhen() +
         " THEN c.OFFICERID END, s.name, c.REASON FROM CERTIFICATE c LEFT JOIN organisation o ON o.id = "
         "c.COMID LEFT JOIN importer i ON i.id = c.IMPORTERAGENTORGANIZATION LEFT JOIN currency cu ON cu.id "
         "= c.CURRENCYID LEFT JOIN staff s ON s.id = c.OFFICERID AND " +
         heldWhen();
}
const std::vector<FieldType> kTypes{T::Integer,  T::Integer,  T::Text,    T::Integer, T::Integer, T::Integer,
                                    T::Text,     T::Text,     T::Text,    T::Text,    T::Number,  T::Text,
                                    T::DateTime, T::DateTime, T::Integer, T::Text,    T::Text};
// The key breaks ties between equal submission times; without it, rows could repeat or go missing
// between pages.
constexpr const char* kNewestFirst = " ORDER BY c.SUBMITTEDAT DESC, c.KARVENID DESC";
/// Submissions, and the decisions on them, of the audit trail: a decision's time against the submission
/// (insert or modify) that came last before it.
std::string decisions() {
  // A decision with no earlier submission gets NULL as its second column, and dashboard() leaves
  // it out.
  return "SELECT d.at, (SELECT MAX(s.at) FROM audit s WHERE s.certificate = d.certificate AND s.action IN "
         "('insert', 'modify') AND s.id < d.id) FROM audit d WHERE " +
         sql::isDecision("d.action") + " AND d.at >= ?";
}
constexpr const char* kCounts = "SELECT STATUS, COUNT(*) FROM CERTIFICATE GROUP BY STATUS ORDER BY STATUS";
/// Parameter: the state a certificate waits in for an officer to take it.
constexpr const char* kLongestWaiting =
    "SELECT KARVENID, SUBMITTEDAT FROM CERTIFICATE WHERE STATUS = ? ORDER BY SUBMITTEDAT, KARVENID LIMIT 1";

// As a count of days, a date can take a day more and roll over into the next month or year.
std::chrono::sys_days dayOf(const Date& d) {
  using namespace std::chrono;
  return year{d.year} / month{static_cast<unsigned>(d.month)} / day{static_cast<unsigned>(d.day)};
}

/// The start of a day as stored times compare: "YYYY-MM-DDT00:00:00".
std::string startOf(std::chrono::sys_days day) {
  const std::chrono::year_month_day ymd{day};
  return DateTime{{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                   static_cast<int>(static_cast<unsigned>(ymd.day()))},
                  0,
                  0,
                  0}
      .iso();
}

// Seconds since 1970-01-01, so that two times can be subtracted across days: 1970-01-02 00:01:00
// gives 86460.
std::int64_t secondsOf(const DateTime& t) {
  using namespace std::chrono;
  return duration_cast<seconds>(
             (dayOf(t.date) + hours{t.hour} + minutes{t.minute} + seconds{t.second}).time_since_epoch())
      .count();
}

/// The largest code point: a text that starts with a prefix sorts below the prefix followed by it.
constexpr const char* kHighest = "\xF4\x8F\xBF\xBF";

}  // namespace

// Builds the WHERE clause, or an empty string when nothing is filtered. Markers are positional, so
// a term and its values must be added in the same order. The SQL that uses the clause must call
// its main table "c".
std::string StaffQueue::where(const QueueFilter& f, std::vector<Value>& params) const {
  const bool pg = db_.dialect() == Dialect::Postgres;
  // The prefix range below needs comparison by bytes, which a Postgres database's own collation
  // may not give.
  const std::string bytewise = pg ? " COLLATE \"C\"" : "";
  std::vector<std::string> terms;
  // No states means no restriction; an empty IN list would not be valid SQL everywhere.
  if (!f.states.empty()) {
    std::string in = "c.STATUS IN (";
    for (std::size_t i = 0; i < f.states.size(); ++i) {
      in += i ? ", ?" : "?";
      params.emplace_back(f.states[i]);
    }
    terms.push_back(in + ")");
  }
  if (f.company) {
    terms.emplace_back("c.COMID = ?");
    params.emplace_back(*f.company);
  }
  if (f.from) {
    terms.emplace_back("c.SUBMITTEDAT >= ?");
    params.emplace_back(startOf(dayOf(*f.from)));
  }
  // The last day is included by stopping before the next midnight: a 'to' of 2024-01-31 admits
  // times below 2024-02-01T00:00:00.
  if (f.to) {
    terms.emplace_back("c.SUBMITTEDAT < ?");
    params.emplace_back(startOf(dayOf(*f.to) + std::chrono::days{1}));
  }
  const auto text = [&](const char* column, const std::string& value) {
    if (value.empty()) return;
    const std::string c = std::string("c.") + column + bytewise;
    if (!f.prefix) {
      terms.push_back(c + " = ?");
      params.emplace_back(value);
      return;
    }
    // A range instead of LIKE, so that % and _ in the input stay ordinary characters. The prefix
    // "AB" takes in "AB" and "AB12" but not "AC".
    terms.push_back(c + " >= ? AND " + c + " < ?");
    params.emplace_back(value);
    params.emplace_back(value + kHighest);
  };
  text("BILLSERIAL", f.invoice);
  text("SERIALNUMBER", f.number);
  // Receives params to add its own values, so it has to be called at this point, after the terms
  // before it and ahead of the holder's.
  if (auto importer = importerContains(db_.dialect(), "c.KARVENID", f.importer, params); !importer.empty())
    terms.push_back(std::move(importer));
  if (f.holder) {
    // The officer's id alone would also match certificates that are out of review but still name
    // that officer.
    terms.push_back(heldWhen() + " AND c.OFFICERID = ?");
    params.emplace_back(*f.holder);
  }
  std::string out;
  for (const auto& t : terms) out += (out.empty() ? " WHERE " : " AND ") + t;
  return out;
}

// Reads cells by position, so the SQL must begin with columns(). NULL numbers become 0, except the
// total and the holder's id, which stay empty. A missing form language counts as Arabic.
std::vector<QueueRow> StaffQueue::rows(const std::string& sql, const std::vector<Value>& params) {
  std::vector<QueueRow> out;
  for (const auto& r : db_.query(sql, params, kTypes)) {
    QueueRow q;
    q.id = intOf(r[0]).value_or(0);
    q.state = intOf(r[1]).value_or(0);
    if (const auto* n = std::get_if<std::string>(&r[2])) q.issuedNumber = *n;
    q.language =
        static_cast<std::int32_t>(contract::formLanguage(intOf(r[3]).value_or(contract::kArabicForm)));
    q.companyId = intOf(r[4]).value_or(0);
    q.registration = intOf(r[5]).value_or(0);
    q.companyAr = textOf(r[6]);
    q.companyEn = textOf(r[7]);
    q.invoice = textOf(r[8]);
    q.importer = textOf(r[9]);
    if (const auto* d = std::get_if<double>(&r[10])) q.total = *d;
    q.currency = textOf(r[11]);
    q.submitted = dateTimeOf(r[12]);
    q.decided = dateTimeOf(r[13]);
    q.holderId = intOf(r[14]);
    q.holderName = textOf(r[15]);
    q.reason = textOf(r[16]);
    out.push_back(std::move(q));
  }
  return out;
}

std::int64_t StaffQueue::count(const QueueFilter& filter) {
  std::vector<Value> params;
  const auto r = db_.query("SELECT COUNT(*) FROM CERTIFICATE c" + where(filter, params), params, {T::Number});
  // COUNT without GROUP BY gives one row even when nothing matches, so there is a front row to
  // read.
  const auto* n = std::get_if<double>(&r.front()[0]);
  return n ? static_cast<std::int64_t>(*n) : 0;
}

// Pages count from 1: page 3 of size 50 skips 100 rows. The limit and offset are bound last
// because their markers follow those of the filter.
std::vector<QueueRow> StaffQueue::page(const QueueFilter& filter, std::int64_t page, std::int64_t size) {
  std::vector<Value> params;
  const std::string sql = columns() + where(filter, params) + kNewestFirst + " LIMIT ? OFFSET ?";
  params.emplace_back(static_cast<std::int32_t>(size));
  params.emplace_back(static_cast<std::int32_t>((page - 1) * size));
  return rows(sql, params);
}

std::optional<QueueRow> StaffQueue::one(std::int32_t certificate) {
  auto found = rows(columns() + " WHERE c.KARVENID = ?", {certificate});
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

// Continues from a key instead of an offset, so rows that join or leave the filter between two
// slices do not shift the rest. The order is by key alone, not by submission time as in page().
std::vector<QueueRow> StaffQueue::slice(const QueueFilter& filter, std::optional<std::int32_t> below,
                                   std::int64_t size) {
  std::vector<Value> params;
  std::string sql = columns() + where(filter, params);
  if (below) {
    // Empty params stand for "no WHERE yet", which holds only while every term that where() adds
    // binds at least one value.
    sql += params.empty() ? " WHERE c.KARVENID < ?" : " AND c.KARVENID < ?";
    params.emplace_back(*below);
  }
  params.emplace_back(static_cast<std::int32_t>(size));
  return rows(sql + " ORDER BY c.KARVENID DESC LIMIT ?", params);
}

StaffQueue::Dashboard StaffQueue::dashboard(const DateTime& since) {
  Dashboard out;
  for (const auto& r : db_.query(kCounts, {}, {T::Integer, T::Number}))
    if (const auto state = intOf(r[0]))
      out.counts.emplace_back(*state, static_cast<std::int64_t>(std::get<double>(r[1])));
  const auto oldest =
      db_.query(kLongestWaiting, {contract::stored(CertificateState::Submitted)}, {T::Integer, T::DateTime});
  if (!oldest.empty())
    if (const auto at = dateTimeOf(oldest.front()[1]))
      out.longestWaiting.emplace(*intOf(oldest.front()[0]), *at);
  std::vector<std::int64_t> waits;
  for (const auto& r : db_.query(decisions(), {since}, {T::DateTime, T::DateTime})) {
    const auto decided = dateTimeOf(r[0]);
    const auto submitted = dateTimeOf(r[1]);
    // Only decisions with both times count, towards the median and the number of decisions alike.
    if (decided && submitted) waits.push_back(secondsOf(*decided) - secondsOf(*submitted));
  }
  out.decisions = static_cast<std::int64_t>(waits.size());
  if (!waits.empty()) {
    std::sort(waits.begin(), waits.end());
    const std::size_t mid = waits.size() / 2;
    // The middle wait, or the whole-second mean of the middle two: 10, 20, 90 gives 20, and 10,
    // 20, 30, 41 gives 25.
    out.medianDecisionSeconds = waits.size() % 2 ? waits[mid] : (waits[mid - 1] + waits[mid]) / 2;
  }
  return out;
}

std::optional<DateTime> StaffQueue::firstSubmitted(std::int32_t certificate) {
  const auto r = db_.query("SELECT MIN(at) FROM audit WHERE certificate = ? AND action = 'insert'", {certificate},
                           {T::DateTime});
  // MIN over no lines still returns a row, holding NULL, so a certificate without an insert is
  // settled by dateTimeOf rather than by the empty check.
  return r.empty() ? std::nullopt : dateTimeOf(r.front()[0]);
}

// Keeps one row for each officer and certificate, moving its mark to the latest audit id, or 0
// when the certificate has no audit lines.
void StaffQueue::markSeen(std::int32_t staff, std::int32_t certificate) {
  // WHERE before ON CONFLICT: SQLite would otherwise read ON as a join's.
  db_.execute(
      "INSERT INTO certificate_seen (staff_id, certificate, audit_id) SELECT ?, ?, COALESCE(MAX(id), 0) FROM "
      "audit WHERE certificate = ? ON CONFLICT (staff_id, certificate) DO UPDATE SET audit_id = "
      "excluded.audit_id",
      {staff, certificate, certificate});
}

std::set<std::int32_t> StaffQueue::changedSinceSeen(std::int32_t staff,
                                                    const std::vector<std::int32_t>& certificates) {
  std::set<std::int32_t> out;
  if (certificates.empty()) return out;
  std::string markers;
  // The officer comes first because the join's marker precedes the IN list in the SQL.
  std::vector<Value> params{staff};
  for (const auto id : certificates) {
    markers += markers.empty() ? "?" : ", ?";
    params.emplace_back(id);
  }
  for (const auto& r : db_.query("SELECT DISTINCT a.certificate FROM audit a JOIN certificate_seen s ON "
                                 "s.certificate = a.certificate AND s.staff_id = ? WHERE a.certificate IN (" +
                                     markers + ") AND a.action = 'modify' AND a.id > s.audit_id",
                                 params, {T::Integer}))
    if (const auto id = intOf(r[0])) out.insert(*id);
  return out;
}

}  // namespace chamber
