// SPDX-License-Identifier: MIT
// Several companies write certificates while the server is killed (kill -9) and, on PostgreSQL, the
// database stopped at once (pg_ctl stop -m immediate). After both start again every acknowledged
// certificate is there whole, and a change that was never acknowledged is there whole or not at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <map>
#include <set>
#include <thread>

#include "tests/chamber/ChamberFixture.h"

namespace chambertest {
namespace {

constexpr int kAcknowledgedBeforeCrash = 60;
constexpr int kMaxCertificatesPerWriter = 1000;  // a bound for a crash that never comes
constexpr auto kCrashDeadline = std::chrono::seconds(120);

struct Company {
  int id;
  int registration;
  std::string password;
};

/// What one writer did with a certificate: inserted with one seed's values, then changed to the next
/// seed's values. A request that failed or got no answer may or may not have been applied.
struct Written {
  int company = 0;
  int insertSeed = 0;
  bool insertAcknowledged = false;
  bool modifyAcknowledged = false;
  bool modifySent = false;
};

/// Logs in, counts down `loggedIn` whether or not that worked, then inserts and changes certificates of
/// one company until a request fails (the crash).
class Writer {
 public:
  Writer(const ServerProcess& server, Company company, std::atomic<int>& acknowledged, std::latch& loggedIn)
      : server_(server), company_(std::move(company)), acknowledged_(acknowledged), loggedIn_(loggedIn) {}

  std::map<std::string, Written> run() {
    HttpTestClient client(server_.host(), server_.port());
    const bool in = client.logIn(company_.registration, company_.password) == 1;
    loggedIn_.count_down();
    if (!in) return written_;
    for (int k = 0; k < kMaxCertificatesPerWriter; ++k) {
      const std::string serial = "CRASH-" + std::to_string(company_.id) + "-" + std::to_string(k);
      Written& w = written_[serial];
      w.company = company_.id;
      w.insertSeed = 2 * k;
      json row = certificateRow(company_.id, serial, w.insertSeed);
      if (!applied(client, {{"op", "insert"}, {"new", row}})) break;
      w.insertAcknowledged = true;
      const auto opened = client.open("CertListPR", {{"OrgID", company_.id}});
      if (opened.status != 200) break;
      const auto list = rowsOf(opened);
      if (list.empty() || list.front().at("BILLSERIAL") != serial) break;
      row["KARVENID"] = list.front().at("KARVENID");
      json change = certificateRow(company_.id, serial, w.insertSeed + 1);
      change.erase("KARVENID");
      w.modifySent = true;
      if (!applied(client, {{"op", "modify"}, {"old", row}, {"new", change}})) break;
      w.modifyAcknowledged = true;
    }
    return written_;
  }

 private:
  bool applied(HttpTestClient& client, const json& change) {
    const auto a = client.apply(kCertificate, applyBody(company_.id, json::array({change})));
    if (a.status != 200 || a.body.at("errorCount") != 0) return false;
    ++acknowledged_;
    return true;
  }

  const ServerProcess& server_;
  Company company_;
  std::atomic<int>& acknowledged_;
  std::latch& loggedIn_;
  std::map<std::string, Written> written_;
};

/// The stored certificate equals the row written with `seed`, column by column.
bool isWhole(const json& stored, const Written& w, const std::string& serial, int seed) {
  json expected = certificateRow(w.company, serial, seed);
  expected["KARVENID"] = stored.at("KARVENID");
  // The chamber's read-only columns (reason, dates, verification address) are not the client's to write.
  for (const auto& [name, value] : stored.items())
    if (!expected.contains(name)) expected[name] = value;
  return stored == expected;
}

/// The database is stopped in these tests, so on PostgreSQL they share a cluster of their own.
class CrashTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (testsupport::testStore().postgresUri.empty()) return;
    cluster_ = std::make_unique<testsupport::PostgresCluster>(std::filesystem::temp_directory_path() /
                                                              ("origin-crash-" + std::to_string(::getpid())));
  }
  static void TearDownTestSuite() { cluster_.reset(); }

  void SetUp() override {
    if (cluster_ && !cluster_->unavailable().empty()) GTEST_SKIP() << cluster_->unavailable();
    if (cluster_) options.postgres = cluster_->uri();
  }

  static std::unique_ptr<testsupport::PostgresCluster> cluster_;
  testsupport::ServerOptions options;
};

std::unique_ptr<testsupport::PostgresCluster> CrashTest::cluster_;

TEST_F(CrashTest, AfterKillingServerAndDatabaseEveryAcknowledgedCertificateIsThereWholeAndNothingHalf) {
  ServerProcess server(options);
  std::vector<Company> companies{{kDemoId, kDemoRegistration, server.password()},
                                 {kOtherId, kOtherRegistration, server.password()}};
  for (const int registration : {3001, 3002}) {
    const std::string password = "Crash-" + std::to_string(registration);
    const auto added = server.runCommand({"add-company", "--registration", std::to_string(registration),
                                          "--name-ar", "شركة", "--name-en", "Company"},
                                         password + "\n");
    ASSERT_EQ(added.exitCode, 0) << added.err;
    companies.push_back({std::stoi(added.out), registration, password});
  }

  std::atomic<int> acknowledged{0};
  // The crash waits for every writer's login: one still logging in would meet a dead server there.
  std::latch loggedIn(static_cast<std::ptrdiff_t>(companies.size()));
  std::vector<std::map<std::string, Written>> results(companies.size());
  std::vector<std::thread> writers;
  for (std::size_t i = 0; i < companies.size(); ++i)
    writers.emplace_back([&, i] { results[i] = Writer(server, companies[i], acknowledged, loggedIn).run(); });
  loggedIn.wait();
  const auto deadline = std::chrono::steady_clock::now() + kCrashDeadline;
  while (acknowledged < kAcknowledgedBeforeCrash && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  if (cluster_) cluster_->crash();
  server.kill();
  for (auto& t : writers) t.join();
  ASSERT_GE(acknowledged, kAcknowledgedBeforeCrash) << "the writers did not get going";

  if (cluster_) cluster_->resume();
  server.start();
  std::map<std::string, Written> written;
  for (auto& r : results) written.merge(r);
  std::size_t acknowledgedCertificates = 0;
  for (const auto& company : companies) {
    HttpTestClient client(server.host(), server.port());
    ASSERT_EQ(client.logIn(company.registration, company.password), 1);
    std::set<std::string> stored;
    for (const auto& listed : rowsOf(client.open("CertListPR", {{"OrgID", company.id}}))) {
      const std::string serial = listed.at("BILLSERIAL");
      stored.insert(serial);
      const auto it = written.find(serial);
      ASSERT_NE(it, written.end()) << serial << " was never written";
      const Written& w = it->second;
      const auto read =
          rowsOf(client.open(kCertificate, {{"COMID", company.id}, {"KARVENID", listed.at("KARVENID")}}));
      ASSERT_EQ(read.size(), 1u) << serial;
      const json& row = read.front();
      const bool inserted = isWhole(row, w, serial, w.insertSeed);
      const bool modified = isWhole(row, w, serial, w.insertSeed + 1);
      if (w.modifyAcknowledged)
        EXPECT_TRUE(modified) << serial << " lost its acknowledged change: " << row;
      else if (w.modifySent)
        EXPECT_TRUE(inserted || modified) << serial << " is half changed: " << row;
      else
        EXPECT_TRUE(inserted) << serial << " is half inserted: " << row;
    }
    for (const auto& [serial, w] : written) {
      if (w.company != company.id || !w.insertAcknowledged) continue;
      ++acknowledgedCertificates;
      EXPECT_TRUE(stored.count(serial)) << serial << " was acknowledged and is gone";
    }
  }
  EXPECT_GT(acknowledgedCertificates, 0u);
}

TEST_F(CrashTest, AServerWhoseDatabaseRestartedAnswersAgainWithoutARestartOfItsOwn) {
  if (!cluster_) GTEST_SKIP() << "a database of its own to restart: PostgreSQL only";
  ServerProcess server(options);
  HttpTestClient client(server.host(), server.port());
  ASSERT_EQ(client.logIn(kDemoRegistration, server.password()), 1);
  const auto before = client.apply(
      kCertificate,
      applyBody(kDemoId, json::array({{{"op", "insert"}, {"new", certificateRow(kDemoId, "BEFORE")}}})));
  ASSERT_EQ(before.status, 200) << before.body;

  cluster_->crash();
  cluster_->resume();
  // The server's connections to the database were cut while idle; each is opened again on its next use.
  const auto list = client.open("CertListPR", {{"OrgID", kDemoId}});
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(rowsOf(list).front().at("BILLSERIAL"), "BEFORE");
  const auto after = client.apply(
      kCertificate,
      applyBody(kDemoId, json::array({{{"op", "insert"}, {"new", certificateRow(kDemoId, "AFTER")}}})));
  EXPECT_EQ(after.status, 200) << after.body;
  EXPECT_EQ(client.get("/datasnap/health").status, 200);
}

}  // namespace
}  // namespace chambertest
