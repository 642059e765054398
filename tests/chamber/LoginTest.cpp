// SPDX-License-Identifier: MIT
// Logins and sessions against servers of their own: failed logins counted before the password is
// checked and answered 429 at once once they are too many, the checks an attempt costs, the ends of a
// session (idle time) and a new session for the company of an ended one (ReLogIn).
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

// A request with an ended session says so by its challenge, not by its text; ReLogIn then opens a new
// session for that session's company with its password alone.
TEST(LoginTest, ReLogInOpensANewSessionForTheCompanyOfAnEndedOne) {
  testsupport::ServerOptions options;
  options.serveArgs = {"--session-idle-seconds", "1"};
  ServerProcess server(options);
  const std::string endedChallenge = R"(Bearer error="invalid_token")";
  HttpTestClient clerk(server.host(), server.port());
  ASSERT_EQ(clerk.logIn(kDemoRegistration, server.password()), 1);
  const std::string ended = clerk.token();
  HttpTestClient loggedOut(server.host(), server.port());
  ASSERT_EQ(loggedOut.logIn(kDemoRegistration, server.password()), 1);
  ASSERT_EQ(loggedOut.call("LogOut", json::array()).status, 200);
  HttpTestClient nobody(server.host(), server.port());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  struct Refused {
    const char* what;
    HttpTestClient& client;
    std::string challenge;
  };
  const std::vector<Refused> refused{
      {"an ended session", clerk, endedChallenge},
      {"a session logged out", loggedOut, endedChallenge},
      {"no session", nobody, "Bearer"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    const auto call = r.client.call("ComID", json::array({kDemoRegistration}));
    EXPECT_EQ(call.status, 401);
    EXPECT_EQ(call.challenge, r.challenge);
    const auto open = r.client.open("ItemsPR", {{"OrgID", kDemoId}});
    EXPECT_EQ(open.status, 401);
    EXPECT_EQ(open.challenge, r.challenge);
  }

  struct Case {
    const char* what;
    std::string token;
    std::string password;
    int status;
    int result;  // when 200
    std::string challenge;
  };
  const std::vector<Case> cases{
      {"no token", "", server.password(), 401, 0, "Bearer"},
      {"an unknown token", std::string(64, 'a'), server.password(), 401, 0, endedChallenge},
      {"a logged-out session's token", loggedOut.token(), server.password(), 401, 0, endedChallenge},
      {"an ended session, a wrong password", ended, "not the password", 200, 0, ""},
      {"an ended session, its company's password", ended, server.password(), 200, 1, ""},
      {"the token it replaced", ended, server.password(), 401, 0, endedChallenge},
  };
  std::string renewed;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpTestClient client(server.host(), server.port());
    client.setToken(c.token);
    const auto answer = client.call("ReLogIn", json::array({c.password}));
    EXPECT_EQ(answer.status, c.status) << answer.body;
    EXPECT_EQ(answer.challenge, c.challenge);
    if (c.status != 200) continue;
    EXPECT_EQ(answer.body, json({{"result", {c.result}}}));
    EXPECT_EQ(answer.sessionToken.empty(), c.result == 0);
    if (c.result == 1) renewed = answer.sessionToken;
  }
  ASSERT_FALSE(renewed.empty());
  HttpTestClient again(server.host(), server.port());
  again.setToken(renewed);
  const auto company = again.call("ComID", json::array({kDemoRegistration}));
  EXPECT_EQ(company.status, 200) << "the new session is the ended one's company's";
  EXPECT_EQ(company.body, json({{"result", {kDemoId}}}));

  // A password changed since the session ended leaves nothing to open again with.
  HttpTestClient changed(server.host(), server.port());
  ASSERT_EQ(changed.logIn(kOtherRegistration, server.password()), 1);
  ASSERT_EQ(server
                .runCommand({"set-password", "--registration", std::to_string(kOtherRegistration)},
                            "a new password\n")
                .exitCode,
            0);
  const auto afterChange = changed.call("ReLogIn", json::array({"a new password"}));
  EXPECT_EQ(afterChange.status, 401);
  EXPECT_EQ(afterChange.challenge, endedChallenge);

  const std::string log = server.log();
  for (const std::string& secret : {server.password(), ended, renewed})
    EXPECT_EQ(log.find(secret), std::string::npos) << "no password or token in the log";
}

// ReLogIn is counted with IsOk under the company's registration number and the address: failures of
// either hold both.
TEST(LoginTest, ReLogInIsThrottledWithIsOk) {
  testsupport::ServerOptions options;
  options.loginFreeFailures = 2;
  options.serveArgs = kLongWaits;
  ServerProcess server(options);
  HttpTestClient demo(server.host(), server.port());
  ASSERT_EQ(demo.logIn(kDemoRegistration, server.password()), 1);
  HttpTestClient other(server.host(), server.port());
  ASSERT_EQ(other.logIn(kOtherRegistration, server.password()), 1);
  HttpTestClient stranger(server.host(), server.port());
  struct Attempt {
    const char* what;
    HttpTestClient& client;
    const char* method;
    bool right;
    int expected;  // the result, or 429
  };
  const std::vector<Attempt> attempts{
      {"ReLogIn, wrong", demo, "ReLogIn", false, 0},
      {"IsOk, wrong", stranger, "IsOk", false, 0},
      {"ReLogIn, right but held", demo, "ReLogIn", true, kTooMany},
      {"IsOk, right but held", stranger, "IsOk", true, kTooMany},
      {"another company's ReLogIn", other, "ReLogIn", true, 1},
  };
  int checked = 2;  // the two logins above
  for (const auto& a : attempts) {
    SCOPED_TRACE(a.what);
    const std::string password = a.right ? server.password() : "wrong";
    const bool reLogIn = std::string(a.method) == "ReLogIn";
    const auto answer = a.client.call(
        a.method, reLogIn ? json::array({password}) : json::array({kDemoRegistration, password}));
    if (a.expected == kTooMany) {
      EXPECT_EQ(answer.status, kTooMany) << answer.body;
      EXPECT_FALSE(answer.retryAfter.empty());
      continue;
    }
    ++checked;
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.body, json({{"result", {a.expected}}}));
  }
  EXPECT_EQ(server.stats().at("loginChecks"), checked) << "a held attempt costs no check";
}

}  // namespace
}  // namespace chambertest
