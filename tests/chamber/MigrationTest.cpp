// SPDX-License-Identifier: MIT
// `init` on a store made by an earlier origin-server: what the store's form gained since is added, rows and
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

#include "chamber/store/Database.h"
#include "chamber/store/Schema.h"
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

/// The certificate's columns of the contract and the chamber's own (state-keeping) columns besides them.
std::vector<std::string> presentColumnNames() {
  std::vector<std::string> names;
  for (const Column& c : certificateColumns()) names.push_back(c.name);
  for (const char* own : {"SUBMITTEDAT", "DECIDEDAT", "OFFICERID", "REASON"}) names.emplace_back(own);
  return names;
}

/// The store's certificate table has this server's columns, in any order.
void expectThisServersColumns(const EmptyStore& store) {
  auto stored = storedColumns(store.uri(), store.postgres());
  auto present = presentColumnNames();
  std::sort(stored.begin(), stored.end());
  std::sort(present.begin(), present.end());
  EXPECT_EQ(stored, present);
}

TEST(MigrationTest, InitBringsAStoreOfThePreviousSchemaToThePresentForm) {
  ServerProcess server;
  EmptyStore store(server, "previous.db");
  makePreviousSchema(store.uri());
  ASSERT_EQ(storedColumns(store.uri(), store.postgres()).size(),
            certificateColumns().size() - kAddedSince.size());

  const auto init = server.runCommand({"init", "--db", store.uri()});
  ASSERT_EQ(init.exitCode, 0) << init.err;

  expectThisServersColumns(store);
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
  EXPECT_EQ(storedColumns(store.uri(), store.postgres()).size(), presentColumnNames().size());
}

/// A store as a server before the ledger left it, and what `init` makes of its rows.
struct EarlierStore {
  const char* name;
  int version;
  bool sessions;         ///< it has a session table (with the idle column from version 2 on) with one session
  bool chamberSide;      ///< its certificates have the chamber's own columns
  bool activeCompanies;  ///< its companies can be deactivated
  // After init:
  const char* state;      ///< the certificate's STATUS
  const char* number;     ///< its SERIALNUMBER ("" for none)
  const char* submitted;  ///< its SUBMITTEDAT
  const char* idle;       ///< the session's idle_until_ms
};

constexpr const char* kEntered = "2026-01-02T03:04:05";
constexpr const char* kSubmitted = "2026-02-03T04:05:06";

/// The store of `c`, with company 7, its certificate 41 (issued as number N-41 where the table has the
/// columns) and a session of company 7.
void makeEarlierStore(const std::string& uri, const EarlierStore& c) {
  std::string certificate = "CREATE TABLE CERTIFICATE (";
  for (const Column& column : certificateColumns()) {
    if (c.version == 1 && kAddedSince.contains(column.name)) continue;
    std::string type = "TEXT";
    if (column.type == "integer") type = column.name == "KARVENID" ? "INTEGER PRIMARY KEY" : "INTEGER";
    if (column.type == "number") type = "DOUBLE PRECISION";
    certificate += (certificate.back() == '(' ? "" : ", ") + column.name + " " + type;
  }
  if (c.chamberSide) certificate += ", SUBMITTEDAT TEXT, DECIDEDAT TEXT, OFFICERID INTEGER, REASON TEXT";
  certificate += ");\n";
  std::string script =
      "CREATE TABLE schema_version (version INTEGER NOT NULL);\n"
      "INSERT INTO schema_version (version) VALUES (" +
      std::to_string(c.version) +
      ");\n"
      "CREATE TABLE organisation (id INTEGER PRIMARY KEY, registration INTEGER NOT NULL UNIQUE, "
      "password_hash TEXT NOT NULL, name_ar TEXT NOT NULL, name_en TEXT NOT NULL, city_id INTEGER" +
      std::string(c.activeCompanies ? ", active INTEGER NOT NULL DEFAULT 1" : "") +
      ");\n"
      "INSERT INTO organisation (id, registration, password_hash, name_ar, name_en) VALUES "
      "(7, 1001, 'x', 'a', 'b');\n" +
      certificate;
  if (c.sessions)
    script += std::string(
                  "CREATE TABLE session (token_hash TEXT PRIMARY KEY, organisation_id INTEGER NOT NULL, "
                  "expires_at TEXT NOT NULL") +
              (c.version >= 2 ? ", idle_until_ms DOUBLE PRECISION);\n" : ");\n") +
              "INSERT INTO session VALUES ('t', 7, '2099-01-01T00:00:00'" + (c.version >= 2 ? ", 5000" : "") +
              ");\n";
  script +=
      std::string(
          "INSERT INTO CERTIFICATE (KARVENID, COMID, BILLSERIAL, INSERTDATE) VALUES (41, 7, 'OLD-41', '") +
      kEntered + "');\n";
  if (c.version >= 2) script += "UPDATE CERTIFICATE SET STATUS = 5, SERIALNUMBER = 'N-41';\n";
  if (c.chamberSide) script += std::string("UPDATE CERTIFICATE SET SUBMITTEDAT = '") + kSubmitted + "';\n";
  chamber::openDatabase(uri)->executeScript(script);
}

std::vector<std::string> storedVersion(const std::string& uri) {
  return testsupport::queryStore(uri, "SELECT CAST(version AS TEXT) FROM schema_version");
}

std::vector<std::string> certificate41(const std::string& uri) {
  return testsupport::queryStore(
      uri,
      "SELECT BILLSERIAL || '|' || CAST(STATUS AS TEXT) || '|' || COALESCE(SERIALNUMBER, '') || '|' || "
      "SUBMITTEDAT FROM CERTIFICATE WHERE KARVENID = 41");
}

TEST(MigrationTest, InitBringsAStoreOfEveryEarlierVersionToThisServersVersion) {
  const std::string latest = std::to_string(chamber::migrationLedger().back().version);
  // Until the chamber kept its own side, a certificate's state and number were the company's: they are
  // reset to submitted, as sent when it was entered. Sessions of version 1 end (their clients log in
  // again); later ones go on.
  const std::vector<EarlierStore> cases{
      {"version 1", 1, true, false, false, "1", "", kEntered, "0"},
      {"version 2", 2, true, false, false, "1", "", kEntered, "5000"},
      {"version 2 with the chamber's side", 2, true, true, false, "5", "N-41", kSubmitted, "5000"},
      {"version 2 with deactivation", 2, true, true, true, "5", "N-41", kSubmitted, "5000"},
      {"version 4, before supporting documents", 4, true, true, true, "5", "N-41", kSubmitted, "5000"},
  };
  ServerProcess server;
  int n = 0;
  for (const EarlierStore& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyStore store(server, "earlier" + std::to_string(++n) + ".db");
    makeEarlierStore(store.uri(), c);

    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run == 1 ? "init" : "a second init, which finds nothing to do");
      const auto init = server.runCommand({"init", "--db", store.uri()});
      ASSERT_EQ(init.exitCode, 0) << init.err;
      expectThisServersColumns(store);
      EXPECT_EQ(certificate41(store.uri()), std::vector<std::string>{std::string("OLD-41|") + c.state + "|" +
                                                                     c.number + "|" + c.submitted});
      EXPECT_EQ(testsupport::queryStore(store.uri(), "SELECT CAST(active AS TEXT) FROM organisation"),
                std::vector<std::string>{"1"});
      EXPECT_EQ(testsupport::queryStore(store.uri(),
                                        "SELECT CAST(CAST(idle_until_ms AS INTEGER) AS TEXT) FROM session"),
                std::vector<std::string>{c.idle});
      // The staff queue's search knows the certificate.
      EXPECT_EQ(testsupport::queryStore(store.uri(), "SELECT CAST(COUNT(*) AS TEXT) FROM certificate_search"),
                std::vector<std::string>{"1"});
      EXPECT_EQ(storedVersion(store.uri()), std::vector<std::string>{latest});
      // The change feed starts empty.
      EXPECT_EQ(testsupport::queryStore(store.uri(), "SELECT CAST(COUNT(*) AS TEXT) FROM certificate_change"),
                std::vector<std::string>{"0"});
      // Its certificates can carry documents from now on, and carry none yet.
      EXPECT_EQ(testsupport::queryStore(store.uri(), "SELECT CAST(COUNT(*) AS TEXT) FROM certificate_document"),
                std::vector<std::string>{"0"});
    }
  }
}

TEST(MigrationTest, AStoreOfVersion5KeepsItsAuditAndGainsTheChangedBoxes) {
  ServerProcess server;
  EmptyStore store(server, "version5.db");
  const auto made = server.runCommand({"init", "--db", store.uri()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // The audit trail as version 5 had it, with a line in it.
  chamber::openDatabase(store.uri())
      ->executeScript(
          "INSERT INTO audit (at, role, actor_id, actor_name, client_address, action, certificate, company, "
          "from_state, to_state, reason) VALUES ('2026-01-02T03:04:05', 'company', 7, 'b', '10.0.0.1', "
          "'modify', 41, 7, 3, 1, '');\n"
          "ALTER TABLE audit DROP COLUMN changes;\n"
          "UPDATE schema_version SET version = 5;\n");
  const auto init = server.runCommand({"init", "--db", store.uri()});
  ASSERT_EQ(init.exitCode, 0) << init.err;
  EXPECT_EQ(testsupport::queryStore(store.uri(), "SELECT action || '|' || COALESCE(changes, 'none') FROM audit"),
            std::vector<std::string>{"modify|none"});
  EXPECT_EQ(storedVersion(store.uri()),
            std::vector<std::string>{std::to_string(chamber::migrationLedger().back().version)});
}

TEST(MigrationTest, AStoreInThePresentFormStampedByTheLastServerBeforeTheLedgerKeepsEverything) {
  ServerProcess server;
  EmptyStore store(server, "present.db");
  const auto made = server.runCommand({"init", "--db", store.uri()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  chamber::openDatabase(store.uri())
      ->executeScript(
          std::string(
              "INSERT INTO organisation (id, registration, password_hash, name_ar, name_en, active) "
              "VALUES (7, 1001, 'x', 'a', 'b', 0);\n"
              "INSERT INTO session (token_hash, organisation_id, expires_at, idle_until_ms) VALUES "
              "('t', 7, '2099-01-01T00:00:00', 5000);\n"
              "INSERT INTO CERTIFICATE (KARVENID, COMID, BILLSERIAL, INSERTDATE, STATUS, SERIALNUMBER, "
              "SUBMITTEDAT, REASON) VALUES (41, 7, 'OLD-41', '") +
          kEntered + "', 6, 'N-41', '" + kSubmitted +
          "', 'revoked');\n"
          "UPDATE schema_version SET version = 2;\n");

  const auto init = server.runCommand({"init", "--db", store.uri()});
  ASSERT_EQ(init.exitCode, 0) << init.err;
  EXPECT_EQ(certificate41(store.uri()), std::vector<std::string>{std::string("OLD-41|6|N-41|") + kSubmitted});
  EXPECT_EQ(testsupport::queryStore(store.uri(), "SELECT REASON FROM CERTIFICATE"),
            std::vector<std::string>{"revoked"});
  EXPECT_EQ(testsupport::queryStore(store.uri(), "SELECT CAST(active AS TEXT) FROM organisation"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(testsupport::queryStore(store.uri(),
                                    "SELECT CAST(CAST(idle_until_ms AS INTEGER) AS TEXT) FROM session"),
            std::vector<std::string>{"5000"});
  EXPECT_EQ(storedVersion(store.uri()),
            std::vector<std::string>{std::to_string(chamber::migrationLedger().back().version)});
}

TEST(MigrationTest, AStoreOfANewerServerIsRefusedAndLeftAsItIs) {
  ServerProcess server;
  EmptyStore store(server, "newer.db");
  const auto made = server.runCommand({"init", "--db", store.uri()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string newer = std::to_string(chamber::migrationLedger().back().version + 1);
  chamber::openDatabase(store.uri())->executeScript("UPDATE schema_version SET version = " + newer);
  const auto init = server.runCommand({"init", "--db", store.uri()});
  EXPECT_EQ(init.exitCode, 1);
  EXPECT_NE(init.err.find("made by a newer origin-server"), std::string::npos) << init.err;
  EXPECT_EQ(storedVersion(store.uri()), std::vector<std::string>{newer});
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
  EXPECT_EQ(storedColumns(store.uri(), store.postgres()).size(), presentColumnNames().size());
}

}  // namespace
}  // namespace chambertest
