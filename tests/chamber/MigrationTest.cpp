// SPDX-License-Identifier: MIT
// `init` on a store made by an earlier origin-server: what the description added since is added, rows and
// all kept; two instances that initialise one store at once both succeed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <set>

#include "chamber/Database.h"
#include "tests/chamber/ChamberFixture.h"

namespace chambertest {
namespace {

// Columns an earlier server's certificate table did not have yet.
const std::set<std::string> kAddedSince{"SERIALNUMBER", "STATUS"};

/// A store of its own, empty: a SQLite file next to `server`'s, or a scratch database on the run's
/// PostgreSQL.
class EmptyStore {
 public:
  explicit EmptyStore(const ServerProcess& server, const std::string& name) {
    const auto store = testsupport::testStore();
    if (store.postgresUri.empty()) {
      uri_ = "sqlite:" + (server.dbPath().parent_path() / name).string();
      return;
    }
    postgres_ = std::make_unique<testsupport::ScratchDatabase>(store.postgresUri);
    uri_ = postgres_->uri();
  }
  const std::string& uri() const { return uri_; }
  bool postgres() const { return postgres_ != nullptr; }

 private:
  std::unique_ptr<testsupport::ScratchDatabase> postgres_;
  std::string uri_;
};

/// The store's certificate table as an earlier server made it, with one certificate of company 7.
void makePreviousSchema(const std::string& uri) {
  std::string certificate = "CREATE TABLE CERTIFICATE (";
  for (const Column& c : certificateColumns()) {
    if (kAddedSince.contains(c.name)) continue;
    std::string type = "TEXT";
    if (c.type == "integer") type = c.name == "KARVENID" ? "INTEGER PRIMARY KEY" : "INTEGER";
    if (c.type == "number") type = "DOUBLE PRECISION";
    certificate += (certificate.back() == '(' ? "" : ", ") + c.name + " " + type;
  }
  certificate += ");\n";
  auto db = chamber::openDatabase(uri);
  db->executeScript(
      "CREATE TABLE schema_version (version INTEGER NOT NULL);\n"
      "INSERT INTO schema_version (version) VALUES (1);\n"
      "CREATE TABLE organisation (id INTEGER PRIMARY KEY, registration INTEGER NOT NULL UNIQUE, "
      "password_hash TEXT NOT NULL, name_ar TEXT NOT NULL, name_en TEXT NOT NULL, city_id INTEGER);\n"
      "INSERT INTO organisation VALUES (7, 1001, 'x', 'a', 'b', NULL);\n" +
      certificate + "INSERT INTO CERTIFICATE (KARVENID, COMID, BILLSERIAL) VALUES (41, 7, 'OLD-41');\n");
}

std::vector<std::string> storedColumns(const std::string& uri, bool postgres) {
  auto columns = testsupport::queryStore(
      uri, postgres ? "SELECT upper(column_name) FROM information_schema.columns WHERE table_schema = "
                      "current_schema() AND table_name = 'certificate' ORDER BY ordinal_position"
                    : "SELECT name FROM pragma_table_info('CERTIFICATE') ORDER BY cid");
  return columns;
}

/// The described columns and the chamber's own (state-keeping) columns besides them.
std::vector<std::string> describedColumnNames() {
  std::vector<std::string> names;
  for (const Column& c : certificateColumns()) names.push_back(c.name);
  for (const char* own : {"SUBMITTEDAT", "DECIDEDAT", "OFFICERID", "REASON"}) names.emplace_back(own);
  return names;
}

TEST(MigrationTest, InitBringsAStoreOfThePreviousSchemaUpToTheDescription) {
  ServerProcess server;
  EmptyStore store(server, "previous.db");
  makePreviousSchema(store.uri());
  ASSERT_EQ(storedColumns(store.uri(), store.postgres()).size(),
            certificateColumns().size() - kAddedSince.size());

  const auto init = server.runCommand({"init", "--db", store.uri()});
  ASSERT_EQ(init.exitCode, 0) << init.err;

  auto stored = storedColumns(store.uri(), store.postgres());
  auto described = describedColumnNames();
  std::sort(stored.begin(), stored.end());
  std::sort(described.begin(), described.end());
  EXPECT_EQ(stored, described);
  // The stored certificate is kept, and is with the chamber as submitted.
  EXPECT_EQ(testsupport::queryStore(store.uri(), "SELECT BILLSERIAL FROM CERTIFICATE WHERE KARVENID = 41"),
            std::vector<std::string>{"OLD-41"});
  EXPECT_EQ(testsupport::queryStore(store.uri(), "SELECT CAST(STATUS AS TEXT) FROM CERTIFICATE"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(testsupport::queryStore(store.uri(), "SELECT CAST(active AS TEXT) FROM organisation"),
            std::vector<std::string>{"1"});
  // Missing tables and indexes are made, and the shared lists loaded into them.
  EXPECT_FALSE(testsupport::queryStore(store.uri(), "SELECT CAST(id AS TEXT) FROM country").empty());
  const auto index = testsupport::queryStore(
      store.uri(), store.postgres()
                       ? "SELECT indexname FROM pg_indexes WHERE indexname = 'certificate_company'"
                       : "SELECT name FROM sqlite_master WHERE type = 'index' AND name = "
                         "'certificate_company'");
  EXPECT_EQ(index, std::vector<std::string>{"certificate_company"});

  // A second init finds nothing to add and changes nothing.
  const auto again = server.runCommand({"init", "--db", store.uri()});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(storedColumns(store.uri(), store.postgres()).size(), describedColumnNames().size());
}

TEST(MigrationTest, TwoInstancesInitialisingOneStoreAtOnceBothSucceed) {
  ServerProcess server;
  EmptyStore store(server, "together.db");
  makePreviousSchema(store.uri());
  const auto dir = server.dbPath().parent_path();
  auto outputFile = [&](int n) { return (dir / ("init" + std::to_string(n) + ".out")).string(); };
  auto output = [&](int n) {
    std::ifstream in(outputFile(n));
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto runInit = [&](int n) {
    const std::string command =
        "'" + testsupport::serverBinary() + "' init --db '" + store.uri() + "' >'" + outputFile(n) + "' 2>&1";
    return std::system(command.c_str());
  };
  auto first = std::async(std::launch::async, runInit, 1);
  auto second = std::async(std::launch::async, runInit, 2);
  const int firstStatus = first.get();
  const int secondStatus = second.get();
  EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << output(1);
  EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0) << output(2);
  EXPECT_EQ(storedColumns(store.uri(), store.postgres()).size(), describedColumnNames().size());
}

}  // namespace
}  // namespace chambertest
