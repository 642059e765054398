// SPDX-License-Identifier: MIT
#include "chamber/store/Database.h"

#include "chamber/store/PostgresDatabase.h"
#include "chamber/store/SqliteDatabase.h"

namespace chamber {

// Turns an address into a connection, rolls back write transactions left open, and lends
// connections to threads. Prefixes are tried in order, so sqlite:a.db opens a.db, an unknown ://
// scheme throws, and the rest is taken as a plain path. acquire reuses an idle connection before
// it opens one, and the lease's destructor returns it.
std::unique_ptr<Database> openDatabase(const std::string& uri) {
  constexpr std::string_view kSqlite = "sqlite:";
  if (uri.starts_with(kSqlite)) return std::make_unique<SqliteDatabase>(uri.substr(kSqlite.size()));
  if (uri.starts_with("postgresql://") || uri.starts_with("postgres://"))
    return std::make_unique<PostgresDatabase>(uri);
  if (uri.find("://") != std::string::npos)
    throw DatabaseError("Unknown database address (use sqlite:PATH or postgresql://...)");
  return std::make_unique<SqliteDatabase>(uri);
}

WriteTransaction::~WriteTransaction() {
  if (!open_) return;
  try {
    db_.rollback();
  } catch (const DatabaseError&) {
    // The connection reports the failure on its next use; a destructor cannot.
  }
}

void WriteTransaction::commit() {
  db_.commit();
  // Still true when the commit throws, so the destructor then rolls back.
  open_ = false;
}

DatabasePool::DatabasePool(Factory factory, std::size_t maxConnections)
    : factory_(std::move(factory)), maxConnections_(maxConnections == 0 ? 1 : maxConnections) {}

DatabasePool::Lease::~Lease() {
  // Null in a lease that was moved from, which gives nothing back.
  if (db_) pool_->giveBack(std::move(db_));
}

DatabasePool::Lease DatabasePool::acquire() {
  std::unique_lock lock(mutex_);
  available_.wait(lock, [this] { return !idle_.empty() || opened_ < maxConnections_; });
  if (!idle_.empty()) {
    auto db = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(db));
  }
  // Counted before the lock is released, so other threads cannot pass the maximum while the
  // factory runs.
  ++opened_;
  lock.unlock();
  try {
    return Lease(*this, factory_());
  } catch (...) {
    std::lock_guard relock(mutex_);
    // A failed open frees its slot for a waiter.
    --opened_;
    available_.notify_one();
    throw;
  }
}

void DatabasePool::giveBack(std::unique_ptr<Database> db) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(db));
  }
  available_.notify_one();
}

}  // namespace chamber
