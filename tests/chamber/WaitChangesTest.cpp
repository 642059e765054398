// SPDX-License-Identifier: MIT
// WaitChanges, the running client's long poll, against a real server: what a company hears of (the
// chamber's actions on its own certificates, never another company's), the refusals as a table, a logout
// that ends a waiting call, waiting that neither holds a worker nor keeps a session alive.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tests/chamber/ChamberFixture.h"
#include "tests/support/OfficeDesk.h"

namespace chambertest {
namespace {

using namespace std::chrono_literals;
using testsupport::OfficeDesk;
using testsupport::ServerOptions;

// Drives the long poll over HTTP: a well-formed call passes one number, the place in the feed the
// client has reached, and gets back the changes after it with the number to pass next. The
// fixture's tests run against a server with a two-second wait, a desk that acts for the chamber
// and the sessions of two companies; the last two tests start servers with limits of their own.
// The order of calls matters: a test reads the feed's position first, then causes the change it
// wants told, then asks from that position.
constexpr const char* kWaitChanges = "WaitChanges";

// The further arguments follow the wait, so waiting("60", {"--threads", "1"}) gives
// --changes-wait-seconds 60 --threads 1. A short wait brings an empty answer soon; a long one
// keeps a call open for the length of a test.
ServerOptions waiting(const std::string& seconds, std::vector<std::string> more = {}) {
  ServerOptions o;
  o.serveArgs = {"--changes-wait-seconds", seconds};
  o.serveArgs.insert(o.serveArgs.end(), more.begin(), more.end());
  return o;
}

// The key is found by reading the company's list back and matching the invoice number, so a test
// must give each of a company's certificates its own number. When none matches, the test is marked
// failed but runs on with 0 as the key.
int insert(HttpTestClient& client, int company, const std::string& invoice) {
  // A list of name and value pairs is read as a JSON object, so these braces send a list holding
  // one insert.
  const auto a = client.apply(
      kCertificate, applyBody(company, json::array({{{"op", "insert"}, {"new", certificateRow(company, invoice)}}})));
  EXPECT_EQ(a.status, 200) << a.body;
  for (const auto& r : rowsOf(client.open("CertListPR", {{"OrgID", company}})))
    if (r.at("BILLSERIAL") == invoice) return r.at("KARVENID").get<int>();
  ADD_FAILURE() << "not stored: " << invoice;
  return 0;
}

/// Where the feed stands for this client.
int now(HttpTestClient& client) {
  // With -1 the call asks only for the current number; changes already in the feed must not come
  // with it.
  const auto a = client.call(kWaitChanges, json::array({-1}));
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body.at("changes"), json::array()) << "no history";
  return a.body.at("result").at(0).get<int>();
}

class WaitChangesTest : public ::testing::Test {
 protected:
  // Two seconds is short enough for a test to sit out a whole wait. The logins use EXPECT because
  // ASSERT returns from its function, which a constructor does not allow.
  WaitChangesTest() : server(waiting("2")), desk(server), demo(server.host(), server.port()), other(server.host(), server.port()) {
    EXPECT_EQ(demo.logIn(kDemoRegistration, server.password()), 1);
    EXPECT_EQ(other.logIn(kOtherRegistration, server.password()), 1);
  }

  // Members are built in the order they stand here and destroyed in reverse, so the server must
  // come first: the desk and both clients are made from it.
  ServerProcess server;
  OfficeDesk desk;
  HttpTestClient demo;
  HttpTestClient other;
};

TEST_F(WaitChangesTest, ACompanyHearsOfTheChambersActionsOnItsOwnCertificatesOnly) {
  const int mine = insert(demo, kDemoId, "MINE-1");
  const int theirs = insert(other, kOtherId, "THEIRS-1");
  // Read after both inserts, so that what follows this number is only what the test does next.
  const int start = now(demo);
  EXPECT_EQ(now(other), start) << "one feed for every company";
  // Another company's decisions, and the company's own sends, are never told.
  desk.reject(theirs, "not ours to tell");
  insert(demo, kDemoId, "MINE-2");
  const auto nothing = demo.call(kWaitChanges, json::array({start}));
  ASSERT_EQ(nothing.status, 200) << nothing.body;
  EXPECT_EQ(nothing.body.at("changes"), json::array()) << "after the wait, without changes";
  const int next = nothing.body.at("result").at(0).get<int>();
  // Without this step forward, the next call would have to pass over the same entries again.
  EXPECT_GT(next, start) << "it moves past what it skipped";

  desk.issue(mine);  // a take and an issue
  const auto told = demo.call(kWaitChanges, json::array({next}));
  ASSERT_EQ(told.status, 200) << told.body;
  const auto& changes = told.body.at("changes");
  ASSERT_EQ(changes.size(), 2u) << told.body;
  EXPECT_EQ(changes.at(0).at("action"), "take");
  EXPECT_EQ(changes.at(0).at("state"), 2);
  EXPECT_EQ(changes.at(1).at("action"), "issue");
  EXPECT_EQ(changes.at(1).at("state"), 5);
  EXPECT_EQ(changes.at(1).at("certificate"), mine);
  EXPECT_EQ(changes.at(1).at("invoiceNumber"), "MINE-1");
  EXPECT_TRUE(changes.at(1).at("issuedNumber").get<std::string>().starts_with("TCCI-")) << told.body;
  // The number to pass next is that of the last change told, so asking from it brings neither of
  // these two again.
  EXPECT_EQ(told.body.at("result").at(0), changes.at(1).at("sequence"));
  // The other company, waiting from the same number, hears of its own certificate's take and rejection only.
  const auto theirsTold = other.call(kWaitChanges, json::array({start}));
  ASSERT_EQ(theirsTold.status, 200);
  const auto& theirChanges = theirsTold.body.at("changes");
  // The demo company's take and issue also lie after this start, so two changes rather than four
  // show that the filter works in this direction too.
  ASSERT_EQ(theirChanges.size(), 2u) << theirsTold.body;
  for (const auto& c : theirChanges) EXPECT_EQ(c.at("certificate"), theirs);
  EXPECT_EQ(theirChanges.at(1).at("action"), "reject");
  EXPECT_EQ(theirChanges.at(1).at("reason"), "not ours to tell");
}

TEST_F(WaitChangesTest, AWaitingCallIsAnsweredWhenTheDecisionComes) {
  const int mine = insert(demo, kDemoId, "WAITED-1");
  // Taken before the position is read, so the take is not told and the return below is the only
  // change.
  desk.take(mine);
  const int start = now(demo);
  // The thread has a client of its own carrying demo's token, so the call belongs to the same
  // session.
  auto answer = std::async(std::launch::async, [&] {
    HttpTestClient waiter(server.host(), server.port());
    waiter.setToken(demo.token());
    return waiter.call(kWaitChanges, json::array({start}));
  });
  // The two threads need no ordering: a return made before the call arrives already lies after
  // start, and one made during the wait ends it.
  desk.sendBack(mine, "the stamp is missing");
  const auto told = answer.get();
  ASSERT_EQ(told.status, 200) << told.body;
  ASSERT_EQ(told.body.at("changes").size(), 1u) << told.body;
  EXPECT_EQ(told.body.at("changes").at(0).at("action"), "return");
  EXPECT_EQ(told.body.at("changes").at(0).at("reason"), "the stamp is missing");
}

TEST_F(WaitChangesTest, RefusalsAsATable) {
  HttpTestClient loggedOut(server.host(), server.port());
  ASSERT_EQ(loggedOut.logIn(kDemoRegistration, server.password()), 1);
  ASSERT_EQ(loggedOut.call("LogOut", json::array()).status, 200);
  HttpTestClient stranger(server.host(), server.port());
  HttpTestClient forged(server.host(), server.port());
  forged.setToken(std::string(64, 'a'));
  struct Case {
    const char* what;
    // A reference, so the clients must outlive the table; several rows share demo.
    HttpTestClient& client;
    json inputs;
    int status;
    std::string challenge;
  };
  // The two kinds of 401 differ in their challenge: a call without a token gets a bare Bearer, one
  // whose token has no live session gets this error as well.
  const std::string ended = R"(Bearer error="invalid_token")";
  const std::vector<Case> cases{
      {"no session", stranger, json::array({0}), 401, "Bearer"},
      {"an unknown token", forged, json::array({0}), 401, ended},
      {"a logged-out session", loggedOut, json::array({0}), 401, ended},
      {"no number", demo, json::array(), 400, ""},
      {"a text for the number", demo, json::array({"0"}), 400, ""},
      {"two numbers", demo, json::array({0, 1}), 400, ""},
      {"not a list", demo, json::object(), 400, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto a = c.client.call(kWaitChanges, c.inputs);
    EXPECT_EQ(a.status, c.status) << a.body;
    EXPECT_EQ(a.challenge, c.challenge);
  }
}

TEST(WaitChangesHoldingTest, WaitingHoldsNoWorkerAndALogoutEndsIt) {
  // One worker and one database connection: a waiting call that held either would stop everything else.
  ServerProcess server(waiting("60", {"--threads", "1"}));
  HttpTestClient demo(server.host(), server.port());
  ASSERT_EQ(demo.logIn(kDemoRegistration, server.password()), 1);
  const int start = now(demo);
  // More calls than the server has workers, so they could not all be waiting if each held one.
  constexpr int kWaits = 4;
  std::vector<std::future<testsupport::HttpAnswer>> waits;
  for (int i = 0; i < kWaits; ++i)
    waits.push_back(std::async(std::launch::async, [&] {
      HttpTestClient waiter(server.host(), server.port());
      waiter.setToken(demo.token());
      return waiter.call(kWaitChanges, json::array({start}));
    }));
  const std::string path = "/datasnap/rest/TServerMethods1/WaitChanges";
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // The target is 5, not 4, because reading the position above was already a call on this path. A
  // path not yet counted reads as 0, and the deadline ends the loop if the calls never arrive.
  while (server.stats().at("paths").value(path, 0) < kWaits + 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  // The waits are with the server, unanswered, while other calls go through.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(demo.call("ComID", json::array({kDemoRegistration})).status, 200);
  // A zero wait only asks whether the answer is there, so this shows that the calls above were
  // answered while all four were still open.
  for (auto& w : waits) EXPECT_EQ(w.wait_for(0s), std::future_status::timeout) << "still waiting";
  // If this fails, the test returns at once, but the destructors of the futures still block until
  // their calls are answered.
  ASSERT_EQ(demo.call("LogOut", json::array()).status, 200);
  for (auto& w : waits) {
    // A wait that merely ran out would be answered with 200, so the 401 shows that the logout
    // ended it.
    const auto a = w.get();
    EXPECT_EQ(a.status, 401) << "a logout ends the waiting calls of its session: " << a.body;
    EXPECT_EQ(a.challenge, R"(Bearer error="invalid_token")");
  }
}

TEST(WaitChangesHoldingTest, ASessionThatOnlyWaitsStillEndsWhenIdle) {
  ServerProcess server(waiting("1", {"--session-idle-seconds", "3"}));
  HttpTestClient demo(server.host(), server.port());
  ASSERT_EQ(demo.logIn(kDemoRegistration, server.password()), 1);
  int after = now(demo);
  int status = 200;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Each wait lasts one second against an idle limit of three, and the next call follows at once.
  // If waiting counted as use, the session would never be idle and the loop would run to its
  // deadline with status still 200.
  while (status == 200 && std::chrono::steady_clock::now() < deadline) {
    const auto a = demo.call(kWaitChanges, json::array({after}));
    status = a.status;
    // Only an accepted call carries a number, so a refusal leaves the last one in place and ends
    // the loop.
    if (status == 200) after = a.body.at("result").at(0).get<int>();
  }
  EXPECT_EQ(status, 401) << "waiting is no use of the session";
  // Another method is refused too, so it is the session that has ended and not just the waiting.
  EXPECT_EQ(demo.call("ComID", json::array({kDemoRegistration})).status, 401);
}

}  // namespace
}  // namespace chambertest
