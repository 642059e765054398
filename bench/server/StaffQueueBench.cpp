// SPDX-License-Identifier: MIT
// The staff queue on 1,000,000 certificates: its first page and each kind of search through the staff API
// (HTTP, session, filters, the server's own SQL, JSON) against the same page and total asked by a query
// written by hand on the same indexes, straight on a connection; then issues per second with 8 officers
// at once, and whether the issued numbers are consecutive afterwards.
//
//   bench_staff_queue [sqlite|postgresql://...] [certificates] [keep]
// A PostgreSQL URI names an empty database to fill; "keep" leaves the SQLite file in place afterwards (to
// look at its query plans). One run; medians and 99th percentiles in ms. The
// server writes a line per request to standard error: send it elsewhere (2>/dev/null).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "bench/load/Percentile.h"
#include "chamber/store/ArabicFold.h"
#include "chamber/store/Database.h"
#include "chamber/office/Office.h"
#include "chamber/store/ReferenceData.h"
#include "chamber/office/Secrets.h"
#include "chamber/wire/Server.h"
#include "chamber/office/Signing.h"
#include "chamber/store/Store.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using platform::data::FieldType;
using platform::data::Value;

constexpr int kCompanies = 50;
constexpr int kImporters = 1000;
constexpr int kRounds = 100;
constexpr int kPageSize = 50;
constexpr int kOfficers = 8;
constexpr int kIssuesPerOfficer = 50;
constexpr int kCountryJordan = 400;
constexpr const char* kPassword = "bench officer password";
constexpr const char* kPrefix = "BCH";

struct Figures {
  double p50 = 0;
  double p99 = 0;
};

Figures figures(const std::vector<double>& ms) {
  return {load::percentile(ms, load::kP50), load::percentile(ms, load::kP99)};
}

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// The two ways of asking, round by round in turn, so that both meet the same load of a shared machine.
template <typename Api, typename Hand>
std::pair<Figures, Figures> timedInTurn(Api api, Hand hand) {
  std::vector<double> apiMs;
  std::vector<double> handMs;
  for (int i = 0; i < kRounds; ++i) {
    auto start = Clock::now();
    api();
    apiMs.push_back(millisSince(start));
    start = Clock::now();
    hand();
    handMs.push_back(millisSince(start));
  }
  return {figures(apiMs), figures(handMs)};
}

/// Fills the store set-wise in one transaction: the reference lists, companies, importers with Arabic
/// names, then the certificates from a series (one submission every 30 seconds from 2025-01-01; every
/// tenth issued with a number of 2025, every twentieth returned), then their search texts from the
/// importers' folded names.
void fill(chamber::Database& db, int certificates) {
  chamber::Store store(db);
  chamber::WriteTransaction tx(db);
  chamber::loadReferenceLists(store, {});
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
    const auto id = store.addImporter(1 + i % kCompanies, {name, english}, kCountryJordan, "عمان",
                                      {{2026, 1, 1}, 0, 0, 0});
    db.execute("INSERT INTO bench_fold (id, text) VALUES (?, ?)",
               {id, chamber::foldForSearch(name + " " + english)});
  }
  const std::string series =
      pg ? "SELECT n FROM generate_series(1, ?) AS n"
         : "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < ?) SELECT n FROM s";
  const std::string stamp = pg ? "to_char(TIMESTAMP '2025-01-01' + n * INTERVAL '30 seconds', "
                                 "'YYYY-MM-DD\"T\"HH24:MI:SS')"
                               : "strftime('%Y-%m-%dT%H:%M:%S', '2025-01-01', '+' || (n * 30) || ' seconds')";
  const auto pad = [pg](const std::string& number, int digits) {
    const std::string zeros(static_cast<std::size_t>(digits), '0');
    return pg ? "lpad(CAST(" + number + " AS TEXT), " + std::to_string(digits) + ", '0')"
              : "substr('" + zeros + "' || (" + number + "), -" + std::to_string(digits) + ", " +
                    std::to_string(digits) + ")";
  };
  const std::string firstImporter = "(SELECT MIN(id) FROM importer)";
  db.execute(
      "INSERT INTO CERTIFICATE (COMID, CERTLANG, BILLSERIAL, IMPORTERAGENTORGANIZATION, "
      "OPERATIONTOTALAMOUNT, CURRENCYID, STATUS, SERIALNUMBER, SUBMITTEDAT) SELECT 1 + n % " +
          std::to_string(kCompanies) + ", 1 + n % 2, 'INV-' || " + pad("n", 7) + ", " + firstImporter +
          " + n % " + std::to_string(kImporters) +
          ", n * 1.5, (SELECT MIN(id) FROM currency), CASE WHEN n % 10 = 0 THEN 5 WHEN n % 20 = 1 THEN 3 "
          "ELSE 1 END, CASE WHEN n % 10 = 0 THEN '" +
          kPrefix + "-2025-' || " + pad("n / 10", 6) + " END, " + stamp + " FROM (" + series + ") AS t",
      {certificates});
  db.execute(
      pg ? "INSERT INTO certificate_search (certificate, importer) SELECT c.KARVENID, f.text FROM "
           "CERTIFICATE c JOIN bench_fold f ON f.id = c.IMPORTERAGENTORGANIZATION"
         : "INSERT INTO certificate_search (rowid, importer) SELECT c.KARVENID, f.text FROM CERTIFICATE c "
           "JOIN bench_fold f ON f.id = c.IMPORTERAGENTORGANIZATION",
      {});
  db.executeScript("DROP TABLE bench_fold");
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
  /// The answer's body unread (what is timed), or a throw for any status but 200.
  std::string get(const std::string& path) {
    const auto res = http_.Get(path, headers_);
    if (!res || res->status != 200) throw std::runtime_error("GET " + path + " failed");
    return res->body;
  }
  /// The answer's body, or a throw for any status but 200.
  json post(const std::string& path) {
    const auto res = http_.Post(path, headers_, "{}", "application/json");
    if (!res || res->status != 200)
      throw std::runtime_error("POST " + path + " answered " + std::to_string(res ? res->status : 0));
    return json::parse(res->body);
  }

 private:
  httplib::Client http_;
  httplib::Headers headers_;
};

/// One kind of search: the staff API's query string, and the page and total asked by hand.
struct Case {
  const char* what;
  std::string query;
  std::string join;  ///< a join the hand-written query needs (the search table)
  std::string where;
  std::vector<Value> params;
};

/// The columns of a queue row, names resolved, as the staff API shows them.
constexpr const char* kHandColumns =
    "SELECT c.KARVENID, c.STATUS, c.SERIALNUMBER, c.CERTLANG, c.COMID, o.registration, o.name_ar, o.name_en, "
    "c.BILLSERIAL, CASE WHEN c.CERTLANG = 2 THEN i.name_en ELSE i.name_ar END, c.OPERATIONTOTALAMOUNT, "
    "cu.code, c.SUBMITTEDAT, c.DECIDEDAT, c.OFFICERID, s.name, c.REASON FROM CERTIFICATE c ";
constexpr std::size_t kColumnCount = 17;
constexpr const char* kHandJoins =
    " LEFT JOIN organisation o ON o.id = c.COMID LEFT JOIN importer i ON i.id = c.IMPORTERAGENTORGANIZATION "
    "LEFT JOIN currency cu ON cu.id = c.CURRENCYID LEFT JOIN staff s ON s.id = c.OFFICERID AND c.STATUS = 2";

std::vector<Case> cases(chamber::Dialect dialect, std::int32_t company) {
  const bool pg = dialect == chamber::Dialect::Postgres;
  // The invoice and number indexes compare byte by byte; on PostgreSQL a query says so to use them.
  const std::string c = pg ? " COLLATE \"C\"" : "";
  // Typed with the variants a clerk may write; stored, and asked by hand, folded.
  const std::string importer = "الأمل للتجارة 16";
  const std::string folded = "الامل للتجاره 16";
  const std::string companyText = std::to_string(company);
  std::vector<Case> out{
      {"first page", "", "", "", {}},
      {"state 1", "state=1", "", "WHERE c.STATUS = 1", {}},
      {"state 3,4", "state=3,4", "", "WHERE c.STATUS IN (3, 4)", {}},
      {"company", "company=" + companyText, "", "WHERE c.COMID = ?", {company}},
      {"company, state 1",
       "company=" + companyText + "&state=1",
       "",
       "WHERE c.COMID = ? AND c.STATUS = 1",
       {company}},
      {"one week",
       "from=2025-06-01&to=2025-06-07",
       "",
       "WHERE c.SUBMITTEDAT >= '2025-06-01T00:00:00' AND c.SUBMITTEDAT < '2025-06-08T00:00:00'",
       {}},
      {"invoice exact", "invoice=INV-0500001", "", "WHERE c.BILLSERIAL" + c + " = 'INV-0500001'", {}},
      {"invoice prefix",
       "invoice=INV-05000&match=prefix",
       "",
       "WHERE c.BILLSERIAL" + c + " >= 'INV-05000' AND c.BILLSERIAL" + c + " < 'INV-05001'",
       {}},
      {"number exact", "number=BCH-2025-050000", "", "WHERE c.SERIALNUMBER" + c + " = 'BCH-2025-050000'", {}},
      {"number prefix",
       "number=BCH-2025-0500&match=prefix",
       "",
       "WHERE c.SERIALNUMBER" + c + " >= 'BCH-2025-0500' AND c.SERIALNUMBER" + c + " < 'BCH-2025-0501'",
       {}},
      {"importer substring",
       "importer=" + httplib::detail::encode_query_param(importer),
       pg ? "JOIN certificate_search f ON f.certificate = c.KARVENID"
          : "JOIN certificate_search f ON f.rowid = c.KARVENID",
       pg ? "WHERE f.importer LIKE ?" : "WHERE certificate_search MATCH ?",
       {pg ? "%" + folded + "%" : "\"" + folded + "\""}},
  };
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string target = argc > 1 ? argv[1] : "sqlite";
  const int certificates = argc > 2 ? std::stoi(argv[2]) : 1'000'000;
  const bool keep = argc > 3 && std::string(argv[3]) == "keep";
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
  for (int i = 0; i < kOfficers; ++i)
    chamber::Office(*db).addStaff({0, "officer" + std::to_string(i), "Officer", hash, false, true}, local);

  chamber::ServerSettings settings;
  settings.http.port = 0;
  settings.threads = kOfficers;
  settings.signingKeyFile = (dir / "signing.key").string();
  chamber::SigningKey::create(settings.signingKeyFile);
  settings.numberPrefix = kPrefix;
  chamber::ChamberServer server(settings, [uri] { return chamber::openDatabase(uri); });
  const int port = server.bind();
  std::thread serving([&] { server.run(); });

  std::vector<std::unique_ptr<Staff>> officers;
  for (int i = 0; i < kOfficers; ++i)
    officers.push_back(std::make_unique<Staff>(port, "officer" + std::to_string(i)));
  auto& staff = *officers.front();

  // The ratio of the medians, and their difference: what the API adds to the query itself.
  std::printf("%-20s %8s %9s %9s %9s %9s %6s %9s\n", "query", "total", "api p50", "api p99", "hand p50",
              "hand p99", "ratio", "api-hand");
  int mismatches = 0;
  for (const auto& c : cases(db->dialect(), 7)) {
    const std::string path = "/chamber/api/certificates?" + c.query;
    const std::string page = kHandColumns + c.join + kHandJoins + " " + c.where +
                             " ORDER BY c.SUBMITTEDAT DESC, c.KARVENID DESC LIMIT " +
                             std::to_string(kPageSize);
    const std::string count = "SELECT COUNT(*) FROM CERTIFICATE c " + c.join + " " + c.where;
    std::vector<FieldType> types(kColumnCount, FieldType::Text);
    types.front() = FieldType::Integer;
    // Both must find the same page and total, or the comparison means nothing.
    const json answer = json::parse(staff.get(path));
    const auto rows = db->query(page, c.params, types);
    const auto total = db->query(count, c.params, {FieldType::Number});
    bool same = answer.at("rows").size() == rows.size() &&
                answer.at("total").get<double>() == std::get<double>(total.front()[0]);
    for (std::size_t i = 0; same && i < rows.size(); ++i)
      same = answer.at("rows")[i].at("id").get<std::int32_t>() == std::get<std::int32_t>(rows[i][0]);
    if (!same) {
      ++mismatches;
      std::printf("%-20s the API and the hand-written query disagree\n", c.what);
      continue;
    }
    const auto [api, hand] = timedInTurn([&] { staff.get(path); },
                                         [&] {
                                           db->query(page, c.params, types);
                                           db->query(count, c.params, {FieldType::Number});
                                         });
    std::printf("%-20s %8.0f %9.2f %9.2f %9.2f %9.2f %6.2f %9.2f\n", c.what, answer.at("total").get<double>(),
                api.p50, api.p99, hand.p50, hand.p99, api.p50 / hand.p50, api.p50 - hand.p50);
  }

  // Each officer takes its share of the oldest submissions, then all 8 issue theirs at once.
  std::vector<std::vector<std::int32_t>> held(kOfficers);
  const auto free = db->query("SELECT KARVENID FROM CERTIFICATE WHERE STATUS = 1 ORDER BY KARVENID LIMIT ?",
                              {kOfficers * kIssuesPerOfficer}, {FieldType::Integer});
  for (std::size_t i = 0; i < free.size(); ++i) {
    const auto id = std::get<std::int32_t>(free[i][0]);
    officers[i % kOfficers]->post("/chamber/api/certificates/" + std::to_string(id) + "/take");
    held[i % kOfficers].push_back(id);
  }
  std::vector<double> latencies;
  std::vector<std::string> numbers;
  std::mutex mutex;
  std::atomic<int> failed{0};
  started = Clock::now();
  std::vector<std::thread> threads;
  for (int o = 0; o < kOfficers; ++o)
    threads.emplace_back([&, o] {
      std::vector<double> own;
      std::vector<std::string> ownNumbers;
      for (const auto id : held[o]) {
        const auto t = Clock::now();
        try {
          const json done = officers[o]->post("/chamber/api/certificates/" + std::to_string(id) + "/issue");
          ownNumbers.push_back(done.at("issuedNumber").get<std::string>());
        } catch (const std::exception&) {
          ++failed;
        }
        own.push_back(millisSince(t));
      }
      std::lock_guard lock(mutex);
      latencies.insert(latencies.end(), own.begin(), own.end());
      numbers.insert(numbers.end(), ownNumbers.begin(), ownNumbers.end());
    });
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const auto issue = figures(latencies);

  // The numbers given out, and those stored, are this year's 1..n without a gap or a repeat.
  std::sort(numbers.begin(), numbers.end());
  const std::string year = numbers.empty() ? std::string() : numbers.front().substr(0, 9);  // "BCH-2026-"
  const auto stored =
      db->query("SELECT SERIALNUMBER FROM CERTIFICATE WHERE SERIALNUMBER LIKE ? ORDER BY SERIALNUMBER",
                {year + "%"}, {FieldType::Text});
  bool consecutive = !numbers.empty() && stored.size() == numbers.size();
  for (std::size_t i = 0; consecutive && i < numbers.size(); ++i) {
    char expected[24];
    std::snprintf(expected, sizeof expected, "%06zu", i + 1);
    consecutive = numbers[i] == year + expected && std::get<std::string>(stored[i][0]) == numbers[i];
  }
  std::printf(
      "issues: %zu by %d officers at once, %.1f per second, p50 %.2f ms, p99 %.2f ms, %d failed, "
      "numbers %s\n",
      latencies.size(), kOfficers, static_cast<double>(latencies.size()) / seconds, issue.p50, issue.p99,
      failed.load(), consecutive ? ("consecutive, " + year + "000001 on").c_str() : "NOT consecutive");
  // The clients' keep-alive connections end first, so that the server stops at once.
  officers.clear();
  server.stop();
  serving.join();
  db.reset();
  if (keep)
    std::printf("kept %s\n", uri.c_str());
  else
    std::filesystem::remove_all(dir);
  return consecutive && failed == 0 && mismatches == 0 ? 0 : 1;
}
