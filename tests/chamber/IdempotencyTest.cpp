// SPDX-License-Identifier: MIT
// Applies with an Idempotency-Key: a key sent again is answered with its first outcome and applies
// nothing again, also when the copies arrive at once; keys are per company and must fit their form.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "tests/chamber/ChamberFixture.h"

namespace chambertest {
namespace {

constexpr const char* kKeyHeader = "Idempotency-Key";

class IdempotencyTest : public ChamberTest {
 protected:
  /// How many certificates of the company carry this invoice number.
  int stored(HttpTestClient& client, int companyId, const std::string& serial) {
    int n = 0;
    for (const auto& row : rowsOf(client.open("CertListPR", {{"OrgID", companyId}})))
      n += row.at("BILLSERIAL") == serial ? 1 : 0;
    return n;
  }

  static json insertOf(int companyId, const std::string& serial) {
    return applyBody(companyId, json::array({{{"op", "insert"}, {"new", certificateRow(companyId, serial)}}}));
  }

  /// A unique key per test, so that the shared server's keys of other tests never meet it.
  static std::string keyFor(const std::string& what) {
    return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + what;
  }
};

TEST_F(IdempotencyTest, AKeySentAgainGetsTheFirstOutcomeAndAppliesNothingAgain) {
  struct Case {
    const char* name;
    int changes;  ///< certificates inserted by the one apply
  };
  // One change goes through the commit queue on SQLite, several through a transaction of their own.
  for (const Case c : {Case{"one-change", 1}, Case{"two-changes", 2}}) {
    SCOPED_TRACE(c.name);
    const std::string serial = keyFor(c.name);
    json delta = json::array();
    for (int i = 0; i < c.changes; ++i)
      delta.push_back({{"op", "insert"}, {"new", certificateRow(kDemoId, serial)}});
    demo->setHeader(kKeyHeader, keyFor(c.name));
    const auto first = demo->apply(kCertificate, applyBody(kDemoId, delta));
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.body.at("errorCount"), 0);
    const auto again = demo->apply(kCertificate, applyBody(kDemoId, delta));
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.body, first.body);
    demo->setHeader(kKeyHeader, "");
    EXPECT_EQ(stored(*demo, kDemoId, serial), c.changes);
  }
}

TEST_F(IdempotencyTest, CopiesOfOneApplyArrivingAtOnceApplyOnce) {
  constexpr int kCopies = 8;
  for (const int changes : {1, 2}) {
    const std::string serial = keyFor("at-once-" + std::to_string(changes));
    json delta = json::array();
    for (int i = 0; i < changes; ++i) delta.push_back({{"op", "insert"}, {"new", certificateRow(kDemoId, serial)}});
    std::vector<std::unique_ptr<HttpTestClient>> clients;
    for (int i = 0; i < kCopies; ++i) {
      clients.push_back(newClient());
      clients.back()->setToken(demo->token());
      clients.back()->setHeader(kKeyHeader, serial);
      ASSERT_EQ(clients.back()->get("/datasnap/health").status, 200);
    }
    std::vector<HttpAnswer> answers(kCopies);
    std::latch go(kCopies);
    std::vector<std::thread> threads;
    for (int i = 0; i < kCopies; ++i)
      threads.emplace_back([&, i] {
        go.arrive_and_wait();
        answers[i] = clients[i]->apply(kCertificate, applyBody(kDemoId, delta));
      });
    for (auto& t : threads) t.join();
    for (const auto& a : answers) {
      EXPECT_EQ(a.status, 200) << a.body;
      EXPECT_EQ(a.body, json({{"errorCount", 0}, {"errors", json::array()}}));
    }
    EXPECT_EQ(stored(*demo, kDemoId, serial), changes) << changes << " change(s) per apply";
  }
}

TEST_F(IdempotencyTest, KeysArePerCompanyAndAKeyServesOneRequestOnly) {
  const std::string key = keyFor("shared");
  demo->setHeader(kKeyHeader, key);
  other->setHeader(kKeyHeader, key);
  ASSERT_EQ(demo->apply(kCertificate, insertOf(kDemoId, key)).status, 200);
  const auto theirs = other->apply(kCertificate, insertOf(kOtherId, key));
  EXPECT_EQ(theirs.status, 200) << theirs.body;
  EXPECT_EQ(stored(*other, kOtherId, key), 1) << "another company's key of the same text is its own";

  const auto changed = demo->apply(kCertificate, insertOf(kDemoId, key + "-changed"));
  EXPECT_EQ(changed.status, 422) << changed.body;
  EXPECT_TRUE(changed.body.contains("error")) << changed.body;
  demo->setHeader(kKeyHeader, "");
  EXPECT_EQ(stored(*demo, kDemoId, key + "-changed"), 0);
  EXPECT_EQ(stored(*demo, kDemoId, key), 1);
}

TEST_F(IdempotencyTest, AKeyOutsideItsFormIsRefusedAndAppliesNothing) {
  const std::vector<std::string> bad{std::string(129, 'k'), "with space", "semi;colon", "é"};
  for (const auto& key : bad) {
    SCOPED_TRACE(key);
    demo->setHeader(kKeyHeader, key);
    const std::string serial = keyFor("bad-" + std::to_string(&key - bad.data()));
    const auto a = demo->apply(kCertificate, insertOf(kDemoId, serial));
    EXPECT_EQ(a.status, 400) << a.body;
    demo->setHeader(kKeyHeader, "");
    EXPECT_EQ(stored(*demo, kDemoId, serial), 0);
  }
  demo->setHeader(kKeyHeader, std::string(128, 'k'));
  EXPECT_EQ(demo->apply(kCertificate, insertOf(kDemoId, keyFor("longest"))).status, 200);
}

}  // namespace
}  // namespace chambertest
