// SPDX-License-Identifier: MIT
#include "platform/remote/Connection.h"

// Built with TLS (CPPHTTPLIB_OPENSSL_SUPPORT, from cpp-httplib's pkg-config) on Linux; the Windows check
// of the Qt-free libraries builds it without. httplib.h brings the socket headers of either system.
#ifndef _WIN32
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#endif
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
#include <openssl/x509.h>
#endif

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <iomanip>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <httplib.h>

#include "platform/remote/Wire.h"

namespace platform::remote {

namespace {

constexpr int kMaxPort = 65535;
// No time limit of the client's own beyond what keeps a dead server from hanging the window for ever.
constexpr std::chrono::minutes kReadTimeout{5};
constexpr const char* kJson = "application/json";

bool isSuccess(int status) {
  constexpr int kFirstSuccess = 200;
  constexpr int kFirstNonSuccess = 300;
  return status >= kFirstSuccess && status < kFirstNonSuccess;
}

#ifdef _WIN32
/// Windows raises no signal on a write to a reset connection.
struct SigPipeGuard {};
#else
/// TLS writes go through write(), which raises SIGPIPE on a connection the server has reset and would end the
/// program. The signal is held back on this thread while a request runs and a pending one is discarded.
class SigPipeGuard {
 public:
  SigPipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigPipeGuard() {
    sigset_t pending;
    sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{0, 0};
      sigtimedwait(&pipe_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigPipeGuard(const SigPipeGuard&) = delete;
  SigPipeGuard& operator=(const SigPipeGuard&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t old_{};
  bool wasPending_ = false;
};
#endif

class BusyScope {
 public:
  explicit BusyScope(const std::function<void(bool)>& hook) : hook_(hook) {
    if (hook_) hook_(true);
  }
  ~BusyScope() {
    if (hook_) hook_(false);
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  const std::function<void(bool)>& hook_;
};

/// Breaks an exchange off when it is still running at its deadline (Connection::limitTime); without a
/// bound it does nothing.
class Deadline {
 public:
  Deadline(std::optional<std::chrono::milliseconds> bound, std::function<void()> breakOff) {
    if (!bound) return;
    const auto until = std::chrono::steady_clock::now() + *bound;
    watcher_ = std::thread([this, until, breakOff = std::move(breakOff)] {
      std::unique_lock lock(mutex_);
      if (!ended_.wait_until(lock, until, [this] { return over_; })) breakOff();
    });
  }
  ~Deadline() {
    if (!watcher_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      over_ = true;
    }
    ended_.notify_one();
    // Joined before the exchange returns, so that it can never break off a later one.
    watcher_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool over_ = false;
  std::thread watcher_;
};

int parsePort(std::string_view text, const std::string& address) {
  int port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > kMaxPort)
    throw std::invalid_argument("Invalid port in server address '" + address + "'");
  return port;
}

/// A fresh idempotency key: 128 random bits in hex.
std::string newApplyKey() {
  std::random_device random;
  std::ostringstream out;
  out << std::hex << std::setfill('0');
  constexpr int kWords = 4;
  for (int i = 0; i < kWords; ++i) out << std::setw(8) << random();
  return out.str();
}

}  // namespace

Endpoint Endpoint::parse(const std::string& address) {
  Endpoint e;
  std::string_view rest = address;
  constexpr std::string_view kHttps = "https://";
  constexpr std::string_view kHttp = "http://";
  if (rest.starts_with(kHttps)) {
    e.tls = true;
    rest.remove_prefix(kHttps.size());
  } else if (rest.starts_with(kHttp)) {
    rest.remove_prefix(kHttp.size());
  }
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  std::size_t colon = std::string_view::npos;
  if (rest.starts_with('[')) {  // [IPv6]:port
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos)
      throw std::invalid_argument("Invalid server address '" + address + "'");
    e.host = std::string(rest.substr(1, close - 1));
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') throw std::invalid_argument("Invalid server address '" + address + "'");
      colon = close + 1;
    }
  } else {
    colon = rest.rfind(':');
    e.host = std::string(rest.substr(0, colon));
  }
  if (e.host.empty() || e.host.find_first_of("/ ") != std::string::npos)
    throw std::invalid_argument("Invalid server address '" + address + "'");
  e.port = colon == std::string_view::npos ? wire::kDefaultPort : parsePort(rest.substr(colon + 1), address);
  return e;
}

struct Connection::Impl {
  Endpoint endpoint;
  std::unique_ptr<httplib::ClientImpl> client;
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
  httplib::SSLClient* tls = nullptr;  ///< the same client when TLS is on
#endif
  std::string token;
  std::function<void(bool)> busy;
  ExchangeRunner runner;
  SessionRenewal renewal;
  bool renewing = false;
  std::uint64_t requests = 0;
  std::uint64_t connections = 0;
  bool opened = false;
  /// What a whole request may take at most, from connecting to the answer's last byte (limitTime).
  std::optional<std::chrono::milliseconds> callBound;
  /// The last apply whose answer never came: its path, body and key, sent again with the same key.
  std::string unansweredApply;
  std::string unansweredKey;

  std::string where() const { return endpoint.host + ":" + std::to_string(endpoint.port); }

  /// A kept-alive connection that the server closed while it was idle shows as readable (end of stream or a
  /// TLS close alert) before anything is written. It is dropped here so that the request goes out on a new
  /// one; a request that fails once written is never sent again, so no change can be applied twice.
  void dropConnectionClosedByServer() {
    const auto sock = client->socket();
    if (sock == INVALID_SOCKET) return;
    pollfd p{sock, POLLIN, 0};
#ifdef _WIN32
    const int ready = WSAPoll(&p, 1, 0);
#else
    const int ready = poll(&p, 1, 0);
#endif
    if (ready != 0) client->stop();
  }

  [[noreturn]] void transportError(httplib::Error error) const {
    std::string text = httplib::to_string(error) + " error (" + where() + ")";
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    if (error == httplib::Error::SSLServerVerification && tls)
      text += ": " + std::string(X509_verify_cert_error_string(tls->get_openssl_verify_result()));
#endif
    throw TransportError(text);
  }

  [[noreturn]] static void serverError(const httplib::Response& res) {
    std::string text = std::to_string(res.status) + " " + res.reason;
    const auto body = wire::json::parse(res.body, nullptr, false);
    if (body.is_object() && body.contains("error") && body["error"].is_string())
      text = body["error"].get<std::string>();
    constexpr int kUnauthorized = 401;
    const bool ended = res.status == kUnauthorized &&
                       res.get_header_value(wire::kChallengeHeader) == wire::kSessionEndedChallenge;
    throw RemoteError(res.status, text, ended);
  }

  /// Sends a request; when the server says that its session has ended, has the session renewed and sends
  /// it once more.
  wire::json request(const std::string& method, const std::string& path, const wire::json* body,
                     const httplib::Headers& headers = {}) {
    try {
      return requestOnce(method, path, body, headers);
    } catch (const RemoteError& e) {
      if (!e.sessionEnded() || !renewal || renewing) throw;
      bool renewed = false;
      renewing = true;
      try {
        renewed = renewal();
      } catch (...) {
        renewing = false;
        throw;
      }
      renewing = false;
      if (!renewed) throw;
    }
    return requestOnce(method, path, body, headers);
  }

  /// Sends one request and answers the parsed JSON body of a 2xx answer.
  wire::json requestOnce(const std::string& method, const std::string& path, const wire::json* body,
                         httplib::Headers headers) {
    BusyScope busyScope(busy);
    ++requests;
    dropConnectionClosedByServer();
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    const std::string payload = body ? body->dump() : std::string();
    std::optional<httplib::Result> answered;
    const auto exchange = [&] {
      [[maybe_unused]] SigPipeGuard sigPipeGuard;
      // Stopping the client shuts the socket down, which the request in progress then sees as broken.
      Deadline deadline(callBound, [this] { client->stop(); });
      answered.emplace(method == "GET" ? client->Get(path, headers)
                                       : client->Post(path, headers, payload, kJson));
    };
    if (runner) {
      runner(exchange);
    } else {
      exchange();
    }
    if (!answered) transportError(httplib::Error::Canceled);
    httplib::Result& res = *answered;
    if (!res) transportError(res.error());
    if (!isSuccess(res->status)) serverError(*res);
    if (res->has_header(wire::kSessionHeader)) token = res->get_header_value(wire::kSessionHeader);
    auto answer = wire::json::parse(res->body, nullptr, false);
    if (answer.is_discarded()) throw RemoteError(0, "The server's answer is not JSON (" + where() + ")");
    return answer;
  }

  /// A malformed answer is reported like a transport failure, with the decoder's text.
  template <class Decode>
  auto decoded(Decode&& decode) const {
    try {
      return decode();
    } catch (const wire::WireError& e) {
      throw RemoteError(0, std::string("Invalid answer from ") + where() + ": " + e.what());
    }
  }
};

Connection::Connection(Endpoint endpoint) : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.endpoint = std::move(endpoint);
  if (d.endpoint.tls) {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    auto tls = std::make_unique<httplib::SSLClient>(d.endpoint.host, d.endpoint.port);
    tls->enable_server_certificate_verification(true);
    if (!d.endpoint.caFile.empty()) tls->set_ca_cert_path(d.endpoint.caFile);
    d.tls = tls.get();
    d.client = std::move(tls);
#else
    throw std::invalid_argument("This build of the client has no TLS: https://" + d.endpoint.host +
                                " is out of reach");
#endif
  } else {
    d.client = std::make_unique<httplib::ClientImpl>(d.endpoint.host, d.endpoint.port);
  }
  d.client->set_keep_alive(true);
  // A request goes out in more than one write; without this, Nagle's algorithm holds the second write back
  // until the server's delayed acknowledgement, some 40 ms per request.
  d.client->set_tcp_nodelay(true);
  d.client->set_read_timeout(kReadTimeout);
  d.client->set_socket_options([&d](socket_t) { ++d.connections; });
}

Connection::~Connection() = default;

void Connection::open() {
  impl_->request("GET", wire::healthPath(), nullptr);
  impl_->opened = true;
}

bool Connection::isOpen() const {
  return impl_->opened;
}

nlohmann::json Connection::callMethod(const std::string& method, const nlohmann::json& inputs) {
  return callMethodAnswer(method, inputs)["result"];
}

nlohmann::json Connection::callMethodAnswer(const std::string& method, const nlohmann::json& inputs) {
  auto answer = impl_->request("POST", wire::methodPath(method), &inputs);
  impl_->decoded([&] {
    if (!answer.is_object() || !answer.contains("result") || !answer["result"].is_array())
      throw wire::WireError("a method answer needs \"result\"");
    return 0;
  });
  return answer;
}

platform::data::ProviderData Connection::open(const std::string& provider,
                                              const platform::data::Params& params) {
  const wire::json body = {{"params", wire::encodeParams(params)}};
  const auto answer = impl_->request("POST", wire::providerOpenPath(provider), &body);
  return impl_->decoded([&] { return wire::decodeProviderData(answer); });
}

platform::data::ApplyResult Connection::apply(const std::string& provider,
                                              const platform::data::ApplyRequest& request) {
  const wire::json body = wire::encodeApplyRequest(request);
  const std::string path = wire::providerApplyPath(provider);
  Impl& d = *impl_;
  const std::string sent = path + '\n' + body.dump();
  if (sent != d.unansweredApply) {
    d.unansweredApply = sent;
    d.unansweredKey = newApplyKey();
  }
  wire::json answer;
  try {
    answer = d.request("POST", path, &body, {{wire::kIdempotencyHeader, d.unansweredKey}});
  } catch (const RemoteError& e) {
    // The server answered: the outcome is known, and the next apply is a new one whatever it holds.
    if (e.status() != 0) d.unansweredApply.clear();
    throw;
  }
  d.unansweredApply.clear();
  return d.decoded([&] { return wire::decodeApplyResult(answer); });
}

void Connection::limitTime(std::chrono::milliseconds bound) {
  Impl& d = *impl_;
  d.callBound = bound;
  // Connecting holds the client, so that stopping it waits until the connection is made: the TCP
  // connection and the TLS handshake, each bounded by this, take half the bound each at most.
  d.client->set_connection_timeout(bound / 2);
  d.client->set_read_timeout(bound);
  d.client->set_write_timeout(bound);
}

std::string Connection::sessionToken() const {
  return impl_->token;
}

void Connection::useSession(std::string token) {
  impl_->token = std::move(token);
}

void Connection::forgetSession() {
  impl_->token.clear();
}

bool Connection::hasSession() const {
  return !impl_->token.empty();
}

void Connection::setSessionRenewal(SessionRenewal renewal) {
  impl_->renewal = std::move(renewal);
}

void Connection::setBusyHook(std::function<void(bool)> hook) {
  impl_->busy = std::move(hook);
}

void Connection::setExchangeRunner(ExchangeRunner runner) {
  impl_->runner = std::move(runner);
}

void Connection::cancel() {
  // httplib shuts the socket of a request in flight down, which its reader then sees.
  impl_->client->stop();
}

std::uint64_t Connection::requestCount() const {
  return impl_->requests;
}

std::uint64_t Connection::connectionCount() const {
  return impl_->connections;
}

const Endpoint& Connection::endpoint() const {
  return impl_->endpoint;
}

}  // namespace platform::remote
