// SPDX-License-Identifier: MIT
// origin-server's HTTP layer: an event-driven HTTP/1.1 server (Boost.Beast on Boost.Asio, TLS through
// Asio's SSL) that parses every request under strict limits and hands complete requests to a handler on
// a bounded pool of worker threads. A connection that waits or trickles bytes holds no thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/remote/Wire.h"

namespace chamber {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

/// A complete request as the handlers see it, free of the HTTP library.
struct HttpRequest {
  std::string method;
  std::string path;   ///< the target without its query
  std::string query;  ///< the target after its first '?', as sent (still percent-encoded); empty when none
  HttpHeaders headers;
  std::string body;
  /// The client's address: the peer's, or from a trusted proxy the last X-Forwarded-For entry.
  std::string clientAddress;
  /// "http" or "https": the listener's, or from a trusted proxy its X-Forwarded-Proto.
  std::string scheme;
  /// The TCP peer as "ADDRESS:PORT" (one per connection).
  std::string peer;

  /// The first header of that name (case-insensitive); empty when there is none.
  std::string header(std::string_view name) const;
  /// GET, or HEAD: answered as a GET would be, and the HTTP layer sends the answer's head alone.
  bool getOrHead() const { return method == "GET" || method == "HEAD"; }
};

/// The sending end of an answer pushed to the client as things happen (server-sent events). Safe from any
/// thread; the connection writes what is sent in order and holds no worker while it waits.
class HttpPush {
 public:
  virtual ~HttpPush() = default;
  /// Queues a piece of the answer; false, nothing sent, once the answer has ended (end(), the client gone
  /// or too slow to take what was sent, the server stopping).
  virtual bool send(std::string piece) = 0;
  /// Ends the answer and closes its connection.
  virtual void end() = 0;
  virtual bool ended() const = 0;
};

/// What a handler answers. Any status goes; `headers` are added as given (e.g. Retry-After).
struct HttpResponse {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  HttpHeaders headers;
  bool closeConnection = false;
  /// Set for an answer streamed in chunks instead of `body`: called again and again on a worker thread,
  /// one call at a time and only once the piece before has been written, so that memory stays flat; each
  /// call sets the next piece and answers false once it has set the last one. When it throws, the
  /// connection is closed without the answer's end, so the client sees it incomplete.
  std::function<bool(std::string& piece)> stream;
  /// Set for an answer pushed as things happen instead of `body` (a 200 to a GET): once its head has gone
  /// out, called on the connection's thread with the sending end. The answer has no end of its own and its
  /// connection closes with it; each piece must be taken by the client within the answer's time.
  std::function<void(std::shared_ptr<HttpPush>)> push;
};

/// Completes a request; callable once, from any thread, also after the handler has returned.
using Respond = std::function<void(HttpResponse)>;
/// Called on a worker thread for each complete request.
using HttpHandler = std::function<void(HttpRequest, Respond)>;
/// Called for a request the HTTP layer refuses itself (what: "METHOD PATH" as far as known).
using RefusalLog = std::function<void(const std::string& what, const std::string& clientAddress, int status)>;

/// Limits on what a client may send; a request beyond them is refused before any handler sees it.
struct HttpLimits {
  std::size_t maxBodyBytes = 1024 * 1024;
  std::size_t maxHeaderBytes = 16 * 1024;  ///< request line and headers together
  std::size_t maxHeaderCount = 100;
  std::size_t maxRequestLineBytes = 8 * 1024;
};

/// Each counted from the start of what it bounds, not from the last byte received.
struct HttpTimeouts {
  std::chrono::milliseconds headers{10'000};        ///< from a request's first byte to its last header
  std::chrono::milliseconds request{30'000};        ///< from a request's first byte to its last body byte
  std::chrono::milliseconds keepAliveIdle{60'000};  ///< between an answer and the next request
  std::chrono::milliseconds tlsHandshake{10'000};   ///< from the accepted connection
  /// From an answer's first byte until the client has taken all of it (the system's send queue is empty);
  /// a streamed answer counts from each piece instead, so that a long export goes on while it moves. A
  /// client that takes longer has its connection reset.
  std::chrono::milliseconds answer{30'000};
};

struct HttpSettings {
  std::string host = "127.0.0.1";
  int port = platform::remote::wire::kDefaultPort;  ///< 0 picks a free port
  std::string tlsCert;                              ///< PEM files; both empty for plain HTTP
  std::string tlsKey;
  int workerThreads = 16;  ///< threads that run handlers
  int ioThreads = 2;       ///< threads that run the connections' I/O, each its own share of them
  HttpLimits limits;
  HttpTimeouts timeouts;
  /// Open connections at most; a connection beyond that is closed at once.
  std::size_t maxConnections = 10'000;
  /// Open connections per client address at most; beyond that a connection is closed at once.
  std::size_t maxConnectionsPerAddress = 256;
  /// Peers whose X-Forwarded-For and X-Forwarded-Proto are believed (numeric addresses).
  std::vector<std::string> trustedProxies;
};

class HttpServer {
 public:
  /// Throws std::runtime_error when the settings cannot be used (TLS files, a proxy address).
  HttpServer(HttpSettings settings, HttpHandler handler, RefusalLog logRefusal);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// Binds the listening socket and returns the port; throws std::runtime_error when it cannot.
  int bind();
  /// Serves until stop() and until every connection has ended.
  void run();
  /// Safe from any thread: every later answer closes its connection.
  void drain();
  bool draining() const;
  /// Safe from any thread: stops accepting connections.
  void stop();
  /// Waits until no request is being handled, at most `bound`; false when the bound was reached.
  bool waitUntilIdle(std::chrono::milliseconds bound);
  /// Connections open now, and connections refused by the caps so far.
  std::size_t openConnections() const;
  std::size_t refusedConnections() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace chamber
