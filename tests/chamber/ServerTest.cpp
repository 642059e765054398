// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "tests/support/HttpTestClient.h"
#include "tests/support/ServerProcess.h"

namespace {

using nlohmann::json;
using testsupport::HttpTestClient;
using testsupport::ServerProcess;

TEST(ServerProcessTest, StartsLogsInAndRestartsOnTheSamePort) {
  ServerProcess server;
  HttpTestClient http(server.host(), server.port());
  EXPECT_EQ(http.logIn(ServerProcess::kDemoRegistration, server.password()), 1);
  const int port = server.port();
  server.restart();
  EXPECT_EQ(server.port(), port);
  EXPECT_EQ(http.call("GetVer", json::array()).body, json({{"result", {1}}}));
}

}  // namespace
