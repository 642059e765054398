// SPDX-License-Identifier: MIT
// The client connection against a scripted HTTP server in the test's own process: what goes out, what
// comes back, sessions and errors. Needs no origin-server and no POSIX call, so that it runs in the
// Windows check of the Qt-free libraries (scripts/cross-check.sh) as well as here.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <httplib.h>

#include "platform/remote/Connection.h"
#include "platform/remote/Wire.h"

namespace {

using platform::remote::Connection;
using platform::remote::Endpoint;
using platform::remote::RemoteError;
using platform::remote::TransportError;
using platform::remote::wire::json;
namespace wire = platform::remote::wire;

constexpr const char* kToken = "0123abcd";
constexpr const char* kRefusal = "لا يمكن حفظ الشهادة";

/// Answers the health check and a few methods: Echo returns its inputs and the Authorization header it
/// got, LogIn hands out a session token, the others fail in one way each.
class LocalServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get(wire::healthPath(), [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"status":"ok"})", "application/json");
    });
    server_.Post(wire::methodPath("Echo"), [](const httplib::Request& req, httplib::Response& res) {
      const json answer = {{"result", {json::parse(req.body), req.get_header_value("Authorization")}}};
      res.set_content(answer.dump(), "application/json");
    });
    server_.Post(wire::methodPath("LogIn"), [](const httplib::Request&, httplib::Response& res) {
      res.set_header(wire::kSessionHeader, kToken);
      res.set_content(R"({"result":[1]})", "application/json");
    });
    server_.Post(wire::methodPath("Refuse"), [](const httplib::Request&, httplib::Response& res) {
      res.status = 403;
      res.set_content(json({{"error", kRefusal}}).dump(), "application/json");
    });
    server_.Post(wire::methodPath("Fail"), [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("no JSON here", "text/plain");
    });
    server_.Post(wire::methodPath("Garble"), [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{\"result\": [1", "application/json");
    });
    server_.Post(wire::methodPath("NoResult"), [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"value":[1]})", "application/json");
    });
    // Listening already: the accept loop may start after the first connection is queued.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing before the accept loop runs, and its thread would then never end.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void TearDown() override {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  Endpoint endpoint() const {
    Endpoint e;
    e.host = "127.0.0.1";
    e.port = port_;
    return e;
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(LocalServerTest, OpenAsksForHealthAndMethodsGetTheirInputsInOrder) {
  Connection connection(endpoint());
  EXPECT_FALSE(connection.isOpen());
  connection.open();
  EXPECT_TRUE(connection.isOpen());
  const json inputs = json::array({1001, "كلمة السر", 2.5, nullptr});
  EXPECT_EQ(connection.callMethod("Echo", inputs), json::array({inputs, ""}));
}

TEST_F(LocalServerTest, TheSessionTokenGoesWithLaterRequestsUntilItIsForgotten) {
  Connection connection(endpoint());
  EXPECT_EQ(connection.callMethod("Echo", json::array())[1], "");
  EXPECT_FALSE(connection.hasSession());
  EXPECT_EQ(connection.callMethod("LogIn", json::array()), json::array({1}));
  EXPECT_TRUE(connection.hasSession());
  EXPECT_EQ(connection.callMethod("Echo", json::array())[1], std::string("Bearer ") + kToken);
  connection.forgetSession();
  EXPECT_FALSE(connection.hasSession());
  EXPECT_EQ(connection.callMethod("Echo", json::array())[1], "");
}

TEST_F(LocalServerTest, RequestsShareOneKeptAliveConnection) {
  Connection connection(endpoint());
  connection.open();
  for (int i = 0; i < 3; ++i) connection.callMethod("Echo", json::array({i}));
  EXPECT_EQ(connection.requestCount(), 4u);
  EXPECT_EQ(connection.connectionCount(), 1u);
}

TEST_F(LocalServerTest, AFailedAnswerCarriesTheServersTextOrSaysWhatIsWrong) {
  struct Case {
    const char* method;
    int status;
    std::string text;  ///< the error's text, or a part of it
  };
  const std::string where = "127.0.0.1:" + std::to_string(port_);
  for (const Case& c :
       {Case{"Refuse", 403, kRefusal}, Case{"Fail", 500, "500 Internal Server Error"},
        Case{"Garble", 0, "not JSON (" + where + ")"}, Case{"NoResult", 0, "Invalid answer from " + where},
        Case{"Missing", 404, "404 Not Found"}}) {
    SCOPED_TRACE(c.method);
    Connection connection(endpoint());
    try {
      connection.callMethod(c.method, json::array());
      ADD_FAILURE() << "no error";
    } catch (const RemoteError& e) {
      EXPECT_EQ(e.status(), c.status);
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
  }
}

TEST_F(LocalServerTest, AServerThatIsGoneIsATransportErrorNamingTheAddress) {
  server_.stop();
  thread_.join();
  Connection connection(endpoint());
  try {
    connection.open();
    ADD_FAILURE() << "no error";
  } catch (const TransportError& e) {
    EXPECT_EQ(e.status(), 0);
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(port_)), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(connection.isOpen());
}

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
TEST(LocalServerWithoutTls, AnHttpsAddressIsRefusedAtOnceInABuildWithoutTls) {
  EXPECT_THROW(Connection(Endpoint::parse("https://127.0.0.1:443")), std::invalid_argument);
}
#endif

}  // namespace
