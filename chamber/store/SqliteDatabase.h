// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <unordered_map>

#include "chamber/store/Database.h"

struct sqlite3;
struct sqlite3_stmt;

namespace chamber {

/// One SQLite connection in WAL mode with full synchronisation (a committed transaction is on disk
/// before commit returns), foreign keys on and a busy timeout.
class SqliteDatabase : public Database {
 public:
  explicit SqliteDatabase(const std::string& path);
  ~SqliteDatabase() override;
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  Dialect dialect() const override { return Dialect::Sqlite; }
  void executeScript(const std::string& sql) override;
  std::vector<Row> query(const std::string& sql, const std::vector<Value>& params,
                         const std::vector<FieldType>& columns) override;
  std::int64_t execute(const std::string& sql, const std::vector<Value>& params) override;
  void beginWrite() override;
  void commit() override;
  void rollback() override;

 private:
  sqlite3_stmt* prepared(const std::string& sql, const std::vector<Value>& params);
  [[noreturn]] void fail(const char* what) const;

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace chamber
