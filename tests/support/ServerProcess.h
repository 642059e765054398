// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/TestStore.h"

namespace testsupport {

class ServerProcess;

/// How a ServerProcess starts its server.
struct ServerOptions {
  /// Extra options for `origin-server serve` (e.g. {"--client-version", "3"}).
  std::vector<std::string> serveArgs;
  /// Serve GET /datasnap/stats (request and connection counters).
  bool stats = true;
  /// Logins slow down only after this many failures (per registration and address, per address, per
  /// registration), so tests that fail a login are not held.
  int loginFreeFailures = 1000;
  int loginFreeFailuresPerAddress = 1000;
  int loginFreeFailuresPerRegistration = 1000;
  /// PEM files: serve HTTPS with them (the test support then skips certificate checks).
  std::string tlsCert;
  std::string tlsKey;
  /// How long start() waits for the server to answer its health check.
  std::chrono::seconds startTimeout{60};
  /// A PostgreSQL cluster's URI: the server gets a fresh database of its own there, dropped at the end.
  /// Empty: a fresh SQLite file. By default the store the test run names (testStore()).
  std::string postgres = testStore().postgresUri;
  /// Serve the database of another ServerProcess (already initialised, same password) instead of a
  /// fresh one, as a second instance behind a load balancer would. It must outlive this one.
  const ServerProcess* sameDatabaseAs = nullptr;
};

/// What an admin command of origin-server printed and how it ended.
struct CommandResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

/// A real origin-server, run as a child process on a fresh store (a SQLite file in its own temporary
/// directory, or a PostgreSQL database): `init`, then `demo --password-stdin` with password(), then
/// `serve` on an ephemeral loopback port.
/// The constructor returns once GET /datasnap/health answers 200. The destructor stops the server and
/// removes the directory. Not thread-safe; one per test or fixture.
class ServerProcess {
 public:
  static constexpr std::int32_t kDemoRegistration = 1001;  ///< the demo company's registration number
  static constexpr std::int32_t kDemoCompanyId = 7;        ///< its company id (ComID, OrgID, COMID)
  static constexpr std::int32_t kSecondRegistration = 1002;
  static constexpr std::int32_t kSecondCompanyId = 8;

  explicit ServerProcess(ServerOptions options = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  /// "127.0.0.1:PORT" ("https://127.0.0.1:PORT" with TLS), as the client's --server takes it.
  std::string address() const;
  std::filesystem::path dbPath() const { return dir_ / "chamber.db"; }
  /// "sqlite:PATH" or the PostgreSQL database's URI, as origin-server's --db takes it.
  const std::string& dbUri() const { return dbUri_; }
  /// Runs a query on the server's store and returns its first column as text.
  std::vector<std::string> query(const std::string& sql) const;
  /// The password of both demo companies.
  const std::string& password() const { return password_; }
  std::int32_t demoRegistration() const { return kDemoRegistration; }

  /// Starts `serve` again on the same database, on the port of the previous run when there was one.
  void start();
  /// SIGTERM, then waits until the process has ended; returns its exit status (0 = clean stop).
  int stop();
  /// SIGKILL, then waits until the process has ended.
  void kill();
  /// stop() then start().
  void restart();
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  /// Everything the server wrote to stderr so far (one line per request), across restarts.
  std::string log() const;
  /// GET /datasnap/stats: {"total", "paths": {path: count}, "connections", "loginChecks",
  /// "loginsRefusedAtOnce", ...}.
  nlohmann::json stats() const;
  /// Runs `origin-server ARGS... --db dbUri()` (no --db added when ARGS has one) with `input` on its
  /// standard input.
  CommandResult runCommand(const std::vector<std::string>& args, const std::string& input = {}) const;

 private:
  void waitUntilHealthy();
  int waitForExit();

  ServerOptions options_;
  std::filesystem::path dir_;
  std::unique_ptr<ScratchDatabase> database_;
  std::string dbUri_;
  std::string host_ = "127.0.0.1";
  int port_ = 0;
  std::string password_;
  pid_t pid_ = -1;
};

/// Path of the origin-server program under test (set by CMake).
std::string serverBinary();

}  // namespace testsupport
