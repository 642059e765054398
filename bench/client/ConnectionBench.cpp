// SPDX-License-Identifier: MIT
// The client connection against a real origin-server on loopback: a server-method round trip next to a bare
// GET of the health endpoint over the same kind of keep-alive connection, and a 10,000-row list opened end
// to end (server query, JSON, transfer, decoding, dataset).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include <httplib.h>

#include "platform/data/DataSet.h"
#include "platform/remote/Connection.h"
#include "platform/remote/Wire.h"
#include "tests/support/ServerProcess.h"

namespace {

using platform::data::DataSet;
using platform::remote::Connection;
using platform::remote::Endpoint;
using testsupport::ServerProcess;
using json = nlohmann::json;

// One server process and one set of added items serve all three benchmarks. main starts the
// server, writes the items into its database file and only then runs the benchmarks, because
// openList reads those rows back. Each benchmark opens a client of its own, and the product's
// connection is set up before its timed loop, so the loops measure repeated requests.
constexpr int kListRows = 10000;
constexpr int kOk = 200;

/// Adds items to the demo company straight into the server's SQLite file, in one transaction.
void addItems(const ServerProcess& server, int count) {
  sqlite3* db = nullptr;
  if (sqlite3_open(server.dbPath().c_str(), &db) != SQLITE_OK)
    throw std::runtime_error("cannot open the database");
  sqlite3_stmt* insert = nullptr;
  // Without this, each insert would be a transaction of its own, with its own commit to disk.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO item (organisation_id, category_id, name_ar, name_en) VALUES (?, 1, ?, ?)",
                     -1, &insert, nullptr);
  for (int i = 0; i < count; ++i) {
    const std::string ar = "تمور مجدول معبأة في علب كرتون رقم " + std::to_string(i);
    const std::string en = "Medjool dates in carton boxes no. " + std::to_string(i);
    sqlite3_bind_int(insert, 1, ServerProcess::kDemoCompanyId);
    sqlite3_bind_text(insert, 2, ar.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, en.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    // Makes the statement ready for the next row; the next binds replace the old values.
    sqlite3_reset(insert);
  }
  // The statement has to go before the close: sqlite3_close refuses to close a handle that still
  // has one.
  sqlite3_finalize(insert);
  // The result is kept, and tested only after the close, so that a failed commit does not leave
  // the handle open.
  const int committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  if (committed != SQLITE_OK) throw std::runtime_error("cannot add the items");
}

void methodRoundTrip(benchmark::State& state, const ServerProcess& server) {
  Connection connection(Endpoint::parse(server.address()));
  connection.open();
  for (auto _ : state) benchmark::DoNotOptimize(connection.callMethod("GetVer", json::array()));
  // Shows whether the calls kept to one connection; a higher number means that reconnecting is
  // part of the measured time.
  state.counters["connections"] = static_cast<double>(connection.connectionCount());
}

void bareHealthGet(benchmark::State& state, const ServerProcess& server) {
  httplib::Client client(server.host(), server.port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // as the product's connection does
  for (auto _ : state) {
    auto res = client.Get(platform::remote::wire::healthPath());
    if (!res || res->status != kOk) state.SkipWithError("health check failed");
    benchmark::DoNotOptimize(res->body);
  }
}

void openList(benchmark::State& state, const ServerProcess& server) {
  Connection connection(Endpoint::parse(server.address()));
  // The login comes before the first reload and outside the timed loop, so password checking does
  // not count towards the list's time.
  connection.callMethod("IsOk", {ServerProcess::kDemoRegistration, server.password()});
  DataSet items("ItemsPR");
  items.setProvider(&connection, "ItemsPR");
  items.setParam("OrgID", ServerProcess::kDemoCompanyId);
  for (auto _ : state) {
    items.reload();
    benchmark::DoNotOptimize(items.recordCount());
  }
  // Taken from the dataset, not from kListRows, so the report shows how many rows the last reload
  // really brought.
  state.counters["rows"] = items.recordCount();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Mistyped options end the run here, before a server is started.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ServerProcess server;
  addItems(server, kListRows);
  // RegisterBenchmark stores copies of its arguments; std::cref makes it store a reference to the
  // one server, which outlives the runs below.
  benchmark::RegisterBenchmark("methodRoundTrip", methodRoundTrip, std::cref(server))
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("bareHealthGet", bareHealthGet, std::cref(server))
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("openList10000", openList, std::cref(server))->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
