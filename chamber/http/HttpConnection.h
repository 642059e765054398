// SPDX-License-Identifier: MIT
// The HTTP server's inner parts, shared by its units: the server's state (HttpServer::Impl) and one
// connection (Connection<Stream>), the heaviest templates of the server. HttpServer.cpp accepts; the
// connection is instantiated once for plain TCP (HttpPlainConnection.cpp) and once for TLS
// (HttpTlsConnection.cpp), so that the two compile apart and in parallel.
#pragma once

#include "chamber/http/HttpServer.h"
#include "chamber/http/Reply.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace chamber {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace httpinner {

inline constexpr std::size_t kFirstReadBytes = 4096;
/// Room in a connection's read buffer beyond the header limit, for the body bytes read along with it.
inline constexpr std::size_t kBufferSlack = 64 * 1024;
inline constexpr std::chrono::seconds kShutdownBound{2};
inline constexpr std::chrono::seconds kLingerBound{2};
inline constexpr std::chrono::milliseconds kAcceptRetry{50};
/// TLS 1.2: ECDHE key exchange (forward secrecy) with AEAD ciphers only, no CBC and no static RSA; in the
/// server's order of preference.
inline constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
/// TLS 1.3's suites, every one of them ECDHE and AEAD, in the server's order.
inline constexpr const char* kTls13Suites =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";
/// Browsers that have reached this server over TLS keep to TLS for two years (RFC 6797 6.1.1).
inline constexpr const char* kStrictTransportSecurity = "max-age=63072000";

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return beast::iequals(a, b);
}

inline std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

/// An address as one text per host, whether it came over IPv4 or as an IPv4-mapped IPv6 address.
inline net::ip::address normalised(const net::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6());
  return a;
}

inline std::string errorBody(const std::string& text) {
  return nlohmann::json{{"error", text}}.dump();
}

}  // namespace httpinner

using namespace httpinner;

struct HttpServer::Impl {
  HttpSettings settings;
  HttpHandler handler;
  RefusalLog logRefusal;
  std::set<net::ip::address> trusted;
  bool tls = false;

  std::atomic<bool> draining{false};
  std::mutex activeMutex;
  std::condition_variable idle;
  int active = 0;

  /// Open connections, in all and per client address.
  mutable std::mutex connectionsMutex;
  std::size_t open = 0;
  std::size_t refused = 0;
  std::map<std::string, std::size_t> perAddress;

  ssl::context sslContext{ssl::context::tls_server};
  /// One event loop per I/O thread, each run by that thread alone, and each connection kept on one of
  /// them: its reads, timers and writes then never wake another thread (a loop shared by several threads
  /// hands each completion and each cancelled timer to an idle one).
  std::vector<std::unique_ptr<net::io_context>> loops;
  std::atomic<std::size_t> nextLoop{0};
  /// Keep the loops without connections running until stop().
  std::vector<net::executor_work_guard<net::io_context::executor_type>> idleGuards;
  /// Accepting, retrying and stopping run in this strand of the first loop, one at a time.
  net::strand<net::io_context::executor_type> acceptStrand;
  tcp::acceptor acceptor{acceptStrand};
  net::steady_timer acceptRetry{acceptStrand};
  net::thread_pool workers;

  Impl(HttpSettings s, HttpHandler h, RefusalLog l)
      : settings(std::move(s)),
        handler(std::move(h)),
        logRefusal(std::move(l)),
        loops(makeLoops(settings.ioThreads)),
        acceptStrand(net::make_strand(*loops.front())),
        workers(static_cast<std::size_t>(std::max(1, settings.workerThreads))) {}

  static std::vector<std::unique_ptr<net::io_context>> makeLoops(int count) {
    std::vector<std::unique_ptr<net::io_context>> made;
    for (int i = 0; i < std::max(1, count); ++i) made.push_back(std::make_unique<net::io_context>(1));
    return made;
  }

  /// The loop for the next connection, in turn.
  net::io_context& nextConnectionLoop() { return *loops[nextLoop++ % loops.size()]; }

  ~Impl() { workers.join(); }

  /// Takes a place for one more connection of `address`; false when a cap is reached.
  bool admit(const std::string* address) {
    std::lock_guard lock(connectionsMutex);
    if (open >= settings.maxConnections ||
        (address && perAddress[*address] >= settings.maxConnectionsPerAddress)) {
      ++refused;
      if (address && perAddress[*address] == 0) perAddress.erase(*address);
      return false;
    }
    ++open;
    if (address) ++perAddress[*address];
    return true;
  }
  /// Moves a connection's share from one address to another (a proxy's connection carrying another
  /// client's request); false when the new address has no room.
  bool moveShare(const std::string& from, const std::string& to) {
    std::lock_guard lock(connectionsMutex);
    if (from == to) return true;
    if (const auto it = perAddress.find(to);
        it != perAddress.end() && it->second >= settings.maxConnectionsPerAddress) {
      ++refused;
      return false;
    }
    ++perAddress[to];
    releaseShareLocked(from);
    return true;
  }
  void release(const std::string& address) {
    std::lock_guard lock(connectionsMutex);
    --open;
    releaseShareLocked(address);
  }
  void releaseShareLocked(const std::string& address) {
    if (address.empty()) return;
    const auto it = perAddress.find(address);
    if (it == perAddress.end()) return;
    if (--it->second == 0) perAddress.erase(it);
  }

  void started() {
    std::lock_guard lock(activeMutex);
    ++active;
  }
  void finished() {
    {
      std::lock_guard lock(activeMutex);
      --active;
    }
    idle.notify_all();
  }

  void accept();
  void onAccept(tcp::socket socket);
};

namespace httpinner {

/// One client connection: reads requests one after another under the limits and time-outs, hands each
/// to the handler on the worker pool, writes its answer. Runs on its loop's one thread.
template <typename Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
 public:
  template <typename... StreamArgs>
  Connection(HttpServer::Impl& server, tcp::endpoint peer, std::string share, StreamArgs&&... streamArgs)
      : server_(server),
        stream_(std::forward<StreamArgs>(streamArgs)...),
        buffer_(server.settings.limits.maxHeaderBytes + kBufferSlack),
        peer_(std::move(peer)),
        share_(std::move(share)) {
    peerAddress_ = normalised(peer_.address()).to_string();
  }
  ~Connection() { server_.release(share_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void start() {
    if constexpr (kTls) {
      lowest().expires_after(server_.settings.timeouts.tlsHandshake);
      stream_.async_handshake(ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                if (ec) return self->close();
                                self->waitForRequest();
                              });
    } else {
      waitForRequest();
    }
  }

 private:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }
  const HttpTimeouts& timeouts() const { return server_.settings.timeouts; }
  const HttpLimits& limits() const { return server_.settings.limits; }

  /// Waits for the first byte of the next request: on a fresh connection within the headers' time, on a
  /// kept-alive one within the idle time.
  void waitForRequest() {
    if (buffer_.size() > 0) return readHeader();
    lowest().expires_after(fresh_ ? timeouts().headers : timeouts().keepAliveIdle);
    stream_.async_read_some(buffer_.prepare(kFirstReadBytes),
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->close();
                              self->buffer_.commit(n);
                              self->readHeader();
                            });
  }

  void readHeader() {
    requestStart_ = Clock::now();
    counted_ = false;
    head_ = false;
    clientAddress_ = peerAddress_;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits().maxHeaderBytes));
    parser_->body_limit(limits().maxBodyBytes);
    lowest().expires_at(requestStart_ + std::min(timeouts().headers, timeouts().request));
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->failed(ec);
                              self->checkHeader();
                            });
  }

  void checkHeader() {
    const auto& req = parser_->get();
    head_ = req.method() == http::verb::head;
    what_ = std::string(req.method_string()) + " " + std::string(req.target().substr(0, kLoggedTarget));
    if (req.target().size() + req.method_string().size() > limits().maxRequestLineBytes)
      return refuse(Status::UriTooLong, "The request line is too long");
    if (static_cast<std::size_t>(std::distance(req.begin(), req.end())) > limits().maxHeaderCount)
      return refuse(Status::HeaderFieldsTooLarge, "The request has too many headers");
    // Two lengths, or a list as one, leave the message's end to interpretation.
    if (req.count(http::field::content_length) > 1 ||
        req[http::field::content_length].find(',') != beast::string_view::npos)
      return refuse(Status::BadRequest, "The request's length is ambiguous");
    if (req.count(http::field::transfer_encoding) > 0 &&
        !equalsIgnoringCase(trimmed(req[http::field::transfer_encoding]), "chunked"))
      return refuse(Status::UnsupportedMediaType, "Transfer codings other than chunked are not accepted");
    if (req.count(http::field::content_encoding) > 0)
      return refuse(Status::UnsupportedMediaType, "Compressed request bodies are not accepted");
    if (!resolveClient()) return;
    if (parser_->is_done()) return dispatch();
    if (equalsIgnoringCase(trimmed(req[http::field::expect]), "100-continue")) {
      // The client waits for this before it sends the body.
      interim_ = {http::status::continue_, req.version()};
      return http::async_write(stream_, interim_,
                               [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (ec) return self->close();
                                 self->readBody();
                               });
    }
    readBody();
  }

  void readBody() {
    lowest().expires_at(requestStart_ + timeouts().request);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return self->failed(ec);
                       self->dispatch();
                     });
  }

  /// The client's address and scheme; from a trusted proxy as it forwards them. False when refused.
  bool resolveClient() {
    const auto& req = parser_->get();
    clientAddress_ = peerAddress_;
    scheme_ = kTls ? "https" : "http";
    if (!server_.trusted.count(normalised(peer_.address()))) return true;
    std::string forwarded;
    for (const auto& field : req)
      if (equalsIgnoringCase(field.name_string(), "X-Forwarded-For")) forwarded = std::string(field.value());
    if (!forwarded.empty()) {
      const auto comma = forwarded.rfind(',');
      const auto last = trimmed(comma == std::string::npos ? std::string_view(forwarded)
                                                           : std::string_view(forwarded).substr(comma + 1));
      beast::error_code ec;
      const auto address = net::ip::make_address(last, ec);
      if (ec) {
        refuse(Status::BadRequest, "X-Forwarded-For does not end with an address");
        return false;
      }
      clientAddress_ = normalised(address).to_string();
    }
    const auto proto = trimmed(req["X-Forwarded-Proto"]);
    if (equalsIgnoringCase(proto, "https"))
      scheme_ = "https";
    else if (equalsIgnoringCase(proto, "http"))
      scheme_ = "http";
    // A proxy's connection counts against the share of the client it currently carries.
    const std::string client = clientAddress_ == peerAddress_ ? std::string() : clientAddress_;
    if (client.empty()) return true;
    if (!server_.moveShare(share_, client)) {
      close();
      return false;
    }
    share_ = client;
    return true;
  }

  void dispatch() {
    auto& req = parser_->get();
    HttpRequest request;
    request.method = std::string(req.method_string());
    const auto target = req.target();
    const auto question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != beast::string_view::npos) request.query = std::string(target.substr(question + 1));
    for (const auto& field : req) request.headers.emplace_back(field.name_string(), field.value());
    request.body = std::move(req.body());
    request.clientAddress = clientAddress_;
    request.scheme = scheme_;
    request.peer = peerAddress_ + ":" + std::to_string(peer_.port());
    keepAlive_ = req.keep_alive();
    version_ = req.version();
    server_.started();
    counted_ = true;
    lowest().expires_never();  // the handler's time is not the client's
    // The guard keeps the loop running until the answer is back on this connection's thread.
    auto guard = net::make_work_guard(stream_.get_executor());
    Respond respond = [self = this->shared_from_this(), guard](HttpResponse response) {
      net::post(self->stream_.get_executor(),
                [self, response = std::move(response)]() mutable { self->write(std::move(response)); });
    };
    net::post(server_.workers,
              [&handler = server_.handler, request = std::move(request),
               respond = std::move(respond)]() mutable { handler(std::move(request), std::move(respond)); });
  }

  void failed(beast::error_code ec) {
    if (ec == http::error::body_limit)
      return refuse(Status::PayloadTooLarge,
                    "The request body is larger than " + std::to_string(limits().maxBodyBytes) + " bytes");
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      // The parser takes the request line as soon as it is whole: without one, the line was too long.
      if (parser_->get().target().empty()) return refuse(Status::UriTooLong, "The request line is too long");
      return refuse(Status::HeaderFieldsTooLarge, "The request's headers are too large");
    }
    if (ec == http::error::bad_content_length || ec == http::error::multiple_content_length ||
        ec == http::error::bad_transfer_encoding)
      return refuse(Status::BadRequest, "The request's length is ambiguous");
    if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message)
      return refuse(Status::BadRequest, "Bad request");
    // Time-outs, the client going away, a broken connection: nothing to answer.
    close();
  }

  /// Answers a request the HTTP layer refuses, then closes the connection: what is left of it unread
  /// cannot be trusted to be the next request.
  void refuse(Status status, const std::string& text) {
    if (server_.logRefusal) server_.logRefusal(what_.empty() ? "-" : what_, clientAddress_, code(status));
    HttpResponse response;
    response.status = code(status);
    response.body = errorBody(text);
    response.closeConnection = true;
    keepAlive_ = false;
    refused_ = true;
    write(std::move(response));
  }

  void write(HttpResponse response) {
    if (response.push && !head_ && response.status == code(Status::Ok)) return writePushed(std::move(response));
    if (response.stream) return writeStreamed(std::move(response));
    if (head_ || bodiless(response.status)) return writeHeadOnly(std::move(response));
    auto& res = response_;
    res = {};
    setHead(res, response);
    res.body() = std::move(response.body);
    res.prepare_payload();
    answerWithin(timeouts().answer);
    http::async_write(stream_, res, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->written(ec);
    });
  }

  /// From now on the client has `bound` to take what is being written and all that was written before:
  /// else the connection is reset, and what it has not taken is dropped from the system's queue as well.
  /// So a client that reads a byte now and then holds neither a connection nor memory for long, however
  /// much of the answer the system's buffers took at once. The stream's own timer is not used for writes:
  /// its time-out would close the connection in the ordinary way, leaving the rest queued.
  void answerWithin(std::chrono::milliseconds bound) {
    lowest().expires_never();
    writing_ = true;
    taken_.expires_after(bound);
    taken_.async_wait([weak = this->weak_from_this()](beast::error_code ec) {
      const auto self = weak.lock();
      if (ec || !self || !self->lowest().socket().is_open()) return;
      if (self->writing_ || self->untaken() > 0) self->reset();
    });
  }

  /// Bytes written to the system that the client has not acknowledged yet.
  int untaken() {
    int bytes = 0;
    if (::ioctl(lowest().socket().native_handle(), SIOCOUTQ, &bytes) != 0) return 0;
    return bytes;
  }

  /// Ends the connection at once, dropping what is still queued for the client.
  void reset() {
    beast::error_code ignored;
    lowest().socket().set_option(net::socket_base::linger(true, 0), ignored);
    lowest().socket().close(ignored);
  }

  /// 1xx, 204 and 304 answers have no content, and say no length (RFC 9110 8.6, 15.4.5).
  static bool bodiless(int status) {
    return status < code(Status::Ok) || status == code(Status::NoContent) ||
           status == code(Status::NotModified);
  }

  /// The answer's head alone: to a HEAD with the length its content would have (RFC 9110 9.3.2, 8.6), or
  /// an answer that has no content.
  void writeHeadOnly(HttpResponse response) {
    auto& res = headOnly_;
    res = {};
    setHead(res, response);
    if (!bodiless(response.status)) res.content_length(response.body.size());
    answerWithin(timeouts().answer);
    http::async_write(stream_, res, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->written(ec);
    });
  }

  /// An answer is out: the next request, or the end of the connection. The client still has until the
  /// answer's deadline to take what the system holds of it.
  void written(beast::error_code ec) {
    writing_ = false;
    if (counted_) {
      counted_ = false;
      server_.finished();
    }
    if (ec || !keepAlive_) return close();
    fresh_ = false;
    what_.clear();
    waitForRequest();
  }

  /// Status, content type, headers and whether the connection stays open.
  template <typename Body>
  void setHead(http::response<Body>& res, const HttpResponse& response) {
    res.version(version_);
    res.result(static_cast<unsigned>(response.status));
    res.set(http::field::content_type, response.contentType);
    // Only over TLS: a header sent in the clear could be forged or stripped (RFC 6797 7.2).
    if constexpr (kTls) res.set(http::field::strict_transport_security, kStrictTransportSecurity);
    for (const auto& [name, value] : response.headers) res.insert(name, value);
    keepAlive_ = keepAlive_ && !response.closeConnection && !server_.draining;
    res.keep_alive(keepAlive_);
  }

  /// The head with chunked coding, then each piece as a chunk as the worker pool makes it, then the end.
  void writeStreamed(HttpResponse response) {
    streamHead_ = {};
    setHead(streamHead_, response);
    streamHead_.chunked(true);
    streamSerializer_.emplace(streamHead_);
    streamNext_ = std::move(response.stream);
    answerWithin(timeouts().answer);
    http::async_write_header(stream_, *streamSerializer_,
                             [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                               if (ec) return self->close();
                               if (!self->head_) return self->nextPiece();
                               self->streamNext_ = nullptr;
                               self->written(ec);
                             });
  }

  void nextPiece() {
    net::post(server_.workers, [self = this->shared_from_this()] {
      auto piece = std::make_shared<std::string>();
      bool more = false;
      bool failed = false;
      try {
        more = self->streamNext_(*piece);
      } catch (const std::exception&) {
        failed = true;
      }
      net::post(self->stream_.get_executor(),
                [self, piece, more, failed] { self->writePiece(piece, more, failed); });
    });
  }

  void writePiece(const std::shared_ptr<std::string>& piece, bool more, bool failed) {
    if (failed) {
      keepAlive_ = false;
      return close();
    }
    // A streamed answer is measured by its progress: each piece has the answer's time of its own.
    answerWithin(timeouts().answer);
    const auto written = [self = this->shared_from_this(), piece, more](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      if (more) {
        // Making the next piece is the server's time, not the client's.
        self->writing_ = false;
        self->taken_.cancel();
        return self->nextPiece();
      }
      self->endStream();
    };
    if (piece->empty()) {
      // An empty chunk would end the body.
      if (more) return nextPiece();
      return endStream();
    }
    net::async_write(stream_, http::make_chunk(net::buffer(*piece)), written);
  }

  void endStream() {
    answerWithin(timeouts().answer);
    net::async_write(stream_, http::make_chunk_last(),
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                       self->streamNext_ = nullptr;
                       self->written(ec);
                     });
  }

  /// The sending end of a pushed answer; it outlives its connection harmlessly.
  class Pusher final : public HttpPush {
   public:
    explicit Pusher(const std::shared_ptr<Connection>& connection)
        : connection_(connection), executor_(connection->stream_.get_executor()) {}
    bool send(std::string piece) override {
      if (ended_) return false;
      net::post(executor_, [weak = connection_, piece = std::move(piece)]() mutable {
        if (const auto c = weak.lock()) c->queuePush(std::move(piece));
      });
      return true;
    }
    void end() override {
      if (ended_.exchange(true)) return;
      net::post(executor_, [weak = connection_] {
        if (const auto c = weak.lock()) c->endPush();
      });
    }
    bool ended() const override { return ended_; }
    void markEnded() { ended_ = true; }

   private:
    std::weak_ptr<Connection> connection_;
    net::any_io_executor executor_;
    std::atomic<bool> ended_{false};
  };

  /// A pushed answer: the head with chunked coding; then each piece sent as a chunk, as it comes. The
  /// request counts as answered once the head is out, so a waiting stream delays no drain.
  void writePushed(HttpResponse response) {
    streamHead_ = {};
    keepAlive_ = false;
    setHead(streamHead_, response);
    streamHead_.chunked(true);
    streamSerializer_.emplace(streamHead_);
    answerWithin(timeouts().answer);
    http::async_write_header(stream_, *streamSerializer_,
                             [self = this->shared_from_this(), start = std::move(response.push)](
                                 beast::error_code ec, std::size_t) {
                               if (ec) return self->close();
                               self->writing_ = false;
                               if (self->counted_) {
                                 self->counted_ = false;
                                 self->server_.finished();
                               }
                               self->pusher_ = std::make_shared<Pusher>(self);
                               self->watchForGoodbye();
                               start(self->pusher_);
                             });
  }

  /// A client of a pushed answer sends nothing more: whatever arrives, its end above all, ends the answer.
  void watchForGoodbye() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(kFirstReadBytes),
                            [self = this->shared_from_this()](beast::error_code, std::size_t) {
                              self->closePushed();
                            });
  }

  void queuePush(std::string piece) {
    if (pushClosed_ || piece.empty()) return;
    pushQueued_ += piece.size();
    // A client that takes nothing while pieces pile up costs no memory beyond this.
    if (pushQueued_ > kPushBacklogBytes) {
      if (pusher_) pusher_->markEnded();
      pushClosed_ = true;
      return reset();
    }
    pushQueue_.push_back(std::move(piece));
    if (!pushWriting_) writeNextPush();
  }

  void endPush() {
    pushEnding_ = true;
    if (!pushWriting_) writeNextPush();
  }

  void writeNextPush() {
    if (pushClosed_) return;
    if (pushQueue_.empty()) {
      if (!pushEnding_) return;
      pushWriting_ = true;
      answerWithin(timeouts().answer);
      return net::async_write(stream_, http::make_chunk_last(),
                              [self = this->shared_from_this()](beast::error_code, std::size_t) {
                                self->closePushed();
                              });
    }
    pushWriting_ = true;
    // Each piece has the answer's time to be taken; the wait between pieces is nobody's.
    answerWithin(timeouts().answer);
    net::async_write(stream_, http::make_chunk(net::buffer(pushQueue_.front())),
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                       self->pushWriting_ = false;
                       self->writing_ = false;
                       if (ec) return self->closePushed();
                       self->pushQueued_ -= self->pushQueue_.front().size();
                       self->pushQueue_.pop_front();
                       self->writeNextPush();
                     });
  }

  void closePushed() {
    if (pushClosed_) return;
    pushClosed_ = true;
    close();
  }

  void close() {
    if (pusher_) pusher_->markEnded();
    writing_ = false;
    taken_.cancel();
    if (counted_) {
      counted_ = false;
      server_.finished();
    }
    if (refused_) return lingeringClose();
    if constexpr (kTls) {
      lowest().expires_after(kShutdownBound);
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {
        beast::error_code ignored;
        self->lowest().socket().close(ignored);
      });
    } else {
      beast::error_code ignored;
      lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
      lowest().socket().close(ignored);
    }
  }

  /// After a refusal the client may still be sending what was refused. Closing with its bytes unread
  /// would reset the connection and could destroy the answer before the client reads it; so the
  /// sending side is closed first and what arrives is read and dropped, for a short while at most.
  void lingeringClose() {
    refused_ = false;
    taken_.cancel();
    beast::error_code ignored;
    lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
    lowest().expires_after(kLingerBound);
    drop();
  }
  void drop() {
    buffer_.clear();
    lowest().async_read_some(buffer_.prepare(kFirstReadBytes),
                             [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                               if (!ec) return self->drop();
                               beast::error_code ignored;
                               self->lowest().socket().close(ignored);
                             });
  }

  static constexpr std::size_t kLoggedTarget = 120;
  /// What a pushed answer may hold queued for a client that does not take it.
  static constexpr std::size_t kPushBacklogBytes = 256 * 1024;

  HttpServer::Impl& server_;
  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
  http::response<http::empty_body> interim_;     ///< 100 Continue
  http::response<http::empty_body> streamHead_;  ///< a streamed answer's head
  http::response<http::empty_body> headOnly_;    ///< an answer without content, or to a HEAD
  std::optional<http::response_serializer<http::empty_body>> streamSerializer_;
  std::function<bool(std::string&)> streamNext_;
  tcp::endpoint peer_;
  std::string peerAddress_;
  std::string share_;  ///< the address whose share this connection takes (empty: none)
  std::string clientAddress_;
  std::string scheme_;
  std::string what_;
  Clock::time_point requestStart_;
  unsigned version_ = 11;
  bool fresh_ = true;
  bool keepAlive_ = true;
  bool counted_ = false;
  bool refused_ = false;
  bool head_ = false;     ///< the request is a HEAD: its answer goes without content
  bool writing_ = false;  ///< an answer, or a piece of one, is being written
  net::steady_timer taken_{stream_.get_executor()};  ///< the answer's deadline (answerWithin)
  std::shared_ptr<Pusher> pusher_;  ///< a pushed answer's sending end
  std::deque<std::string> pushQueue_;
  std::size_t pushQueued_ = 0;
  bool pushWriting_ = false;
  bool pushEnding_ = false;
  bool pushClosed_ = false;
};

/// Starts serving an accepted connection in plain TCP.
void startPlainConnection(HttpServer::Impl& server, tcp::endpoint peer, std::string share,
                          tcp::socket socket);
/// Starts serving an accepted connection over TLS.
void startTlsConnection(HttpServer::Impl& server, tcp::endpoint peer, std::string share, tcp::socket socket);

}  // namespace httpinner
}  // namespace chamber
