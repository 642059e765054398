// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "platform/data/Value.h"

namespace chamber {

using platform::data::FieldType;
using platform::data::Row;
using platform::data::Value;

/// A column read from a row: its value, or nothing (empty text) when it is NULL or of another type.
inline std::optional<std::int32_t> intOf(const Value& v) {
  if (const auto* i = std::get_if<std::int32_t>(&v)) return *i;
  return std::nullopt;
}
inline std::string textOf(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}
inline std::optional<platform::data::DateTime> dateTimeOf(const Value& v) {
  if (const auto* d = std::get_if<platform::data::DateTime>(&v)) return *d;
  return std::nullopt;
}

/// The SQL flavours the store speaks; statements differ only where Sql.cpp says so.
enum class Dialect { Sqlite, Postgres };

/// A failure of the database itself (not of the caller's input). what() carries the engine's text, which
/// never holds a bound value.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One connection to the store, used by one thread at a time. Parameters are positional `?` markers and
/// always bound, never spliced into the text. An implementation may cache prepared statements by text.
class Database {
 public:
  virtual ~Database() = default;
  virtual Dialect dialect() const = 0;
  /// Runs statements without parameters or results (schema scripts).
  virtual void executeScript(const std::string& sql) = 0;
  /// Runs one statement and returns its rows, each column read as the given type.
  virtual std::vector<Row> query(const std::string& sql, const std::vector<Value>& params,
                                 const std::vector<FieldType>& columns) = 0;
  /// Runs one statement without rows and returns the number of rows it changed.
  virtual std::int64_t execute(const std::string& sql, const std::vector<Value>& params) = 0;
  /// A transaction that writes: it takes the write lock at its start, so it never fails half-way for
  /// want of it.
  virtual void beginWrite() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
};

/// Opens "sqlite:PATH" (or a plain path) or a "postgresql://" URI; throws DatabaseError for an unknown
/// scheme.
std::unique_ptr<Database> openDatabase(const std::string& uri);

/// Rolls back a write transaction that was not committed when the scope ends.
class WriteTransaction {
 public:
  explicit WriteTransaction(Database& db) : db_(db) { db_.beginWrite(); }
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  void commit();

 private:
  Database& db_;
  bool open_ = true;
};

/// Connections shared by the server's worker threads: each request borrows one for its duration.
class DatabasePool {
 public:
  using Factory = std::function<std::unique_ptr<Database>()>;
  DatabasePool(Factory factory, std::size_t maxConnections);

  class Lease {
   public:
    Lease(DatabasePool& pool, std::unique_ptr<Database> db) : pool_(&pool), db_(std::move(db)) {}
    ~Lease();
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Database& operator*() const { return *db_; }
    Database* operator->() const { return db_.get(); }

   private:
    DatabasePool* pool_;
    std::unique_ptr<Database> db_;
  };

  /// Blocks while every connection is lent out and the maximum is reached.
  Lease acquire();

 private:
  void giveBack(std::unique_ptr<Database> db);

  Factory factory_;
  std::size_t maxConnections_;
  std::size_t opened_ = 0;
  std::vector<std::unique_ptr<Database>> idle_;
  std::mutex mutex_;
  std::condition_variable available_;
};

}  // namespace chamber
