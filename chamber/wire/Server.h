// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "chamber/store/Database.h"
#include "chamber/http/HttpServer.h"
#include "chamber/office/Logins.h"

namespace chamber {

struct ServerSettings {
  HttpSettings http;               ///< listener, TLS, limits, time-outs, connection caps, trusted proxies
  std::int32_t clientVersion = 1;  ///< what GetVer answers
  int threads = 16;                ///< worker threads, and database connections at most
  std::chrono::seconds sessionLifetime{12 * 60 * 60};
  std::chrono::seconds sessionIdle{8 * 60 * 60};  ///< a session unused this long has ended
  std::chrono::hours applyKeysKept{48};             ///< how long an apply's idempotency key is remembered
  bool stats = false;  ///< serve GET /datasnap/stats (request and connection counters)
  /// Serve the officers' console from this directory (read at start) instead of the built-in copy.
  std::string consoleDir;
  LoginSettings logins;
  /// The chamber's signing key file; empty: the server issues no certificate (an issue is answered 503).
  std::string signingKeyFile;
  std::string numberPrefix = "CO";  ///< of issued numbers: 1-16 of A-Z and 0-9
  std::string timeZone = "UTC";     ///< IANA name: the year of an issued number is the year there
  /// Where the public reaches this server ("https://chamber.example"): verification addresses start with
  /// it. Empty: this server's own listening address.
  std::string publicUrl;
  /// Verification pages one client address may ask for per minute; beyond them 429.
  int verifyPerMinute = 60;
};

/// origin-server's HTTP side: routes, sessions, access rules, one log line per request to stderr.
class ChamberServer {
 public:
  /// Throws std::runtime_error or std::invalid_argument, with a text that says why, for settings it cannot
  /// serve with: a number prefix or time zone not of the form its option takes, a signing key file that
  /// cannot be read or that does not match the public key the store has under its id.
  ChamberServer(ServerSettings settings, DatabasePool::Factory openDatabase);
  ~ChamberServer();
  ChamberServer(const ChamberServer&) = delete;
  ChamberServer& operator=(const ChamberServer&) = delete;

  /// Binds the listening socket and returns the port; throws std::runtime_error when it cannot.
  int bind();
  /// Serves until stop(); call bind() first.
  void run();
  /// Safe from any thread: from now on every answer closes its connection and the health check answers
  /// 503, so that clients and load balancers move to another instance, one answered request at a time.
  void drain();
  /// Safe from any thread: stops accepting connections. Requests on open keep-alive connections are
  /// still served until each connection's idle time-out; run() returns after that.
  void stop();
  /// Waits until no request is being handled, at most `bound`; false when the bound was reached.
  bool waitUntilIdle(std::chrono::milliseconds bound);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace chamber
