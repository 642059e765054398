// SPDX-License-Identifier: MIT
// Two origin-server instances on one database, as behind a load balancer: a session opened on one holds
// on the other, what one writes the other reads, and a conflict between them is refused like one on a
// single instance. An instance that is stopped hands its clients over without cutting a request.
#include <gtest/gtest.h>
#include <signal.h>

#include <httplib.h>
#include <array>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include "tests/chamber/ChamberFixture.h"

namespace chambertest {
namespace {

class InstancesTest : public ::testing::Test {
 protected:
  static testsupport::ServerOptions sharing(const ServerProcess& server) {
    testsupport::ServerOptions options;
    options.sameDatabaseAs = &server;
    return options;
  }

  ServerProcess first;
  ServerProcess second{sharing(first)};
};

TEST_F(InstancesTest, ALoginAnsweredByOneInstanceHoldsForRequestsAnsweredByTheOther) {
  HttpTestClient viaFirst(first.host(), first.port());
  ASSERT_EQ(viaFirst.logIn(kDemoRegistration, first.password()), 1);
  HttpTestClient viaSecond(second.host(), second.port());
  viaSecond.setToken(viaFirst.token());

  EXPECT_EQ(viaSecond.call("ComID", json::array({kDemoRegistration})).body, json({{"result", {kDemoId}}}));
  const auto items = viaSecond.open("ItemsPR", {{"OrgID", kDemoId}});
  EXPECT_EQ(items.status, 200);
  EXPECT_FALSE(rowsOf(items).empty());
  // The session is the demo company's on both: another company's list stays closed.
  EXPECT_EQ(viaSecond.open("ItemsPR", {{"OrgID", kOtherId}}).status, 403);

  const json row = certificateRow(kDemoId, "VIA-SECOND");
  const auto applied =
      viaSecond.apply(kCertificate, applyBody(kDemoId, json::array({{{"op", "insert"}, {"new", row}}})));
  ASSERT_EQ(applied.status, 200) << applied.body;
  ASSERT_EQ(applied.body.at("errorCount"), 0);
  const auto list = rowsOf(viaFirst.open("CertListPR", {{"OrgID", kDemoId}}));
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front().at("BILLSERIAL"), "VIA-SECOND");

  // The instance that answered the login goes away; the session lives on in the store.
  EXPECT_EQ(first.stop(), 0);
  EXPECT_EQ(viaSecond.call("ComNameE", json::array({kDemoRegistration})).status, 200);
  HttpTestClient stranger(second.host(), second.port());
  stranger.setToken(std::string(viaFirst.token().size(), '0'));
  EXPECT_EQ(stranger.call("ComID", json::array({kDemoRegistration})).status, 401);
}

TEST_F(InstancesTest, ASessionEndedThroughOneInstanceIsRefusedByBoth) {
  struct Case {
    const char* how;
    std::function<void(HttpTestClient& viaFirst)> end;
  };
  const std::vector<Case> cases{
      {"password changed", [&](HttpTestClient&) {
         const auto changed = first.runCommand({"set-password", "--registration", "1001"}, first.password() + "\n");
         ASSERT_EQ(changed.exitCode, 0) << changed.err;
       }},
      {"logged out", [](HttpTestClient& viaFirst) {
         ASSERT_EQ(viaFirst.call("LogOut", json::array()).status, 200);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    HttpTestClient viaFirst(first.host(), first.port());
    ASSERT_EQ(viaFirst.logIn(kDemoRegistration, first.password()), 1);
    HttpTestClient viaSecond(second.host(), second.port());
    viaSecond.setToken(viaFirst.token());
    // Both have just used the session.
    ASSERT_EQ(viaFirst.call("ComID", json::array({kDemoRegistration})).status, 200);
    ASSERT_EQ(viaSecond.call("ComID", json::array({kDemoRegistration})).status, 200);
    HttpTestClient otherCompany(second.host(), second.port());
    ASSERT_EQ(otherCompany.logIn(kOtherRegistration, second.password()), 1);

    c.end(viaFirst);
    EXPECT_EQ(viaFirst.call("ComID", json::array({kDemoRegistration})).status, 401);
    EXPECT_EQ(viaSecond.call("ComID", json::array({kDemoRegistration})).status, 401);
    EXPECT_EQ(viaSecond.open("ItemsPR", {{"OrgID", kDemoId}}).status, 401);
    EXPECT_EQ(otherCompany.call("ComID", json::array({kOtherRegistration})).status, 200)
        << "another company's session goes on";
  }
}

TEST_F(InstancesTest, TwoInstancesChangingOneCertificateAtOnceLetExactlyOneWin) {
  HttpTestClient viaFirst(first.host(), first.port());
  ASSERT_EQ(viaFirst.logIn(kDemoRegistration, first.password()), 1);
  HttpTestClient viaSecond(second.host(), second.port());
  ASSERT_EQ(viaSecond.logIn(kDemoRegistration, second.password()), 1);
  ASSERT_EQ(
      viaFirst
          .apply(kCertificate,
                 applyBody(kDemoId,
                           json::array({{{"op", "insert"}, {"new", certificateRow(kDemoId, "SHARED", 1)}}})))
          .body.at("errorCount"),
      0);
  const int id = rowsOf(viaFirst.open("CertListPR", {{"OrgID", kDemoId}})).front().at("KARVENID");
  const auto original = rowsOf(viaFirst.open(kCertificate, {{"COMID", kDemoId}, {"KARVENID", id}})).front();

  std::array<HttpTestClient*, 2> clients{&viaFirst, &viaSecond};
  std::array<HttpAnswer, 2> answers;
  std::latch ready(2);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < 2; ++i)
    threads.emplace_back([&, i] {
      const json change = {{"op", "modify"},
                           {"old", original},
                           {"new", {{"PROVIDEDSERVICEID", static_cast<int>(i) + 10}, {"TOTALAMOUNT_1", i + 0.5}}}};
      ready.arrive_and_wait();
      answers[i] = clients[i]->apply(kCertificate, applyBody(kDemoId, json::array({change})));
    });
  for (auto& t : threads) t.join();
  ASSERT_EQ(answers[0].status, 200) << answers[0].body;
  ASSERT_EQ(answers[1].status, 200) << answers[1].body;
  EXPECT_EQ(answers[0].body.at("errorCount").get<int>() + answers[1].body.at("errorCount").get<int>(), 1);
  const std::size_t winner = answers[0].body.at("errorCount") == 0 ? 0 : 1;
  const auto stored = rowsOf(viaSecond.open(kCertificate, {{"COMID", kDemoId}, {"KARVENID", id}})).front();
  EXPECT_EQ(stored.at("PROVIDEDSERVICEID"), static_cast<int>(winner) + 10);
  EXPECT_EQ(stored.at("TOTALAMOUNT_1"), winner + 0.5);
}

TEST(StoppingInstanceTest, AnswersWithEachConnectionClosedAfterItsAnswerThenEnds) {
  testsupport::ServerOptions options;
  options.serveArgs = {"--drain-seconds", "5"};
  ServerProcess server(options);
  httplib::Client kept(server.host(), server.port());
  kept.set_keep_alive(true);
  const auto before = kept.Get("/datasnap/health");
  ASSERT_TRUE(before);
  ASSERT_EQ(before->status, 200);

  ASSERT_EQ(::kill(server.pid(), SIGTERM), 0);
  // The health check tells a load balancer that the instance is going; a new connection is still answered.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool going = false;
  while (!going && std::chrono::steady_clock::now() < deadline) {
    httplib::Client fresh(server.host(), server.port());
    const auto health = fresh.Get("/datasnap/health");
    going = health && health->status == 503 && health->get_header_value("Connection") == "close";
  }
  ASSERT_TRUE(going) << server.log();

  const auto answer = kept.Post("/datasnap/rest/TServerMethods1/GetVer", "[]", "application/json");
  ASSERT_TRUE(answer) << "the request sent on an open connection was cut: "
                      << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->get_header_value("Connection"), "close");
  kept.stop();
  EXPECT_EQ(server.stop(), 0) << server.log();
}

}  // namespace
}  // namespace chambertest
