// SPDX-License-Identifier: MIT
// The raw database's rate for the row that origin-load inserts, to set the server's figures against:
//   origin-raw-insert sqlite --db PATH --company ID --clients N --seconds S
//     N connections insert the certificate, one transaction per row, with the server's durability
//     (WAL, synchronous=FULL, foreign keys on) and its insert statement;
//   origin-raw-insert pgbench-script --company ID
//     prints the same insert as a pgbench script (one transaction per row);
//   origin-raw-insert bulk-sql --companies C --per-company M
//     prints one statement that inserts C * M certificates, M for each of the companies 1..C, in the
//     store itself (SQLite and PostgreSQL alike): a database of a million certificates in a minute.
// The database must have been made by `origin-server init` and hold the company.
#include <sqlite3.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/load/CertificateValues.h"
#include "bench/load/Percentile.h"
#include "chamber/store/ProviderFields.h"
#include "chamber/store/Sql.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::data::Value;

// Three modes share one certificate row: rowValues builds it without the key, and the printing
// modes turn its values into SQL literals, while the SQLite mode binds them to a prepared
// statement. The insert text comes from chamber::sql::certificateInsert, which the printing modes
// cut at its VALUES list and complete themselves. In the SQLite mode each client thread has its
// own connection, and all of them stop at one common deadline. Their latencies are merged only
// after every thread has been joined, then summarised in one line.
constexpr int kBusyTimeoutMs = 10000;
constexpr int kMaxClients = 1024;
constexpr int kMaxSeconds = 3600;
constexpr int kSeed = 5000;

// The order of the values matters: insertUntil binds them by position and bulkSql steps through
// them alongside the field list. Both depend on the key column being left out here.
std::vector<Value> rowValues(std::int32_t company) {
  std::vector<Value> out;
  for (const auto& fv : load::certificateValues(chamber::certificateFields(), company, kSeed))
    if (fv.name != chamber::kKeyColumn) out.push_back(fv.value);
  return out;
}

std::string text(const Value& v) {
  struct Text {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(std::int32_t i) const { return std::to_string(i); }
    std::string operator()(double d) const {
      // The shortest form of a double that reads back to the same value takes far fewer than 64
      // characters, so the conversion cannot run out of room.
      char buffer[64];
      const auto end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
      return std::string(buffer, end);
    }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const platform::data::Date& d) const { return d.iso(); }
    std::string operator()(const platform::data::DateTime& d) const { return d.iso(); }
  };
  return std::visit(Text{}, v);
}

/// An SQL literal of a value, for the pgbench script.
std::string literal(const Value& v) {
  // Null has to be picked out first, because text() gives an empty string for it, which would
  // otherwise become the literal ''.
  if (std::holds_alternative<std::monostate>(v)) return "NULL";
  if (std::holds_alternative<std::int32_t>(v) || std::holds_alternative<double>(v)) return text(v);
  std::string quoted = "'";
  // A quote inside the text is doubled, so O'Neil becomes 'O''Neil'.
  for (const char c : text(v)) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

int bulkSql(int companies, int perCompany) {
  std::string sql = chamber::sql::certificateInsert();
  // Keeps the insert up to its column list and replaces the VALUES part with a SELECT over the
  // counter i, which runs from 0 to companies * perCompany - 1. The product is taken as long long
  // because the largest arguments, 1024 * 10000000, exceed an int.
  sql = sql.substr(0, sql.find(" VALUES (")) +
        "\nWITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
        std::to_string(static_cast<long long>(companies) * perCompany) + ")\nSELECT ";
  // Company 0 never reaches the output: the loop writes an expression in place of that column's
  // value.
  const auto values = rowValues(0);
  std::size_t v = 0;
  for (const auto& f : chamber::certificateFields()) {
    if (f.name == chamber::kKeyColumn) continue;
    if (v > 0) sql += ", ";
    // Integer division gives each company a consecutive block: with 3 per company, i = 0..2 gives
    // company 1 and i = 3..5 gives company 2.
    if (f.name == chamber::kCompanyColumn)
      sql += "1 + i / " + std::to_string(perCompany);
    else if (f.name == "BILLSERIAL")
      sql += "'BULK-' || i";
    else
      sql += literal(values[v]);
    // Advances for the computed columns too, since values holds an entry for them; otherwise every
    // later column would get its neighbour's value.
    ++v;
  }
  std::cout << sql << " FROM n;\n";
  return 0;
}

int pgbenchScript(std::int32_t company) {
  std::string sql = chamber::sql::certificateInsert();
  // The server reads the key back; pgbench's script states the same insert with its values inline.
  sql = sql.substr(0, sql.find(" VALUES (")) + " VALUES (";
  bool first = true;
  for (const auto& v : rowValues(company)) {
    sql += (first ? "" : ", ") + literal(v);
    first = false;
  }
  std::cout << sql << ") RETURNING KARVENID;\n";
  return 0;
}

/// One connection inserting until the deadline; returns the latencies (ms) of its committed rows.
std::vector<double> insertUntil(const std::string& path, std::int32_t company, Clock::time_point deadline,
                                std::string& failure) {
  std::vector<double> millis;
  sqlite3* db = nullptr;
  // Without the CREATE flag a wrong path fails instead of making an empty database. NOMUTEX fits
  // because only this thread uses the connection.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    failure = "cannot open " + path;
    // A failed open can still leave a handle to release, and closing null does nothing.
    sqlite3_close(db);
    return millis;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;", nullptr,
               nullptr, nullptr);
  const std::string sql = chamber::sql::certificateInsert();
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &insert, nullptr);
  const auto values = rowValues(company);
  // Bound with SQLITE_STATIC, which makes no copy, so these strings must stay unchanged for as
  // long as the statement uses them.
  std::vector<std::string> texts;
  for (const auto& v : values) texts.push_back(text(v));
  while (Clock::now() < deadline) {
    const auto started = Clock::now();
    // Takes the write lock at once, so waiting for other clients happens here and counts in the
    // row's latency.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      failure = sqlite3_errmsg(db);
      break;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      // SQLite numbers its parameters from 1.
      const int index = static_cast<int>(i + 1);
      if (const auto* n = std::get_if<std::int32_t>(&values[i]))
        sqlite3_bind_int64(insert, index, *n);
      else if (const auto* d = std::get_if<double>(&values[i]))
        sqlite3_bind_double(insert, index, *d);
      else if (std::holds_alternative<std::monostate>(values[i]))
        sqlite3_bind_null(insert, index);
      else
        sqlite3_bind_text(insert, index, texts[i].data(), static_cast<int>(texts[i].size()), SQLITE_STATIC);
    }
    // An insert that returns its key yields a row first; stepping on to SQLITE_DONE completes it
    // before the commit.
    int rc = sqlite3_step(insert);
    while (rc == SQLITE_ROW) rc = sqlite3_step(insert);
    // The statement must be reset before the next round can bind to it again.
    sqlite3_reset(insert);
    if (rc != SQLITE_DONE || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      // Copied before the rollback, which would replace the connection's message.
      failure = sqlite3_errmsg(db);
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      break;
    }
    // Reached only after a successful COMMIT, so the time includes making the row durable.
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
  }
  // The statement goes first, because sqlite3_close refuses a connection that still has one.
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return millis;
}

int sqliteInserts(const std::string& path, std::int32_t company, int clients, double seconds) {
  const auto started = Clock::now();
  const auto deadline =
      started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  // Sized before the threads start and never resized, so each thread writes to its own slot
  // without a lock.
  std::vector<std::vector<double>> perClient(static_cast<std::size_t>(clients));
  std::vector<std::string> failures(perClient.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < perClient.size(); ++i)
    threads.emplace_back([&, i] { perClient[i] = insertUntil(path, company, deadline, failures[i]); });
  for (auto& t : threads) t.join();
  // Measured after the joins, because a row begun before the deadline may end after it: 1500 rows
  // in 10.2 s count as 147.06 per second, not 150.
  const double took = std::chrono::duration<double>(Clock::now() - started).count();
  std::vector<double> all;
  for (const auto& c : perClient) all.insert(all.end(), c.begin(), c.end());
  for (const auto& f : failures)
    if (!f.empty()) std::cerr << "origin-raw-insert: " << f << '\n';
  std::cout << std::fixed << std::setprecision(2) << "summary clients=" << clients << " seconds=" << took
            << " inserts=" << all.size() << " inserts_per_s=" << static_cast<double>(all.size()) / took
            << " p50_ms=" << load::percentile(all, load::kP50)
            << " p99_ms=" << load::percentile(all, load::kP99) << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"origin-raw-insert: the raw database's rate for origin-load's certificate"};
  app.require_subcommand(1);
  std::string db;
  std::int32_t company = 0;
  int clients = 1;
  double seconds = 10;
  auto* sqlite = app.add_subcommand("sqlite", "Insert into a SQLite database made by origin-server init");
  sqlite->add_option("--db", db, "SQLite file")->required();
  sqlite->add_option("--company", company, "COMID of the rows")->required();
  sqlite->add_option("--clients", clients, "Connections inserting at once")
      ->check(CLI::Range(1, kMaxClients));
  sqlite->add_option("--seconds", seconds, "Run time")->check(CLI::Range(1, kMaxSeconds));
  auto* script = app.add_subcommand("pgbench-script", "Print the insert as a pgbench script");
  script->add_option("--company", company, "COMID of the rows")->required();
  int companies = 1;
  int perCompany = 1;
  auto* bulk = app.add_subcommand("bulk-sql", "Print one statement inserting many certificates in the store");
  bulk->add_option("--companies", companies, "Companies 1..C get certificates")
      ->required()
      ->check(CLI::Range(1, kMaxClients));
  bulk->add_option("--per-company", perCompany, "Certificates of each company")
      ->required()
      ->check(CLI::Range(1, 10000000));
  // Returns from main on a bad argument or a help request, so the code below sees only checked
  // values.
  CLI11_PARSE(app, argc, argv);
  if (script->parsed()) return pgbenchScript(company);
  if (bulk->parsed()) return bulkSql(companies, perCompany);
  // Exactly one subcommand is required, so sqlite is the one left here.
  return sqliteInserts(db, company, clients, seconds);
}
