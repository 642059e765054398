// SPDX-License-Identifier: MIT
#include "chamber/store/SqliteDatabase.h"

#include <sqlite3.h>

#include <limits>

namespace chamber {

namespace {

// Runs SQL on one SQLite connection and converts between the store's typed values and SQLite's
// columns and parameters. Both query and execute get their statement from prepared, which compiles
// a text once, keeps it by that text and binds the new parameters; they then step it to the end
// and reset it for the next use. Scripts and transaction control bypass that cache. Failures
// surface as DatabaseError. Writes meant to stand or fall together go between beginWrite and
// commit, with rollback as the way out.
constexpr int kBusyTimeoutMs = 10000;
// Statements are built from a fixed set of shapes; the cap only guards against a runaway variety.
constexpr std::size_t kMaxCachedStatements = 256;

using platform::data::Date;
using platform::data::DateTime;

// NULL is tested first because SQLite's typed getters would turn it into 0 or a null pointer; it
// comes back as monostate whatever type was asked for.
Value readColumn(sqlite3_stmt* stmt, int index, FieldType type) {
  if (sqlite3_column_type(stmt, index) == SQLITE_NULL) return std::monostate{};
  switch (type) {
    case FieldType::Integer: {
      const sqlite3_int64 v = sqlite3_column_int64(stmt, index);
      // SQLite integers have 64 bits: a stored 2147483648 is refused here, where a bare cast would
      // yield -2147483648.
      if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw DatabaseError("A stored integer is out of range");
      return static_cast<std::int32_t>(v);
    }
    case FieldType::Number:
      return sqlite3_column_double(stmt, index);
    case FieldType::Text:
    case FieldType::Text8: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
      // The length is asked for after the text, so it counts the bytes of the UTF-8 form just
      // fetched and keeps embedded zero bytes.
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)));
    }
    case FieldType::Date: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
      if (auto d = Date::parseIso(text)) return *d;
      throw DatabaseError("A stored date is not a date");
    }
    case FieldType::DateTime: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
      if (auto d = DateTime::parseIso(text)) return *d;
      throw DatabaseError("A stored date and time is not a date and time");
    }
  }
  throw DatabaseError("Unknown column type");
}

int bindValue(sqlite3_stmt* stmt, int index, const Value& value) {
  struct Binder {
    sqlite3_stmt* stmt;
    int index;
    int operator()(std::monostate) const { return sqlite3_bind_null(stmt, index); }
    int operator()(std::int32_t v) const { return sqlite3_bind_int64(stmt, index, v); }
    int operator()(double v) const { return sqlite3_bind_double(stmt, index, v); }
    int operator()(const std::string& v) const {
      // SQLITE_TRANSIENT makes SQLite take its own copy. The date overloads below pass a temporary
      // string that is gone before the statement is stepped.
      return sqlite3_bind_text(stmt, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    int operator()(const Date& v) const { return (*this)(v.iso()); }
    int operator()(const DateTime& v) const { return (*this)(v.iso()); }
  };
  return std::visit(Binder{stmt, index}, value);
}

/// Resets a statement when a step loop ends, however it ends.
struct ResetOnExit {
  sqlite3_stmt* stmt;
  ~ResetOnExit() {
    sqlite3_reset(stmt);
    // A reset alone keeps the bound values, so they are cleared separately.
    sqlite3_clear_bindings(stmt);
  }
};

}  // namespace

SqliteDatabase::SqliteDatabase(const std::string& path) {
  // NOMUTEX leaves out SQLite's lock on the connection: two threads must not use this object at
  // the same time.
  const int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which owns the message and must be closed; the
    // text is therefore copied first.
    const std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw DatabaseError("Cannot open the database: " + text);
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  try {
    executeScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
    // journal_mode answers a row; checking it catches a file system that cannot do WAL.
    const auto mode = query("PRAGMA journal_mode", {}, {FieldType::Text});
    // A path of ":memory:", for instance, answers "memory" and is refused.
    if (mode.empty() || std::get<std::string>(mode[0][0]) != "wal")
      throw DatabaseError("The database cannot use write-ahead logging");
  } catch (...) {
    // The destructor does not run when a constructor throws. Statements go first, because
    // sqlite3_close refuses a connection that still has some.
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
    throw;
  }
}

SqliteDatabase::~SqliteDatabase() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

void SqliteDatabase::fail(const char* what) const {
  throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(db_));
}

void SqliteDatabase::executeScript(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string text = error ? error : "unknown error";
    sqlite3_free(error);
    throw DatabaseError("Database script failed: " + text);
  }
}

sqlite3_stmt* SqliteDatabase::prepared(const std::string& sql, const std::vector<Value>& params) {
  sqlite3_stmt* stmt = nullptr;
  if (auto it = statements_.find(sql); it != statements_.end()) {
    stmt = it->second;
  } else {
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK)
      fail("Cannot prepare a statement");
    // The 257th distinct text empties the whole cache before it is stored. This invalidates every
    // statement handed out earlier, so a caller must finish with one before preparing another.
    if (statements_.size() >= kMaxCachedStatements) {
      for (auto& [text, old] : statements_) sqlite3_finalize(old);
      statements_.clear();
    }
    statements_.emplace(sql, stmt);
  }
  if (sqlite3_bind_parameter_count(stmt) != static_cast<int>(params.size()))
    throw DatabaseError("Statement parameter count does not match");
  // Parameters count from 1, while result columns count from 0.
  for (std::size_t i = 0; i < params.size(); ++i)
    if (bindValue(stmt, static_cast<int>(i + 1), params[i]) != SQLITE_OK) fail("Cannot bind a value");
  return stmt;
}

std::vector<Row> SqliteDatabase::query(const std::string& sql, const std::vector<Value>& params,
                                       const std::vector<FieldType>& columns) {
  sqlite3_stmt* stmt = prepared(sql, params);
  ResetOnExit reset{stmt};
  if (sqlite3_column_count(stmt) != static_cast<int>(columns.size()))
    throw DatabaseError("Statement column count does not match");
  std::vector<Row> rows;
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) fail("Query failed");
    Row row;
    row.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i)
      row.push_back(readColumn(stmt, static_cast<int>(i), columns[i]));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::int64_t SqliteDatabase::execute(const std::string& sql, const std::vector<Value>& params) {
  sqlite3_stmt* stmt = prepared(sql, params);
  ResetOnExit reset{stmt};
  // Rows, such as those of a RETURNING clause, are stepped over and dropped.
  int rc = sqlite3_step(stmt);
  while (rc == SQLITE_ROW) rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE) fail("Statement failed");
  // Counts the rows of the latest INSERT, UPDATE or DELETE; a guarded UPDATE that matches nothing
  // gives 0.
  return sqlite3_changes64(db_);
}

void SqliteDatabase::beginWrite() {
  // IMMEDIATE takes the write lock at the start, waiting up to the busy timeout, so a transaction
  // that reads first cannot fail later when it turns to writing.
  executeScript("BEGIN IMMEDIATE");
}
void SqliteDatabase::commit() {
  executeScript("COMMIT");
}
void SqliteDatabase::rollback() {
  // SQLite ends the transaction itself on some errors, such as a full disk; a ROLLBACK would then
  // fail, so it is sent only while one is open.
  if (!sqlite3_get_autocommit(db_)) executeScript("ROLLBACK");
}

}  // namespace chamber
