// SPDX-License-Identifier: MIT
// The connection over plain TCP, instantiated in a unit of its own.
#include "chamber/http/HttpConnection.h"

namespace chamber::httpinner {

void startPlainConnection(HttpServer::Impl& server, tcp::endpoint peer, std::string share,
                          tcp::socket socket) {
  std::make_shared<Connection<beast::tcp_stream>>(server, std::move(peer), std::move(share),
                                                  std::move(socket))
      ->start();
}

}  // namespace chamber::httpinner
