// SPDX-License-Identifier: MIT
// What a company may do with its certificates once the chamber has them: it never writes their state or
// issued number, and it changes or deletes one only while it is submitted or returned for correction.
#include <gtest/gtest.h>

#include <filesystem>

#include "chamber/store/Database.h"
#include "chamber/office/Office.h"
#include "tests/chamber/ChamberFixture.h"

namespace chambertest {
namespace {

using chamber::Action;
using chamber::Role;

// Works from both sides at once: the company acts over HTTP through `demo`, while the chamber's
// steps go straight to the same database through `Office`.
class CompanyRulesTest : public ChamberTest {
 protected:
  void SetUp() override {
    ChamberTest::SetUp();
    db_ = chamber::openDatabase(server().dbUri());
    chamber::Office office(*db_);
    // The suite's tests share one server and its database, so from the second test on the officer
    // already exists and is looked up. When first added, `by()` still carries officer id 0.
    if (const auto known = office.staffByLogin("rules-officer")) {
      officer_ = known->id;
    } else {
      officer_ = office.addStaff({0, "rules-officer", "Officer", "hash", false, true}, by());
    }
    // The process id keeps test processes running side by side from using each other's key file.
    keyPath_ = std::filesystem::temp_directory_path() / ("origin-rules-" + std::to_string(::getpid()) + ".key");
    std::filesystem::remove(keyPath_);
    key_.emplace(chamber::SigningKey::create(keyPath_.string()));
    // Each test makes its own key, so each has to register it before a certificate is issued with
    // it.
    office.registerKey(*key_, chamber::utcNow());
  }
  void TearDown() override {
    db_.reset();
    std::filesystem::remove(keyPath_);
  }

  chamber::AuditContext by() const { return {{Role::Officer, officer_}, "10.1.1.1", chamber::utcNow()}; }

  /// A stored certificate of the demo company moved by the chamber through `actions`.
  json certificateIn(const std::string& billSerial, const std::vector<Action>& actions) {
    const int id = insertCertificate(*demo, kDemoId, billSerial);
    // The actions are applied in the order given, each starting from the state the one before
    // left, so {Take, Issue, Revoke} ends with a revoked certificate. The row is then read back
    // through the company's session, so it can serve as the `old` of a later change.
    for (const auto action : actions)
      chamber::Office(*db_).act(id, action, "a reason", by(), {&numbering_, &*key_});
    return readCertificate(*demo, kDemoId, id);
  }

  std::unique_ptr<chamber::Database> db_;
  std::int32_t officer_ = 0;
  std::filesystem::path keyPath_;
  std::optional<chamber::SigningKey> key_;
  chamber::IssuedNumbering numbering_{"T", "UTC"};
};

// `old` is the full row as last read and `new` names just the columns to change.
json modifyOf(const json& old, const json& changes) {
  return {{"op", "modify"}, {"old", old}, {"new", changes}};
}
json deleteOf(const json& old) {
  return {{"op", "delete"}, {"old", old}};
}

TEST_F(CompanyRulesTest, AnInsertIsSubmittedAndUnnumberedWhateverItSays) {
  // The made-up state and number do not cause a refusal: the insert is accepted and both are
  // replaced. A modify that tries the same is refused outright, as the last test here shows.
  json row = certificateRow(kDemoId, "RULES-INSERT");
  row["STATUS"] = 5;
  row["SERIALNUMBER"] = "FAKE-2026-000001";
  const auto a = demo->apply(kCertificate, applyBody(kDemoId, json::array({{{"op", "insert"}, {"new", row}}})));
  ASSERT_EQ(a.body.at("errorCount"), 0) << a.body;
  json stored;
  for (const auto& r : rowsOf(demo->open("CertListPR", {{"OrgID", kDemoId}})))
    if (r.at("BILLSERIAL") == "RULES-INSERT") stored = readCertificate(*demo, kDemoId, r.at("KARVENID"));
  // Stays null if no listed row carries the invoice number, so this also catches an insert that
  // was acknowledged but not stored.
  ASSERT_FALSE(stored.is_null());
  EXPECT_EQ(stored.at("STATUS"), 1);
  EXPECT_TRUE(stored.at("SERIALNUMBER").is_null());
}

TEST_F(CompanyRulesTest, ChangesAndDeletesOnlyWhileWithTheCompany) {
  struct Case {
    const char* what;
    std::vector<Action> chamber;
    bool remove;
    bool stale;
    std::string refusedFor;  // empty: accepted
  };
  // The two stale cases fix the order of the checks: in review, the state is given as the reason
  // even though the old values are wrong too; while submitted, the stale row itself is the reason.
  const std::vector<Case> cases = {
      {"change while submitted", {}, false, false, ""},
      {"change while in review", {Action::Take}, false, false, "قيد التدقيق"},
      {"stale change while in review: the state is the reason", {Action::Take}, false, true, "قيد التدقيق"},
      {"change after a return", {Action::Take, Action::Return}, false, false, ""},
      {"delete after a return", {Action::Take, Action::Return}, true, false, ""},
      {"change after a rejection", {Action::Take, Action::Reject}, false, false, "مرفوضة"},
      {"delete an issued one", {Action::Take, Action::Issue}, true, false, "صادرة"},
      {"delete a revoked one", {Action::Take, Action::Issue, Action::Revoke}, true, false, "ملغاة"},
      {"stale change while submitted", {}, false, true, kRecordChanged},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Numbers the invoices RULES-1, RULES-2 and so on, because the certificate's key is looked up
    // by its invoice number.
    const json before = certificateIn("RULES-" + std::to_string(++n), c.chamber);
    json old = before;
    // An amount the stored row does not have, so `old` no longer matches it.
    if (c.stale) old["TOTALAMOUNT_1"] = -1.0;
    const json change = c.remove ? deleteOf(old) : modifyOf(old, {{"CERTIFICATENOTE", "corrected"}});
    const auto a = demo->apply(kCertificate, applyBody(kDemoId, json::array({change})));
    // A change refused by these rules still answers 200; the refusal is in `errorCount` and the
    // error text.
    ASSERT_EQ(a.status, 200) << a.body;
    const json after = readCertificate(*demo, kDemoId, before.at("KARVENID"));
    if (c.refusedFor.empty()) {
      EXPECT_EQ(a.body.at("errorCount"), 0) << a.body;
      if (c.remove) {
        EXPECT_TRUE(after.is_null());
      } else {
        EXPECT_EQ(after.at("STATUS"), 1) << "an accepted change sends it to the chamber again";
        EXPECT_EQ(after.at("CERTIFICATENOTE"), "corrected");
      }
    } else {
      ASSERT_EQ(a.body.at("errorCount"), 1) << a.body;
      const std::string text = a.body.at("errors")[0].at("error");
      EXPECT_NE(text.find(c.refusedFor), std::string::npos) << text;
      // Compares the whole row, so a refused change that altered some other column would show as
      // well.
      EXPECT_EQ(after, before) << "nothing written";
    }
  }
}

TEST_F(CompanyRulesTest, ACompanyNeverSetsTheStateOrTheNumber) {
  const json returned = certificateIn("RULES-SET", {Action::Take, Action::Return});
  // STATUS 1 is what an accepted change ends up with, yet a company may not ask for it on a
  // returned certificate either.
  for (const json& changes : {json{{"STATUS", 5}}, json{{"STATUS", 1}}, json{{"SERIALNUMBER", "MINE-1"}}}) {
    const auto a = demo->apply(kCertificate, applyBody(kDemoId, json::array({modifyOf(returned, changes)})));
    // Here the whole request is refused with 403, unlike the per-change errors in the test above.
    EXPECT_EQ(a.status, 403) << changes << a.body;
  }
  EXPECT_EQ(readCertificate(*demo, kDemoId, returned.at("KARVENID")), returned);
}

}  // namespace
}  // namespace chambertest
