// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "chamber/store/Database.h"

struct pg_conn;
struct pg_result;

namespace chamber {

/// One libpq connection (READ COMMITTED). Statements are prepared once per connection under a name of
/// their own and run with text parameters; the `?` markers become `$1`, `$2`, ... A connection that the
/// server dropped while it was idle (a restart, an administrator) is opened again before the next
/// statement; one dropped inside a transaction fails that transaction.
class PostgresDatabase : public Database {
 public:
  /// `uri` is a libpq connection URI ("postgresql://user:password@host:port/database").
  explicit PostgresDatabase(const std::string& uri);
  ~PostgresDatabase() override;
  PostgresDatabase(const PostgresDatabase&) = delete;
  PostgresDatabase& operator=(const PostgresDatabase&) = delete;

  Dialect dialect() const override { return Dialect::Postgres; }
  void executeScript(const std::string& sql) override;
  std::vector<Row> query(const std::string& sql, const std::vector<Value>& params,
                         const std::vector<FieldType>& columns) override;
  std::int64_t execute(const std::string& sql, const std::vector<Value>& params) override;
  void beginWrite() override;
  void commit() override;
  void rollback() override;

 private:
  struct Statement {
    std::string name;
    std::size_t parameters = 0;
  };
  struct FreeResult {
    void operator()(pg_result* result) const;
  };
  using Result = std::unique_ptr<pg_result, FreeResult>;

  void reconnectIfDropped();
  void setUpSession();
  const Statement& prepared(const std::string& sql);
  Result run(const std::string& sql, const std::vector<Value>& params);
  Result runText(const std::string& sql);

  pg_conn* conn_ = nullptr;
  bool inTransaction_ = false;
  std::unordered_map<std::string, Statement> statements_;
  std::size_t nextStatement_ = 0;
};

/// A database address fit for a log line or a message: the password of a URI is left out.
std::string withoutPassword(const std::string& uri);

}  // namespace chamber
