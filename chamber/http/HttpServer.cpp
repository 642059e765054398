// SPDX-License-Identifier: MIT
#include "chamber/http/HttpServer.h"

#include "chamber/http/HttpConnection.h"

namespace chamber {

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equalsIgnoringCase(key, name)) return value;
  return {};
}

void HttpServer::Impl::accept() {
  acceptor.async_accept(nextConnectionLoop(), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors, most likely: try again shortly rather than spin.
      acceptRetry.expires_after(kAcceptRetry);
      acceptRetry.async_wait([this](beast::error_code waitEc) {
        if (!waitEc) accept();
      });
      return;
    }
    onAccept(std::move(socket));
    accept();
  });
}

void HttpServer::Impl::onAccept(tcp::socket socket) {
  beast::error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  if (ec) return;
  const auto address = normalised(peer.address());
  // A trusted proxy's connection is charged to the client it carries, once its request says which.
  const std::string share = trusted.count(address) ? std::string() : address.to_string();
  if (!admit(share.empty() ? nullptr : &share)) {
    socket.close(ec);
    return;
  }
  // Headers and body go out in one write, but small answers must not wait for a delayed ACK either.
  socket.set_option(tcp::no_delay(true), ec);
  if (tls) {
    startTlsConnection(*this, peer, share, std::move(socket));
  } else {
    startPlainConnection(*this, peer, share, std::move(socket));
  }
}

HttpServer::HttpServer(HttpSettings settings, HttpHandler handler, RefusalLog logRefusal)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(handler), std::move(logRefusal))) {
  auto& s = impl_->settings;
  if (s.tlsCert.empty() != s.tlsKey.empty())
    throw std::runtime_error("TLS needs both a certificate and a key");
  if (!s.tlsCert.empty()) {
    beast::error_code ec;
    impl_->sslContext.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                                  ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    SSL_CTX* native = impl_->sslContext.native_handle();
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_cipher_list(native, kTls12Ciphers) != 1 ||
        SSL_CTX_set_ciphersuites(native, kTls13Suites) != 1)
      throw std::runtime_error("The TLS library does not offer the ciphers this server needs");
    SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE);
    impl_->sslContext.use_certificate_chain_file(s.tlsCert, ec);
    if (!ec) impl_->sslContext.use_private_key_file(s.tlsKey, ssl::context::pem, ec);
    if (ec) throw std::runtime_error("The TLS certificate or key cannot be used");
    impl_->tls = true;
  }
  for (const auto& proxy : s.trustedProxies) {
    beast::error_code ec;
    const auto address = net::ip::make_address(proxy, ec);
    if (ec) throw std::runtime_error("Not an address of a trusted proxy: " + proxy);
    impl_->trusted.insert(normalised(address));
  }
}

HttpServer::~HttpServer() = default;

int HttpServer::bind() {
  auto& s = impl_->settings;
  const std::string where = s.host + ":" + std::to_string(s.port);
  beast::error_code ec;
  const auto address = net::ip::make_address(s.host, ec);
  if (ec) throw std::runtime_error("Cannot listen on " + where + ": not an address");
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(s.port));
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) throw std::runtime_error("Cannot listen on " + where);
  return acceptor.local_endpoint().port();
}

void HttpServer::run() {
  auto& loops = impl_->loops;
  for (auto& loop : loops) impl_->idleGuards.push_back(net::make_work_guard(*loop));
  impl_->accept();
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < loops.size(); ++i)
    others.emplace_back([loop = loops[i].get()] { loop->run(); });
  loops.front()->run();
  for (auto& t : others) t.join();
}

void HttpServer::drain() {
  impl_->draining = true;
}

bool HttpServer::draining() const {
  return impl_->draining;
}

void HttpServer::stop() {
  net::post(impl_->acceptStrand, [this] {
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
    impl_->acceptRetry.cancel();
    // Each loop now ends once its last connection has.
    for (auto& guard : impl_->idleGuards) guard.reset();
  });
}

bool HttpServer::waitUntilIdle(std::chrono::milliseconds bound) {
  std::unique_lock lock(impl_->activeMutex);
  return impl_->idle.wait_for(lock, bound, [this] { return impl_->active == 0; });
}

std::size_t HttpServer::openConnections() const {
  std::lock_guard lock(impl_->connectionsMutex);
  return impl_->open;
}

std::size_t HttpServer::refusedConnections() const {
  std::lock_guard lock(impl_->connectionsMutex);
  return impl_->refused;
}

}  // namespace chamber
