// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/remote/Connection.h"

namespace server {

/// The chamber server this copy of the client is built for (CMake settings ORIGIN_SERVER_HOST,
/// ORIGIN_SERVER_PORT and ORIGIN_SERVER_TLS): https unless it is this machine (cmake/ServerAddress.cmake).
platform::remote::Endpoint builtInEndpoint();
/// The same as the client's --server takes it: "https://HOST:PORT" or "HOST:PORT".
std::string builtInAddress();

}  // namespace server
