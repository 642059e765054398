// SPDX-License-Identifier: MIT
#include "chamber/store/Schema.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include "chamber/store/Documents.h"
#include "chamber/store/Search.h"
#include "chamber/store/Sql.h"

namespace chamber {

namespace {

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

/// The table's column names in capitals (PostgreSQL keeps unquoted names in small letters).
std::set<std::string> columnsOf(Database& db, const std::string& table) {
  std::set<std::string> out;
  for (const Row& row : db.query(sql::tableColumns(db.dialect()), {table}, {FieldType::Text}))
    out.insert(upper(std::get<std::string>(row.front())));
  return out;
}

bool tableExists(Database& db, const std::string& table) {
  return !db.query(sql::tableColumns(db.dialect()), {table}, {FieldType::Text}).empty();
}

std::string statements(std::initializer_list<std::string> texts) {
  std::string script;
  for (const std::string& text : texts) script += text + ";\n";
  return script;
}

std::string sessionsEndWhenIdle(Dialect) {
  return statements({sql::kAddSessionIdleColumn, sql::kEndVersion1Sessions});
}

std::string chamberSideOfCertificates(Dialect) {
  std::string script;
  for (const auto& column : sql::kOwnColumns) script += statements({sql::ownColumnAdd(column)});
  return script + statements({sql::kSubmittedUntouched});
}

std::string companiesCanBeDeactivated(Dialect) {
  return statements({sql::kAddOrganisationActive});
}

std::string auditKeepsChangedBoxes(Dialect) {
  return statements({sql::kAddAuditChanges});
}

/// A step whose tables are all new: the migration makes them in their present form.
std::string nothingElse(Dialect) {
  return {};
}

std::string certificatesCarryDocuments(Dialect dialect) {
  return documentTables(dialect);
}

/// The version the store is stamped with; nullopt for a new store.
std::optional<int> storedVersion(Database& db) {
  if (!tableExists(db, "schema_version")) return std::nullopt;
  const auto rows = db.query(sql::kSchemaVersionRead, {}, {FieldType::Integer});
  if (rows.empty()) return std::nullopt;
  return intOf(rows.front()[0]).value_or(0);
}

/// The certificate columns of the contract that the store lacks, added empty: a step of every migration.
void addContractColumns(Database& db) {
  const auto present = columnsOf(db, sql::kCertificateTable);
  for (const FieldDef& field : certificateFields())
    if (!present.contains(upper(field.name)))
      db.executeScript(sql::certificateAddColumn(db.dialect(), field));
}

}  // namespace

const std::vector<MigrationStep>& migrationLedger() {
  static const std::vector<MigrationStep> ledger{
      {2, "Sessions end after an idle time; the sessions stored before end", "session", sessionsEndWhenIdle},
      {3,
       "The chamber keeps its own side of a certificate (submitted, decided, officer, reason); certificates "
       "stored before are with the company, submitted and without an issued number",
       sql::kCertificateTable, chamberSideOfCertificates, "SUBMITTEDAT"},
      {4, "Companies can be deactivated; the existing ones are active", "organisation",
       companiesCanBeDeactivated, "ACTIVE"},
      {5,
       "Every change of a certificate has its numbered line in the change feed, from this version on (the "
       "feed's tables are new to every earlier store, which thus gets nothing else)",
       "certificate_change", nothingElse},
      {6, "A company's accepted change keeps the boxes it altered with their values before and after",
       "audit", auditKeepsChangedBoxes, "CHANGES"},
      // A store of an earlier version has none of these tables, which the migration makes in their
      // present form; the step marks the version, so that an earlier server refuses a store that has them.
      {7, "Certificates carry supporting documents, each stored file kept once under its SHA-256",
       "certificate_document", certificatesCarryDocuments},
  };
  return ledger;
}

int schemaVersion() {
  return migrationLedger().back().version;
}

void migrateSchema(Database& db) {
  if (const std::string lock = sql::schemaLock(db.dialect()); !lock.empty())
    db.query(lock, {}, {FieldType::Integer});
  const std::optional<int> version = storedVersion(db);
  if (version && *version > schemaVersion())
    throw DatabaseError("The database was made by a newer origin-server");
  std::set<std::string> existing;
  for (const MigrationStep& step : migrationLedger())
    if (tableExists(db, step.table)) existing.insert(step.table);

  db.executeScript(sql::schema(db.dialect()));
  addContractColumns(db);
  for (const MigrationStep& step : migrationLedger()) {
    if (!version || step.version <= *version || !existing.contains(step.table)) continue;
    if (step.madeBefore && columnsOf(db, step.table).contains(step.madeBefore)) continue;
    if (const std::string script = step.sql(db.dialect()); !script.empty()) db.executeScript(script);
  }
  db.executeScript(sql::certificateIndexes(db.dialect()));
  const bool searchable = tableExists(db, sql::kSearchTableName);
  db.executeScript(sql::searchTable(db.dialect()));
  if (!searchable) indexAllForSearch(db);

  if (!version)
    db.execute(sql::kSchemaVersionInsert, {schemaVersion()});
  else if (*version != schemaVersion())
    db.execute(sql::kSchemaVersionSet, {schemaVersion()});
}

}  // namespace chamber
