// SPDX-License-Identifier: MIT
#include "server/BuiltInServer.h"

#include "server/BuiltIn.h"
#include "server/ServerContract.h"

namespace server {

platform::remote::Endpoint builtInEndpoint() {
  auto endpoint = endpointOf(builtInSettings());
  endpoint.tls = kBuiltInTls;
  return endpoint;
}

std::string builtInAddress() {
  const std::string host(kBuiltInHost);
  // An IPv6 address is bracketed, so that its colons are not taken for the port's.
  const std::string shown = host.find(':') == std::string::npos ? host : "[" + host + "]";
  return (kBuiltInTls ? "https://" : "") + shown + ":" + std::to_string(kBuiltInPort);
}

}  // namespace server
