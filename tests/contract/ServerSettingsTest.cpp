// SPDX-License-Identifier: MIT
// The client's built-in connection settings (CMake settings ORIGIN_SERVER_HOST, _PORT and _TLS).
#include <gtest/gtest.h>

#include "platform/remote/Connection.h"
#include "server/BuiltInServer.h"
#include "server/ServerContract.h"

namespace {

// The built-in server settings are checked for agreement between their three forms: the settings,
// the endpoint and the address text. The address is parsed back, so host, port and TLS flag must
// survive the trip through text.
TEST(ServerSettingsTest, TheBuiltInAddressReadsBackAsTheBuiltInEndpoint) {
  const auto settings = server::builtInSettings();
  EXPECT_EQ(settings.context, "datasnap/");
  EXPECT_EQ(settings.proxyPort, settings.port);
  const auto built = server::builtInEndpoint();
  EXPECT_EQ(built.host, settings.host);
  EXPECT_EQ(built.port, settings.port);
  const auto parsed = platform::remote::Endpoint::parse(server::builtInAddress());
  EXPECT_EQ(parsed.host, built.host);
  EXPECT_EQ(parsed.port, built.port);
  EXPECT_EQ(parsed.tls, built.tls);
}

}  // namespace
