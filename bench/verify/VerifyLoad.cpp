// SPDX-License-Identifier: MIT
// The public verification page under many clients at once, each from its own loopback address (so that
// the per-address limit, as shipped, holds each of them as it would hold a real visitor, and none goes
// beyond it), against a real origin-server with one issued certificate; the health check under the same
// load for comparison.
//   bench_verify_load [--clients 50] [--requests 50]
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/load/Percentile.h"
#include "tests/support/HttpTestClient.h"
#include "tests/support/OfficeDesk.h"
#include "tests/support/RawHttp.h"
#include "tests/support/ServerProcess.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::ServerProcess;

/// The verification requests one address may make per minute by default; more are answered 429.
constexpr int kVerifyPerMinute = 60;

struct Figures {
  double p50 = 0;
  double p99 = 0;
  double perSecond = 0;
  int failed = 0;
};

/// `clients` keep-alive connections, client i from 127.0.0.(i + 2), each asking `requests` times at once;
/// an answer counts when it is a 200 whose body holds `expected`.
Figures underLoad(const ServerProcess& server, const std::string& path, const std::string& expected,
                  int clients, int requests) {
  std::vector<double> millis;
  std::mutex mutex;
  int failed = 0;
  std::latch ready(clients + 1);
  std::vector<std::thread> threads;
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: bench\r\n\r\n";
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      testsupport::RawConnection connection(server.host(), server.port(), "127.0.0." + std::to_string(c + 2));
      std::vector<double> own;
      int ownFailed = 0;
      ready.arrive_and_wait();
      for (int i = 0; i < requests; ++i) {
        const auto start = Clock::now();
        connection.send(request);
        const auto answer = connection.readAnswer();
        if (answer.status != 200 || answer.body.find(expected) == std::string::npos) ++ownFailed;
        own.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
      std::lock_guard lock(mutex);
      millis.insert(millis.end(), own.begin(), own.end());
      failed += ownFailed;
    });
  const auto start = Clock::now();
  ready.arrive_and_wait();
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {load::percentile(millis, load::kP50), load::percentile(millis, load::kP99),
          static_cast<double>(millis.size()) / seconds, failed};
}

void report(const char* what, const Figures& f) {
  std::printf("%-22s p50 %7.2f ms  p99 %7.2f ms  %8.0f requests/s  %d failed\n", what, f.p50, f.p99,
              f.perSecond, f.failed);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"The verification page's latency under many clients at once"};
  int clients = 50;
  int requests = 50;
  app.add_option("--clients", clients, "Clients at once, each from its own loopback address")
      ->capture_default_str();
  app.add_option("--requests", requests, "Requests per client, within the per-address limit")
      ->check(CLI::Range(1, kVerifyPerMinute))
      ->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  testsupport::ServerOptions options;
  options.stats = false;  // as served in production: no request counters
  ServerProcess server(options);
  testsupport::OfficeDesk desk(server);
  testsupport::HttpTestClient company(server.host(), server.port());
  if (company.logIn(ServerProcess::kDemoRegistration, server.password()) != 1) return 1;
  const nlohmann::json row = {{"KARVENID", 0},
                              {"COMID", ServerProcess::kDemoCompanyId},
                              {"CERTLANG", 1},
                              {"STATUS", 1},
                              {"BILLSERIAL", "BENCH-VERIFY"},
                              {"TOTALAMOUNT_1", 100.5},
                              {"PRODUCTNAME_1", "Olive oil"}};
  company.apply("DataSetProvider1", {{"params", {{"COMID", ServerProcess::kDemoCompanyId}}},
                                     {"maxErrors", 0},
                                     {"delta", nlohmann::json::array({{{"op", "insert"}, {"new", row}}})}});
  const auto list = company.open("CertListPR", {{"OrgID", ServerProcess::kDemoCompanyId}});
  const int id = list.body.at("rows").at(0).at(4).get<int>();
  const auto issued = desk.issue(id);

  std::printf("%d clients at once, %d requests each\n", clients, requests);
  const Figures page = underLoad(server, "/verify/" + issued.code, issued.number, clients, requests);
  const Figures health = underLoad(server, "/datasnap/health", {}, clients, requests);
  report("verification page", page);
  report("health check", health);
  std::printf("p99 ratio page / health: %.2f\n", health.p99 > 0 ? page.p99 / health.p99 : 0);
  return page.failed == 0 && health.failed == 0 ? 0 : 1;
}
