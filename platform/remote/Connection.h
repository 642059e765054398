// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/data/Provider.h"
#include "platform/remote/Wire.h"

namespace platform::remote {

/// A failed request. status() is the HTTP status for an answer of the server (what() is the server's
/// error text) and 0 for a transport failure (what() is the transport's own text). sessionEnded(): the
/// server refused the request because the session its token named has ended (by the answer's challenge).
class RemoteError : public std::runtime_error {
 public:
  RemoteError(int status, const std::string& text, bool sessionEnded = false)
      : std::runtime_error(text), status_(status), sessionEnded_(sessionEnded) {}
  int status() const { return status_; }
  bool sessionEnded() const { return sessionEnded_; }

 private:
  int status_;
  bool sessionEnded_;
};

/// A request that did not reach the server or whose answer did not come back (no answer, broken
/// connection): what() is the transport's own text.
class TransportError : public RemoteError {
 public:
  explicit TransportError(const std::string& text) : RemoteError(0, text) {}
};

/// Where the server listens. An address "https://host:port" asks for TLS; "host:port" is plain HTTP.
struct Endpoint {
  std::string host = "127.0.0.1";
  int port = wire::kDefaultPort;
  bool tls = false;
  std::string
      caFile;  ///< TLS: the certificates (PEM) to trust in place of the system's store; empty: the system's
  /// Parses "host:port", "https://host:port" or "http://host:port"; throws std::invalid_argument.
  static Endpoint parse(const std::string& address);
};

/// The one keep-alive connection of a client run. Calls block until the server answers. Not thread-safe:
/// one user-interface thread makes the calls, one at a time (their network exchange may run on a worker,
/// see setExchangeRunner). A session token received from a successful login is sent with
/// every later request. A connection that the server closed while it was idle is replaced before the next
/// request is written; a request that fails after it was written is reported, never sent again by itself.
/// Each apply carries an idempotency key: the same changes sent again after an apply whose answer never
/// came reuse its key, so the server applies them once; other changes, or any after an answer, get a new
/// one.
class Connection : public platform::data::Provider {
 public:
  explicit Connection(Endpoint endpoint);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// Opens the connection: the server must answer its health check. Throws RemoteError.
  void open();
  bool isOpen() const;

  /// Calls TServerMethods1.<method> with the inputs (a JSON array) and returns the result array.
  nlohmann::json callMethod(const std::string& method, const nlohmann::json& inputs);
  /// The same, returning the whole answer object: for a method whose answer carries more than its result
  /// (WaitChanges).
  nlohmann::json callMethodAnswer(const std::string& method, const nlohmann::json& inputs);

  platform::data::ProviderData open(const std::string& provider,
                                    const platform::data::Params& params) override;
  platform::data::ApplyResult apply(const std::string& provider,
                                    const platform::data::ApplyRequest& request) override;

  /// From now on each request may take at most `bound` in all, from connecting to the answer's last byte;
  /// one still running then is broken off and fails with a TransportError, and the next request opens a
  /// new connection. By default only a dead server is given up on, after minutes without a byte.
  void limitTime(std::chrono::milliseconds bound);
  /// Forgets the session token: later requests go without one.
  void forgetSession();
  bool hasSession() const;
  /// The session's token, for a second connection of the same run (the change watcher's); empty for none.
  std::string sessionToken() const;
  /// Sends `token` as the session's from now on.
  void useSession(std::string token);

  /// Runs when the server refuses a request because its session has ended; answers true once a new
  /// session is open (through requests of its own on this connection), and the refused request is then
  /// sent once more, an apply with its key. Not run for a request made while it runs.
  using SessionRenewal = std::function<bool()>;
  void setSessionRenewal(SessionRenewal renewal);

  /// Runs around every blocking request with true before and false after (the client shows a wait cursor).
  void setBusyHook(std::function<void(bool)> hook);

  /// Runs the network exchange of each request and returns once it is over. Without one the exchange
  /// runs on the calling thread; the client runs it on a worker thread so that its windows keep painting.
  /// Requests still go one at a time, in the order they are made.
  using ExchangeRunner = std::function<void(const std::function<void()>& exchange)>;
  void setExchangeRunner(ExchangeRunner runner);
  /// Breaks off the exchange in progress, from any thread: its request fails with a TransportError. The
  /// next request opens a new connection.
  void cancel();

  /// Requests sent so far (tests and benchmarks count them).
  std::uint64_t requestCount() const;
  /// TCP connections opened so far (tests check that requests share one).
  std::uint64_t connectionCount() const;
  const Endpoint& endpoint() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::remote
