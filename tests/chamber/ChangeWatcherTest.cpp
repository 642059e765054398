// SPDX-License-Identifier: MIT
// The client's ChangeWatcher against a real server: it hears of a decision while it waits, comes back
// after the server restarts, and stops for good when the session is refused or when told to.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "server/ChangeWatcher.h"
#include "tests/chamber/ChamberFixture.h"
#include "tests/support/OfficeDesk.h"

namespace chambertest {
namespace {

using namespace std::chrono_literals;

/// What the watcher told, and a wait for it.
class Heard {
 public:
  // Lines pile up over the watcher's whole life and are never cleared, so a later wait counts from
  // the start of the watch.
  void changes(const std::vector<server::CertificateChange>& lines) {
    std::lock_guard lock(mutex_);
    lines_.insert(lines_.end(), lines.begin(), lines.end());
    changed_.notify_all();
  }
  void ended() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  /// Waits until `count` lines or the session's end have come, at most `bound`.
  std::vector<server::CertificateChange> lines(std::size_t count, std::chrono::seconds bound = 60s) {
    // The predicate is checked under the lock, so news that came before the wait counts at once. A
    // session end also releases it, and on a timeout the caller gets whatever has come, which is
    // why the tests check the size.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, bound, [&] { return lines_.size() >= count || ended_; });
    return lines_;
  }
  bool sessionEnded(std::chrono::seconds bound = 60s) {
    std::unique_lock lock(mutex_);
    // Returns the predicate's value when the bound runs out, so a bound of 0s only looks at the
    // present state.
    return changed_.wait_for(lock, bound, [&] { return ended_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<server::CertificateChange> lines_;
  bool ended_ = false;
};

// Finds the new key by listing the company's certificates and matching the invoice number, so each
// invoice must be used once per server. An insert that cannot be found fails the test and yields
// 0.
int insert(HttpTestClient& client, const std::string& invoice) {
  const auto a = client.apply(
      kCertificate, applyBody(kDemoId, json::array({{{"op", "insert"}, {"new", certificateRow(kDemoId, invoice)}}})));
  EXPECT_EQ(a.status, 200) << a.body;
  for (const auto& r : rowsOf(client.open("CertListPR", {{"OrgID", kDemoId}})))
    if (r.at("BILLSERIAL") == invoice) return r.at("KARVENID").get<int>();
  ADD_FAILURE() << "not stored: " << invoice;
  return 0;
}

// The callbacks refer to the caller's `heard`, so it has to outlive the watcher. Both tests
// declare it first and it is therefore destroyed last.
std::unique_ptr<server::ChangeWatcher> watch(const ServerProcess& server, const std::string& token, Heard& heard) {
  platform::remote::Endpoint endpoint;
  endpoint.host = server.host();
  endpoint.port = server.port();
  server::ChangeWatcher::Settings settings;
  settings.firstWait = 100ms;
  settings.longestWait = 1s;
  return std::make_unique<server::ChangeWatcher>(
      endpoint, token, [&](const auto& lines) { heard.changes(lines); }, [&] { heard.ended(); }, settings);
}

TEST(ChangeWatcherTest, ItHearsOfDecisionsAcrossARestartAndStopsWhenTheSessionIsRefused) {
  testsupport::ServerOptions options;
  options.serveArgs = {"--changes-wait-seconds", "2"};
  ServerProcess server(options);
  testsupport::OfficeDesk desk(server);
  HttpTestClient clerk(server.host(), server.port());
  ASSERT_EQ(clerk.logIn(kDemoRegistration, server.password()), 1);
  const int earlier = insert(clerk, "EARLIER-1");
  desk.reject(earlier, "history, not news");
  const int first = insert(clerk, "WATCHED-1");
  const int second = insert(clerk, "WATCHED-2");
  Heard heard;
  const auto watcher = watch(server, clerk.token(), heard);
  // Its first call asks where the feed stands: the earlier rejection is history.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // A second counted call means the first has come back with the feed's position. A decision made
  // before that could pass for history and never be reported.
  while (server.stats().at("paths").value("/datasnap/rest/TServerMethods1/WaitChanges", 0) < 2 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  desk.issue(first);
  // Issuing gives two lines, the take and then the issue. Had the rejection of EARLIER-1 been
  // reported too, it would stand ahead of them and break the checks below.
  auto lines = heard.lines(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines.at(0).action, "take");
  EXPECT_EQ(lines.at(1).action, "issue");
  EXPECT_EQ(lines.at(1).certificate, first);
  EXPECT_EQ(lines.at(1).invoiceNumber, "WATCHED-1");
  EXPECT_EQ(lines.at(1).state, 5);

  server.stop();
  // This decision falls between stop and start, so the watcher can learn of it only by asking
  // again from its last position.
  desk.reject(second, "decided while the server was away");
  server.start();
  // The count includes the two lines from before the restart: 0 and 1 belong to the issue, 2 and 3
  // to the take and the rejection. More than four would mean that old lines were sent twice.
  lines = heard.lines(4);
  ASSERT_EQ(lines.size(), 4u) << "after the restart it asks from where it was";
  EXPECT_EQ(lines.at(3).action, "reject");
  EXPECT_EQ(lines.at(3).reason, "decided while the server was away");
  EXPECT_TRUE(watcher->watching());

  // The watcher uses the clerk's token, so logging the clerk out ends the watcher's session too.
  ASSERT_EQ(clerk.call("LogOut", json::array()).status, 200);
  EXPECT_TRUE(heard.sessionEnded()) << "a refused session stops it";
  // The end may be heard slightly before `watching()` turns false, so this polls for up to 10
  // seconds.
  const auto stopped = std::chrono::steady_clock::now() + 10s;
  while (watcher->watching() && std::chrono::steady_clock::now() < stopped) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(watcher->watching());
}

TEST(ChangeWatcherTest, StopBreaksOffAWaitingCall) {
  testsupport::ServerOptions options;
  // Far longer than the 30 seconds allowed for stopping, so a stop in time cannot be owed to the
  // server's wait running out.
  options.serveArgs = {"--changes-wait-seconds", "600"};
  ServerProcess server(options);
  HttpTestClient clerk(server.host(), server.port());
  ASSERT_EQ(clerk.logIn(kDemoRegistration, server.password()), 1);
  Heard heard;
  auto watcher = watch(server, clerk.token(), heard);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (server.stats().at("paths").value("/datasnap/rest/TServerMethods1/WaitChanges", 0) < 2 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  // Stopping runs on a thread of its own so that the test can put a bound on it.
  auto stopping = std::async(std::launch::async, [&] { watcher->stop(); });
  EXPECT_EQ(stopping.wait_for(30s), std::future_status::ready) << "it does not sit out the server's wait";
  EXPECT_FALSE(watcher->watching());
  // A stop that was asked for is not reported as the end of the session.
  EXPECT_FALSE(heard.sessionEnded(0s));
}

}  // namespace
}  // namespace chambertest
