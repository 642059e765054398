// SPDX-License-Identifier: MIT
#include "platform/remote/ProviderConnection.h"

namespace platform::remote {

// Marks the link as up before passing each open or apply on to the referenced Connection, so
// connected() reads true even when the forwarded request throws, and stays so until close().
platform::data::ProviderData ProviderConnection::open(const std::string& provider,
                                                      const platform::data::Params& params) {
  connected_ = true;
  return connection_.open(provider, params);
}

platform::data::ApplyResult ProviderConnection::apply(const std::string& provider,
                                                      const platform::data::ApplyRequest& request) {
  connected_ = true;
  return connection_.apply(provider, request);
}

}  // namespace platform::remote
