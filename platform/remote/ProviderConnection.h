// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/data/Provider.h"
#include "platform/remote/Connection.h"

namespace platform::remote {

/// The datasets' access to the server's providers over a connection. Closing it drops the link only:
/// datasets keep their rows, the connection stays open, and the next open or apply links again by itself.
class ProviderConnection : public platform::data::Provider {
 public:
  explicit ProviderConnection(Connection& connection) : connection_(connection) {}

  platform::data::ProviderData open(const std::string& provider,
                                    const platform::data::Params& params) override;
  platform::data::ApplyResult apply(const std::string& provider,
                                    const platform::data::ApplyRequest& request) override;

  /// Drops the link to the server's providers; nothing is sent.
  void close() { connected_ = false; }
  /// Whether the link stands: after a request, until close().
  bool connected() const { return connected_; }

 private:
  Connection& connection_;
  bool connected_ = false;
};

}  // namespace platform::remote
