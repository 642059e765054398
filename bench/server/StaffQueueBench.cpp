// SPDX-License-Identifier: MIT
// The staff queue on 1,000,000 certificates: its first page and each kind of search through the staff API
// (HTTP, session, JSON) against the same query written by hand and run on the same indexes; then issues
// per second with 8 officers at once, and whether the issued numbers are consecutive afterwards.
//
//   bench_staff_queue [sqlite|postgresql://...] [certificates]
// A PostgreSQL URI names an empty database to fill. One run; medians and 99th percentiles in ms.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "chamber/ArabicFold.h"
#include "chamber/Database.h"
#include "chamber/Office.h"
#include "chamber/Queue.h"
#include "chamber/Secrets.h"
#include "chamber/Server.h"
#include "chamber/Signing.h"
#include "chamber/Store.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using platform::data::FieldType;
using platform::data::Value;

constexpr int kCompanies = 50;
constexpr int kImporters = 1000;
constexpr int kRounds = 200;
constexpr int kOfficers = 8;
constexpr int kIssuesPerOfficer = 50;
constexpr const char* kPassword = "bench officer password";

struct Figures {
  double p50 = 0;
  double p99 = 0;
};

Figures figures(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

template <typename Work>
Figures timed(int rounds, Work work) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    work(i);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return figures(std::move(ms));
}

/// Fills the store set-wise: importers with Arabic names, then the certificates from a series, then their
/// search texts from the importers' folded names.
void fill(chamber::Database& db, int certificates) {
  chamber::Store store(db);
  chamber::WriteTransaction tx(db);
  for (int c = 1; c <= kCompanies; ++c)
    store.addCompany(
        {0, 5000 + c, "x", "شركة رقم " + std::to_string(c), "Company " + std::to_string(c), std::nullopt}, c);
  const std::vector<std::string> words{"الأمل",  "النور",   "الإسراء", "القدس",
                                       "البركة", "المدينة", "الخليج",  "الرياض"};
  const bool pg = db.dialect() == chamber::Dialect::Postgres;
  db.executeScript("CREATE TEMP TABLE bench_fold (id INTEGER PRIMARY KEY, text TEXT)");
  for (int i = 1; i <= kImporters; ++i) {
    const std::string name = "شركة " + words[i % words.size()] + " للتجارة " + std::to_string(i);
    const std::string english = "Trading House " + std::to_string(i);
    store.addImporter(1 + i % kCompanies, {name, english}, 400, "عمان", {{2026, 1, 1}, 0, 0, 0});
    db.execute("INSERT INTO bench_fold (id, text) VALUES (?, ?)",
               {i, chamber::foldForSearch(name + " " + english)});
  }
  // Submitted over the last 1,000,000 minutes; every tenth issued, every twentieth returned.
  const std::string series =
      pg ? "SELECT n FROM generate_series(1, ?) AS n"
         : "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < ?) SELECT n FROM s";
  const std::string stamp = pg ? "to_char(TIMESTAMP '2025-01-01' + n * INTERVAL '30 seconds', "
                                 "'YYYY-MM-DD\"T\"HH24:MI:SS')"
                               : "strftime('%Y-%m-%dT%H:%M:%S', '2025-01-01', '+' || (n * 30) || ' seconds')";
  const std::string pad = pg ? "lpad(CAST(n AS TEXT), 7, '0')" : "substr('0000000' || n, -7, 7)";
  db.execute(
      "INSERT INTO CERTIFICATE (COMID, CERTLANG, BILLSERIAL, IMPORTERAGENTORGANIZATION, "
      "OPERATIONTOTALAMOUNT, CURRENCYID, STATUS, SERIALNUMBER, SUBMITTEDAT) SELECT 1 + n % " +
          std::to_string(kCompanies) + ", n % 2, 'INV-' || " + pad + ", 1 + n % " +
          std::to_string(kImporters) +
          ", n * 1.5, 1, CASE WHEN n % 10 = 0 THEN 5 WHEN n % 20 = 1 THEN 3 ELSE 1 END, CASE WHEN n % 10 = 0 "
          "THEN 'BCH-2025-' || " +
          pad + " END, " + stamp + " FROM (" + series + ") AS t",
      {certificates});
  db.execute(
      pg ? "INSERT INTO certificate_search (certificate, importer) SELECT c.KARVENID, f.text FROM "
           "CERTIFICATE "
           "c JOIN bench_fold f ON f.id = c.IMPORTERAGENTORGANIZATION"
         : "INSERT INTO certificate_search (rowid, importer) SELECT c.KARVENID, f.text FROM CERTIFICATE c "
           "JOIN bench_fold f ON f.id = c.IMPORTERAGENTORGANIZATION",
      {});
  tx.commit();
  db.executeScript("ANALYZE");
}

class Staff {
 public:
  Staff(int port, const std::string& login) : http_("127.0.0.1", port) {
    http_.set_read_timeout(120);
    const auto res = http_.Post("/chamber/api/login", json{{"login", login}, {"password", kPassword}}.dump(),
                                "application/json");
    if (!res || res->status != 200) throw std::runtime_error("login failed for " + login);
    const std::string cookie = res->get_header_value("Set-Cookie");
    headers_ = {{"Cookie", cookie.substr(0, cookie.find(';'))},
                {"X-CSRF-Token", json::parse(res->body).at("csrf").get<std::string>()}};
  }
  json get(const std::string& path) {
    const auto res = http_.Get(path, headers_);
    if (!res || res->status != 200) throw std::runtime_error("GET " + path + " failed");
    return json::parse(res->body);
  }
  int post(const std::string& path) {
    const auto res = http_.Post(path, headers_, "{}", "application/json");
    return res ? res->status : 0;
  }

 private:
  httplib::Client http_;
  httplib::Headers headers_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string target = argc > 1 ? argv[1] : "sqlite";
  const int certificates = argc > 2 ? std::stoi(argv[2]) : 1'000'000;
  const auto dir =
      std::filesystem::temp_directory_path() / ("origin-queue-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string uri = target == "sqlite" ? "sqlite:" + (dir / "bench.db").string() : target;

  auto db = chamber::openDatabase(uri);
  chamber::Store(*db).migrate();
  auto started = Clock::now();
  fill(*db, certificates);
  std::printf("filled %d certificates in %.1f s (%s)\n", certificates,
              std::chrono::duration<double>(Clock::now() - started).count(),
              target == "sqlite" ? "SQLite" : "PostgreSQL");

  const chamber::AuditContext local{{chamber::Role::Admin, 0}, "local", chamber::utcNow()};
  const std::string hash = chamber::hashPassword(kPassword);
  std::vector<std::int32_t> officers;
  for (int i = 0; i < kOfficers; ++i)
    officers.push_back(chamber::Office(*db).addStaff(
        {0, "officer" + std::to_string(i), "Officer", hash, false, true}, local));

  chamber::ServerSettings settings;
  settings.http.port = 0;
  settings.threads = 8;
  settings.signingKeyFile = (dir / "signing.key").string();
  chamber::SigningKey::create(settings.signingKeyFile);
  settings.numberPrefix = "BCH";
  chamber::ChamberServer server(settings, [uri] { return chamber::openDatabase(uri); });
  const int port = server.bind();
  std::thread serving([&] { server.run(); });

  auto staff = std::make_unique<Staff>(port, "officer0");
  struct Case {
    const char* what;
    std::string query;
    chamber::QueueFilter filter;
  };
  auto filter = [](auto change) {
    chamber::QueueFilter f;
    change(f);
    return f;
  };
  const std::vector<Case> cases{
      {"first page", "", {}},
      {"state 1", "state=1", filter([](auto& f) { f.states = {1}; })},
      {"company", "company=7", filter([](auto& f) { f.company = 7; })},
      {"invoice exact", "invoice=INV-0500000", filter([](auto& f) { f.invoice = "INV-0500000"; })},
      {"invoice prefix", "invoice=INV-05000&match=prefix", filter([](auto& f) {
         f.invoice = "INV-05000";
         f.prefix = true;
       })},
      {"number exact", "number=BCH-2025-0500000", filter([](auto& f) { f.number = "BCH-2025-0500000"; })},
      {"number prefix", "number=BCH-2025-05000&match=prefix", filter([](auto& f) {
         f.number = "BCH-2025-05000";
         f.prefix = true;
       })},
      {"importer substring",
       "importer=%D8%A7%D9%84%D8%A7%D9%85%D9%84%20%D9%84%D9%84%D8%AA%D8%AC%D8%A7%D8%B1%D9%87%20"
       "16",
       filter([](auto& f) { f.importer = "الامل للتجاره 16"; })},
  };
  std::printf("%-20s %10s %10s %10s %10s %8s\n", "query", "api p50", "api p99", "hand p50", "hand p99",
              "ratio");
  for (const auto& c : cases) {
    const auto api = timed(kRounds, [&](int) { staff->get("/chamber/api/certificates?" + c.query); });
    // By hand: the same statements with the same parameters, straight on a connection (page and total).
    chamber::Queue queue(*db);
    std::vector<Value> params;
    std::string page = queue.pageSql(c.filter, params);
    auto pageParams = params;
    pageParams.emplace_back(50);
    pageParams.emplace_back(0);
    std::vector<FieldType> types(17, FieldType::Text);
    const auto where = page.find(" WHERE ");
    const auto order = page.find(" ORDER BY ");
    const std::string count =
        "SELECT COUNT(*) FROM CERTIFICATE c" +
        (where == std::string::npos ? std::string() : page.substr(where, order - where));
    const auto hand = timed(kRounds, [&](int) {
      db->query(page, pageParams, types);
      db->query(count, params, {FieldType::Number});
    });
    std::printf("%-20s %10.2f %10.2f %10.2f %10.2f %8.2f\n", c.what, api.p50, api.p99, hand.p50, hand.p99,
                api.p50 / hand.p50);
  }

  // 8 officers, each issuing the certificates it holds, at once.
  std::vector<std::vector<int>> held(kOfficers);
  const auto free = db->query("SELECT KARVENID FROM CERTIFICATE WHERE STATUS = 1 ORDER BY KARVENID LIMIT ?",
                              {kOfficers * kIssuesPerOfficer}, {FieldType::Integer});
  for (std::size_t i = 0; i < free.size(); ++i) {
    const int id = std::get<std::int32_t>(free[i][0]);
    held[i % kOfficers].push_back(id);
    db->execute("UPDATE CERTIFICATE SET STATUS = 2, OFFICERID = ? WHERE KARVENID = ?",
                {officers[i % kOfficers], id});
  }
  std::vector<std::unique_ptr<Staff>> clients;
  for (int i = 0; i < kOfficers; ++i)
    clients.push_back(std::make_unique<Staff>(port, "officer" + std::to_string(i)));
  std::vector<std::vector<double>> latencies(kOfficers);
  std::atomic<int> failed{0};
  started = Clock::now();
  std::vector<std::thread> threads;
  for (int o = 0; o < kOfficers; ++o)
    threads.emplace_back([&, o] {
      for (const int id : held[o]) {
        const auto t = Clock::now();
        if (clients[o]->post("/chamber/api/certificates/" + std::to_string(id) + "/issue") != 200) ++failed;
        latencies[o].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
      }
    });
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::vector<double> all;
  for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  const auto issue = figures(all);
  const auto numbers = db->query(
      "SELECT SERIALNUMBER FROM CERTIFICATE WHERE SERIALNUMBER LIKE 'BCH-20__-______' "
      "AND SERIALNUMBER NOT LIKE 'BCH-2025-%' ORDER BY SERIALNUMBER",
      {}, {FieldType::Text});
  bool consecutive = numbers.size() == all.size();
  for (std::size_t i = 0; i < numbers.size() && consecutive; ++i)
    consecutive = std::stoi(std::get<std::string>(numbers[i][0]).substr(9)) == static_cast<int>(i + 1);
  std::printf(
      "issues: %zu by %d officers at once, %.1f per second, p50 %.2f ms, p99 %.2f ms, %d failed, numbers "
      "%s\n",
      all.size(), kOfficers, static_cast<double>(all.size()) / seconds, issue.p50, issue.p99, failed.load(),
      consecutive ? "consecutive from 1" : "NOT consecutive");
  // The clients' keep-alive connections end first, so that the server stops at once.
  staff.reset();
  clients.clear();
  server.stop();
  serving.join();
  db.reset();
  std::filesystem::remove_all(dir);
  return consecutive && failed == 0 ? 0 : 1;
}
