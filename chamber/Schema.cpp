// SPDX-License-Identifier: MIT
#include "chamber/Schema.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "chamber/Search.h"
#include "chamber/Sql.h"

namespace chamber {

namespace {

// The lambda takes unsigned char because toupper is undefined for negative values, which a plain
// char may hold.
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

// A table counts as existing when the catalogue lists at least one column for it.
bool tableExists(Database& db, const std::string& table) {
  return !db.query(sql::tableColumns(db.dialect()), {table}, {FieldType::Text}).empty();
}

}  // namespace

// The order matters: lock, tables, missing columns, then the indexes, which may name those
// columns.
void migrateSchema(Database& db) {
  // An empty text means the dialect needs no lock statement.
  if (const std::string lock = sql::schemaLock(db.dialect()); !lock.empty())
    db.query(lock, {}, {FieldType::Integer});
  db.executeScript(sql::schema(db.dialect()));
  // Read after the script, so a table it has just created already shows its columns.
  const auto present = columnsOf(db, sql::kCertificateTable);
  for (const FieldDef& field : certificateFields())
    if (!present.contains(upper(field.name)))
      db.executeScript(sql::certificateAddColumn(db.dialect(), field));
  bool added = false;
  for (const auto& column : sql::kOwnColumns) {
    if (present.contains(column.name)) continue;
    db.executeScript(sql::ownColumnAdd(column));
    added = true;
  }
  // Runs only when an own column was added, so later starts leave the rows alone.
  if (added) db.execute(sql::kSubmittedUntouched, {});
  if (!columnsOf(db, "organisation").contains("ACTIVE")) db.executeScript(sql::kAddOrganisationActive);
  db.executeScript(sql::certificateIndexes(db.dialect()));
  // Has to be asked before the script creates the table. Afterwards the answer would be yes each
  // time, and the rows of an older store would never be indexed.
  const bool searchable = tableExists(db, sql::kSearchTableName);
  db.executeScript(sql::searchTable(db.dialect()));
  if (!searchable) indexAllForSearch(db);
}

}  // namespace chamber
