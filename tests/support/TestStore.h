// SPDX-License-Identifier: MIT
// The store the server tests run against: a SQLite file per server, or a database per server on a
// throw-away PostgreSQL cluster that the test run started (tests/support/pg-fixture.sh).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

/// Read from the environment: ORIGIN_TEST_POSTGRES names the file that pg-fixture.sh wrote (the cluster's
/// URI, or "unavailable: REASON"); unset, the tests run on SQLite.
struct TestStore {
  std::string postgresUri;  ///< empty: SQLite
  std::string unavailable;  ///< PostgreSQL was asked for and cannot be used: why
};
TestStore testStore();

/// A fresh, empty database of its own on a PostgreSQL cluster; dropped with the object, connections and
/// all.
class ScratchDatabase {
 public:
  /// A fresh, empty database on the cluster; or a copy of the database `templateName`
  /// (CREATE DATABASE ... TEMPLATE), which nobody may be connected to.
  explicit ScratchDatabase(const std::string& clusterUri, const std::string& templateName = {});
  ~ScratchDatabase();
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;
  const std::string& uri() const { return uri_; }
  const std::string& name() const { return name_; }

 private:
  std::string clusterUri_;
  std::string name_;
  std::string uri_;
};

/// A cluster of the test's own, for tests that stop the database itself. Check unavailable() first.
class PostgresCluster {
 public:
  explicit PostgresCluster(std::filesystem::path dir);
  ~PostgresCluster();
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;
  const std::string& uri() const { return uri_; }
  const std::string& unavailable() const { return unavailable_; }
  /// Stops the cluster at once (pg_ctl stop -m immediate): what is not committed is lost, as in a crash.
  void crash();
  /// Starts it again after crash(); returns once it accepts connections.
  void resume();

 private:
  std::filesystem::path dir_;
  std::string uri_;
  std::string unavailable_;
};

/// Runs a query on a store ("sqlite:PATH" or a PostgreSQL URI) and returns its first column as text
/// (empty for NULL).
std::vector<std::string> queryStore(const std::string& uri, const std::string& sql);

}  // namespace testsupport
