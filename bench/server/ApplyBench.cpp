// SPDX-License-Identifier: MIT
// Certificate applies per second through origin-server (HTTP, JSON, session check, one transaction per
// apply) against raw SQLite inserts of the same row under the same durability settings (WAL,
// synchronous=FULL, one transaction per row).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include <httplib.h>

#include "chamber/store/Database.h"
#include "chamber/store/ProviderFields.h"
#include "chamber/office/Secrets.h"
#include "chamber/wire/Server.h"
#include "chamber/store/Sql.h"
#include "chamber/store/Store.h"
#include "platform/remote/Wire.h"

namespace {

using nlohmann::json;
namespace wire = platform::remote::wire;
using platform::data::FieldType;
using platform::data::Value;

constexpr int kCompanyId = 7;
constexpr int kOk = 200;

/// A scratch directory on disk (not memory), so that every commit pays its fsync.
struct ScratchDir {
  // Holds the name mkdtemp filled in. The destructor removes this whole tree, so database handles
  // inside it should be closed first.
  std::filesystem::path path;
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "origin-bench-XXXXXX").string();
    // mkdtemp replaces the six X's in the string's own buffer, hence the non-const copy, and
    // returns null on failure.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch directory");
    path = pattern;
  }
  ~ScratchDir() {
    // The error_code overload reports a failed removal instead of throwing, which would end the
    // program from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

/// One full certificate, as the client sends it and as the raw insert binds it.
std::vector<Value> certificateValues() {
  std::vector<Value> values;
  int i = 0;
  for (const auto& f : chamber::certificateFields()) {
    // Counts fields from 1, so values[i - 1] belongs to field i. Both benchmarks rely on this list
    // running parallel to certificateFields().
    ++i;
    switch (f.type) {
      case FieldType::Integer:
        values.emplace_back(i);
        break;
      case FieldType::Number:
        values.emplace_back(i + 0.25);
        break;
      case FieldType::Text:
      case FieldType::Text8:
        values.emplace_back(platform::data::utf8Left(i % 2 ? "نص الشهادة" : "text", f.size));
        break;
      case FieldType::Date:
        // The day stays within 1 to 28, valid in any month: field 27 gives day 28 and field 28
        // gives day 1.
        values.emplace_back(platform::data::Date{2024, 3, 1 + i % 28});
        break;
      case FieldType::DateTime:
        values.emplace_back(platform::data::DateTime{{2024, 3, 1}, 10, 20, i % 60});
        break;
    }
    // Both overrides replace the value the switch has just appended. The company must be the one
    // createDatabase adds, which is also the one the session is opened for.
    if (f.name == chamber::kCompanyColumn) values.back() = kCompanyId;
    if (f.name == chamber::kKeyColumn) values.back() = 0;
  }
  return values;
}

// Migrates a new file and adds the one company that the certificates refer to. The caller owns the
// connection, and dropping the result closes it.
std::unique_ptr<chamber::Database> createDatabase(const std::filesystem::path& file) {
  auto db = chamber::openDatabase("sqlite:" + file.string());
  chamber::Store store(*db);
  store.migrate();
  chamber::Company company{kCompanyId, 1001, chamber::hashPassword("bench"), "شركة", "Company", 318};
  store.addCompany(company, kCompanyId);
  return db;
}

void BM_ApplyThroughServer(benchmark::State& state) {
  ScratchDir dir;
  const auto file = dir.path / "server.db";
  // The store receives only the hash of this token, while the client sends the token itself in its
  // Authorization header.
  const std::string token = chamber::newSessionToken();
  {
    auto db = createDatabase(file);
    const auto now = platform::data::DateTime::now();
    chamber::Store store(*db);
    const auto company = store.companyById(kCompanyId);
    constexpr double kNeverMs = 1e15;  // the run never sees this session end
    store.createSession(chamber::tokenHash(token), *company, {{9999, 1, 1}, 0, 0, 0}, kNeverMs, now, 0);
  }
  chamber::ServerSettings settings;
  settings.http.port = 0;
  settings.threads = 4;
  // The factory captures the path by value and opens a new connection on each call. The set-up
  // connection is already gone, as its block has ended.
  chamber::ChamberServer server(settings,
                                [file] { return chamber::openDatabase("sqlite:" + file.string()); });
  // Port 0 lets the system choose a free port, so bind() must come before the client is built, and
  // before run() starts on its own thread.
  const int port = server.bind();
  std::thread serving([&] { server.run(); });

  json row = json::object();
  const auto values = certificateValues();
  const auto& fields = chamber::certificateFields();
  for (std::size_t i = 0; i < fields.size(); ++i) row[fields[i].name] = wire::encodeValue(values[i]);
  // Serialised once, outside the timed loop, so every iteration posts the same bytes and the
  // client's JSON building is not measured.
  const std::string body = json{{"params", {{"COMID", kCompanyId}, {"KARVENID", -1}}},
                                {"maxErrors", 0},
                                {"delta", json::array({{{"op", "insert"}, {"new", row}}})}}
                               .dump();

  {
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);  // as the product's connection does
    const httplib::Headers headers{{"Authorization", "Bearer " + token}};
    const std::string path = wire::providerApplyPath("DataSetProvider1");
    for (auto _ : state) {
      auto res = client.Post(path.c_str(), headers, body, "application/json");
      // An empty result means the transport failed. The body is compared too, because status 200
      // alone would not show that the error count is zero.
      if (!res || res->status != kOk || res->body != R"({"errorCount":0,"errors":[]})") {
        state.SkipWithError("the apply failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations());
  server.stop();
  // A std::thread destroyed while still joinable terminates the program, so run() is told to stop
  // and then waited for.
  serving.join();
}

void BM_RawSqliteInsert(benchmark::State& state) {
  ScratchDir dir;
  const auto file = dir.path / "raw.db";
  // The returned connection is a temporary, closed at the end of this statement, before the raw
  // handle opens the same file.
  createDatabase(file);
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  // synchronous and foreign_keys apply per connection, so this handle must set them itself.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;", nullptr,
               nullptr, nullptr);
  // The same statement the server runs, with the same values (the key left to the store).
  const std::string sql = chamber::sql::certificateInsert();
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr);
  std::vector<Value> values = certificateValues();
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // SQLite numbers parameters from 1, and the skipped key takes no number. If the key were at i
    // = 0, the value at i = 1 would bind to parameter 1.
    int index = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (chamber::certificateFields()[i].name == chamber::kKeyColumn) continue;
      ++index;
      const Value& v = values[i];
      // SQLITE_TRANSIENT makes SQLite copy the text at once, which the dates need because their
      // iso() strings die with the statement.
      if (const auto* n = std::get_if<std::int32_t>(&v))
        sqlite3_bind_int64(insert, index, *n);
      else if (const auto* d = std::get_if<double>(&v))
        sqlite3_bind_double(insert, index, *d);
      else if (const auto* s = std::get_if<std::string>(&v))
        sqlite3_bind_text(insert, index, s->c_str(), -1, SQLITE_TRANSIENT);
      else if (const auto* date = std::get_if<platform::data::Date>(&v))
        sqlite3_bind_text(insert, index, date->iso().c_str(), -1, SQLITE_TRANSIENT);
      else if (const auto* dt = std::get_if<platform::data::DateTime>(&v))
        sqlite3_bind_text(insert, index, dt->iso().c_str(), -1, SQLITE_TRANSIENT);
    }
    while (sqlite3_step(insert) == SQLITE_ROW) {
    }
    // Makes the statement ready to run again, so it is prepared once for the whole benchmark.
    sqlite3_reset(insert);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  // The statement goes first, since sqlite3_close refuses to close a connection with unfinalized
  // statements.
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

// Wall time is what counts here: waiting for the disk, or for the server's threads in the other
// benchmark, uses no CPU time in this thread.
BENCHMARK(BM_RawSqliteInsert)->UseRealTime()->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ApplyThroughServer)->UseRealTime()->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
