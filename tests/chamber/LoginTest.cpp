// SPDX-License-Identifier: MIT
// Logins and sessions against servers of their own: failed logins counted before the password is
// checked and answered 429 at once once they are too many, the checks an attempt costs, and the ends of a
// session (idle time).
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <thread>

#include "tests/chamber/ChamberFixture.h"

namespace chambertest {
namespace {

constexpr int kUnknownRegistration = 999999;
constexpr int kTooMany = 429;
/// The address the tests' clients connect from, as the server sees it.
constexpr const char* kTestAddress = "127.0.0.1";
/// Waits that outlast any test: a held attempt stays held while the test runs.
const std::vector<std::string> kLongWaits{"--login-delay-ms", "60000", "--login-max-delay-ms", "60000"};

enum class Password { Right, Wrong };

/// Where an attempt comes from: the test's own address, or a client behind the trusted proxy (the test).
enum class From { Here, Office, Stranger };

struct Attempt {
  int registration;
  Password password;
  int expected;  ///< IsOk's result (0 or 1), or 429
  From from = From::Here;
};

/// The X-Forwarded-For of each client address; the server trusts the test's loopback address as a proxy.
std::string forwardedFor(From from) {
  switch (from) {
    case From::Here:
      return {};
    case From::Office:
      return "192.0.2.10";
    case From::Stranger:
      return "198.51.100.20";
  }
  return {};
}

struct ThrottleCase {
  const char* name;
  int freePerPair;
  int freePerAddress;
  int freePerRegistration;
  std::vector<std::string> extraArgs;
  std::vector<Attempt> attempts;
};

std::vector<ThrottleCase> throttleCases() {
  const auto R = Password::Right;
  const auto W = Password::Wrong;
  return {
      {"PerRegistrationAndAddress", 2, 1000, 1000, {},
       // Held for that company from this address, even with the right password; another company is not.
       {{kDemoRegistration, W, 0}, {kDemoRegistration, W, 0}, {kDemoRegistration, W, kTooMany},
        {kDemoRegistration, R, kTooMany}, {kOtherRegistration, W, 0}, {kOtherRegistration, R, 1}}},
      {"PerAddressAcrossRegistrations", 1000, 2, 1000, {},
       {{kDemoRegistration, W, 0}, {kOtherRegistration, W, 0}, {kUnknownRegistration, W, kTooMany},
        {kOtherRegistration, R, kTooMany}}},
      {"PerRegistrationAcrossAddresses", 1000, 1000, 2, {},
       {{kDemoRegistration, W, 0}, {kDemoRegistration, W, 0}, {kDemoRegistration, R, kTooMany},
        {kOtherRegistration, R, 1}}},
      // Strangers' failures hold the company from new addresses, but not from its office, from which it
      // has logged in before.
      {"NotPerRegistrationFromAnAddressItLoggedInFrom", 1000, 1000, 2, {},
       {{kDemoRegistration, R, 1, From::Office}, {kDemoRegistration, W, 0, From::Stranger},
        {kDemoRegistration, W, 0, From::Stranger}, {kDemoRegistration, W, kTooMany, From::Stranger},
        {kDemoRegistration, R, kTooMany, From::Here}, {kDemoRegistration, W, 0, From::Office},
        {kDemoRegistration, R, 1, From::Office}}},
      // Each client address behind a trusted proxy is counted as its own.
      {"PerForwardedAddress", 1000, 2, 1000, {},
       {{kDemoRegistration, W, 0, From::Stranger}, {kOtherRegistration, W, 0, From::Stranger},
        {kDemoRegistration, W, kTooMany, From::Stranger}, {kDemoRegistration, R, 1, From::Office}}},
      {"AnUnknownRegistrationLikeAKnownOne", 2, 1000, 1000, {},
       {{kUnknownRegistration, W, 0}, {kUnknownRegistration, R, 0}, {kUnknownRegistration, W, kTooMany}}},
      {"TheRightPasswordStartsTheCountAgain", 2, 1000, 1000, {},
       {{kDemoRegistration, W, 0}, {kDemoRegistration, R, 1}, {kDemoRegistration, W, 0},
        {kDemoRegistration, W, 0}, {kDemoRegistration, W, kTooMany}}},
      {"PastTheQueueOfChecks", 1000, 1000, 1000, {"--login-check-queue", "0"},
       {{kDemoRegistration, R, kTooMany}, {kDemoRegistration, W, kTooMany}}},
  };
}

class ThrottleTest : public ::testing::TestWithParam<ThrottleCase> {};

TEST_P(ThrottleTest, HeldAttemptsAreAnswered429WithRetryAfterAndCostNoCheck) {
  const ThrottleCase& c = GetParam();
  testsupport::ServerOptions options;
  options.loginFreeFailures = c.freePerPair;
  options.loginFreeFailuresPerAddress = c.freePerAddress;
  options.loginFreeFailuresPerRegistration = c.freePerRegistration;
  options.serveArgs = kLongWaits;
  options.serveArgs.insert(options.serveArgs.end(), {"--trusted-proxy", kTestAddress});
  options.serveArgs.insert(options.serveArgs.end(), c.extraArgs.begin(), c.extraArgs.end());
  ServerProcess server(options);
  HttpTestClient client(server.host(), server.port());
  int checked = 0;
  for (std::size_t i = 0; i < c.attempts.size(); ++i) {
    const Attempt& a = c.attempts[i];
    client.setHeader("X-Forwarded-For", forwardedFor(a.from));
    const std::string password = a.password == Password::Right ? server.password() : "wrong";
    const auto answer = client.call("IsOk", json::array({a.registration, password}));
    SCOPED_TRACE("attempt " + std::to_string(i + 1));
    if (a.expected == kTooMany) {
      EXPECT_EQ(answer.status, kTooMany) << answer.body;
      EXPECT_TRUE(answer.body.contains("error")) << answer.body;
      EXPECT_FALSE(answer.retryAfter.empty());
      const int seconds = answer.retryAfter.empty() ? 0 : std::stoi(answer.retryAfter);
      EXPECT_GE(seconds, 1);
      EXPECT_LE(seconds, 60);
      EXPECT_TRUE(answer.sessionToken.empty());
      continue;
    }
    ++checked;
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.body, json({{"result", {a.expected}}}));
    EXPECT_EQ(answer.sessionToken.empty(), a.expected == 0);
  }
  EXPECT_EQ(server.stats().at("loginChecks"), checked) << "every answered attempt cost one check, no other";
}

INSTANTIATE_TEST_SUITE_P(Table, ThrottleTest, ::testing::ValuesIn(throttleCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoginTest, WrongPasswordsSentAtOnceAreCountedLikeOnesSentInTurn) {
  constexpr int kFree = 3;
  constexpr int kAttempts = 10;
  testsupport::ServerOptions options;
  options.loginFreeFailures = kFree;
  options.serveArgs = kLongWaits;
  ServerProcess server(options);
  std::vector<std::unique_ptr<HttpTestClient>> clients;
  for (int i = 0; i < kAttempts; ++i) clients.push_back(std::make_unique<HttpTestClient>(server.host(), server.port()));
  // Each client has its connection open before they all go.
  for (auto& c : clients) ASSERT_EQ(c->get("/datasnap/health").status, 200);
  std::vector<int> statuses(kAttempts);
  std::latch go(kAttempts);
  std::vector<std::thread> threads;
  for (int i = 0; i < kAttempts; ++i)
    threads.emplace_back([&, i] {
      go.arrive_and_wait();
      statuses[i] = clients[i]->call("IsOk", json::array({kDemoRegistration, "wrong"})).status;
    });
  for (auto& t : threads) t.join();
  std::string seen;
  for (const int status : statuses) seen += std::to_string(status) + " ";
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), kFree) << seen;
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kTooMany), kAttempts - kFree);
  EXPECT_EQ(server.stats().at("loginChecks"), kFree);
}

TEST(LoginTest, ASessionUnusedForItsIdleTimeEndsAndOneInUseLivesOn) {
  testsupport::ServerOptions options;
  options.serveArgs = {"--session-idle-seconds", "3"};
  ServerProcess server(options);
  HttpTestClient idle(server.host(), server.port());
  ASSERT_EQ(idle.logIn(kOtherRegistration, server.password()), 1);
  HttpTestClient used(server.host(), server.port());
  ASSERT_EQ(used.logIn(kDemoRegistration, server.password()), 1);
  // Used once a second for longer than the idle time: each use moves its end on.
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(used.call("ComID", json::array({kDemoRegistration})).status, 200) << "use " << i;
  }
  EXPECT_EQ(idle.call("ComID", json::array({kOtherRegistration})).status, 401);
  std::this_thread::sleep_for(std::chrono::seconds(4));
  EXPECT_EQ(used.call("ComID", json::array({kDemoRegistration})).status, 401);
}

}  // namespace
}  // namespace chambertest
