// SPDX-License-Identifier: MIT
// The connection over TLS, instantiated in a unit of its own.
#include "chamber/http/HttpConnection.h"

namespace chamber::httpinner {

void startTlsConnection(HttpServer::Impl& server, tcp::endpoint peer, std::string share, tcp::socket socket) {
  std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(
      server, std::move(peer), std::move(share), std::move(socket), server.sslContext)
      ->start();
}

}  // namespace chamber::httpinner
