// SPDX-License-Identifier: MIT
#include "chamber/store/ChangeFeed.h"

#include "chamber/store/Sql.h"

namespace chamber {

using platform::data::DateTime;
using platform::data::FieldType;

// Gathers certificate changes in memory during a write transaction, then numbers and stores them
// together, and reads stored lines back. A noted line copies the certificate's row and keeps
// sequence 0, because the real number is drawn only when write runs. So the caller notes as it
// goes, calls write last and then commits. A reader hands changesAfter the highest number it has
// seen and goes on from the last one it gets.
bool PendingChanges::note(Database& db, std::int32_t certificate, std::string_view action,
                          const std::string& reason, const DateTime& atUtc, bool deleted) {
  const auto rows = db.query(sql::kChangedCertificate, {certificate},
                             {FieldType::Integer, FieldType::Integer, FieldType::Text, FieldType::Text});
  if (rows.empty()) return false;
  const Row& r = rows.front();
  changes_.push_back({0, certificate, intOf(r[0]).value_or(0), std::string(action),
                      deleted ? std::nullopt : intOf(r[1]), atUtc, textOf(r[2]), textOf(r[3]), reason});
  return true;
}

void PendingChanges::write(Database& db) {
  for (const CertificateChange& c : changes_) {
    // An empty result throws std::out_of_range from at(0); a row whose value is no integer gives
    // the error below.
    const auto number = intOf(db.query(sql::kNextChangeNumber, {}, {FieldType::Integer}).at(0)[0]);
    if (!number) throw DatabaseError("The change counter gave no number");
    const Value state = c.state ? Value(*c.state) : Value(std::monostate{});
    db.execute(sql::kInsertChange, {*number, c.certificate, c.company, c.action, state, c.atUtc,
                                    c.invoiceNumber, c.issuedNumber, c.reason});
  }
  // Not reached when an insert throws: the lines then stay noted until clear is called.
  changes_.clear();
}

std::vector<CertificateChange> changesAfter(Database& db, std::int32_t sequence, std::int32_t limit,
                                            std::optional<std::int32_t> company) {
  using T = FieldType;
  // In the order of CertificateChange's fields; both queries must select their columns in this
  // order, as they are read by position.
  const std::vector<FieldType> types{T::Integer, T::Integer, T::Integer, T::Text, T::Integer,
                                     T::DateTime, T::Text,  T::Text,    T::Text};
  const auto rows = company ? db.query(sql::kCompanyChangesAfter, {*company, sequence, limit}, types)
                            : db.query(sql::kChangesAfter, {sequence, limit}, types);
  std::vector<CertificateChange> out;
  out.reserve(rows.size());
  for (const Row& r : rows)
    out.push_back({intOf(r[0]).value_or(0), intOf(r[1]).value_or(0), intOf(r[2]).value_or(0), textOf(r[3]),
                   intOf(r[4]), dateTimeOf(r[5]).value_or(DateTime{}), textOf(r[6]), textOf(r[7]),
                   textOf(r[8])});
  return out;
}

std::int32_t lastChange(Database& db) {
  const auto rows = db.query(sql::kLastChangeNumber, {}, {FieldType::Integer});
  return rows.empty() ? 0 : intOf(rows.front()[0]).value_or(0);
}

}  // namespace chamber
