// SPDX-License-Identifier: MIT
// The certification office's actions on a real store (SQLite, or PostgreSQL when the run has a cluster):
// each allowed move and its audit line, refusals that change nothing, one winner of two takes, gap-free
// issued numbers, signed documents, an audit trail that cannot be changed, and deactivated officers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <latch>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chamber/store/Database.h"
#include "chamber/store/Errors.h"
#include "chamber/office/Office.h"
#include "chamber/store/Store.h"
#include "chamber/store/ChangeFeed.h"
#include "tests/support/TestStore.h"

namespace chambertest {
namespace {

using chamber::Action;
using chamber::AuditContext;
using chamber::CertificateState;
using chamber::Office;
using chamber::Role;
using chamber::Store;
using platform::data::ApplyRequest;
using platform::data::Change;
using platform::data::ChangeKind;
using platform::data::DateTime;
using S = CertificateState;

// The id the fixture's company is stored under. The feed test adds a second company at kCompany +
// 1, so that id has to stay free.
constexpr std::int32_t kCompany = 1;

// A moment on one fixed day. Actions get their time from the caller through AuditContext, which
// lets the tests compare stored times exactly. The issue test formats its expected numbers with
// the same year, 2026.
DateTime at(int hour, int minute = 0) {
  return DateTime{{2026, 12, 16}, hour, minute, 0};
}

// Gives each test a database, signing key, company and three staff members of its own. Office and
// Store are built afresh on db_ for nearly every call, so whatever one step leaves for the next
// has to be in the database. Tests that need a second writer open another connection from uri_,
// while column() reads by uri_ instead of through db_.
class OfficeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // The random suffix keeps test processes that run at the same time out of each other's
    // directories.
    dir_ = std::filesystem::temp_directory_path() / ("origin-office-" + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    // With a cluster the tables live in a scratch database, but dir_ is needed all the same
    // because the signing key is a file in it.
    if (const auto store = testsupport::testStore(); !store.postgresUri.empty()) {
      scratch_ = std::make_unique<testsupport::ScratchDatabase>(store.postgresUri);
      uri_ = scratch_->uri();
    } else {
      // A file and not an in-memory database, because the tests with threads open further
      // connections by this URI and must reach the same data.
      uri_ = "sqlite:" + (dir_ / "chamber.db").string();
    }
    db_ = chamber::openDatabase(uri_);
    Store store(*db_);
    // The tables have to exist before the company, the key and the staff can be stored, so this
    // comes before every other write.
    store.migrate();
    store.addCompany({0, 5001, "hash", "شركة المثال", "Example Trading Co.", std::nullopt}, kCompany);
    key_.emplace(chamber::SigningKey::create((dir_ / "signing.key").string()));
    // Stores the key's public half, which the document test later reads back through publicKeys()
    // to verify a signature.
    Office(*db_).registerKey(*key_, at(8));
    // Two officers, so that one can try to act on what the other holds, and an admin for the
    // revocations and deactivations.
    officer_ = addStaff("officer", false);
    second_ = addStaff("second", false);
    admin_ = addStaff("admin", true);
  }

  // The order matters: the connection goes first, since PostgreSQL will not drop a database that
  // is still in use and some systems will not delete an open SQLite file. The directory goes last,
  // when nothing in it is open.
  void TearDown() override {
    db_.reset();
    scratch_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Returns the id the store gave the new member. A login that is already taken throws
  // DomainError, so tests that add staff need names other than the fixture's three.
  std::int32_t addStaff(const std::string& login, bool admin) {
    return Office(*db_).addStaff({0, login, "Name of " + login, "hash", admin, true}, server());
  }

  // The context for setup work: an admin with actor id 0, which stands for no member that addStaff
  // returned.
  static AuditContext server() { return {{Role::Admin, 0}, "local", at(8)}; }
  // The role follows from the id: admin_ acts as Admin and anyone else as Officer, so this is only
  // right once SetUp has filled admin_. The minute counts from 09:00, so by(officer_, 2) acts at
  // 09:02.
  AuditContext by(std::int32_t staff, int minute = 0) const {
    return {{staff == admin_ ? Role::Admin : Role::Officer, staff}, "10.0.0.7", at(9, minute)};
  }

  // Stores a certificate the way a company's client does and finds its id by looking for the
  // invoice number in the overview, where column 3 holds the number and column 0 the id. Invoice
  // numbers must therefore differ within a test, or an earlier certificate's id could come back.
  // An insert that was refused ends in the throw.
  std::int32_t insertCertificate(const std::string& billSerial) {
    // An insert has no old values, hence the empty second list. STATUS 1 is the state from which
    // the first audit line is expected to start, and the amount 4750.0 reappears as "4750.00" in
    // the signed document.
    Change c{ChangeKind::Insert,
             {},
             {{"COMID", kCompany},
              {"CERTLANG", 1},
              {"BILLSERIAL", billSerial},
              {"STATUS", 1},
              {"PRODUCTNAME_1", std::string("Olive oil")},
              {"TOTALAMOUNT_1", 4750.0},
              {"OPERATIONTOTALAMOUNT", 4750.0}}};
    Store(*db_).applyCertificates(kCompany, ApplyRequest{{}, 0, {c}});
    for (const auto& row : Store(*db_).certificateOverview(kCompany))
      if (std::get<std::string>(row[3]) == billSerial) return std::get<std::int32_t>(row[0]);
    throw std::runtime_error("not stored");
  }

  /// Changes the certificate's invoice number as its company's client does, from `was` to `now`.
  void changeInvoice(std::int32_t certificate, const std::string& was, const std::string& now) {
    // The second list identifies the row by its keys and the invoice number it had before; the
    // third holds the new value. `was` must be the number now stored.
    Change c{ChangeKind::Modify,
             {{"KARVENID", certificate}, {"COMID", kCompany}, {"BILLSERIAL", was}},
             {{"BILLSERIAL", now}}};
    // A failed ASSERT returns from this helper only, so the calling test carries on with its next
    // line.
    ASSERT_EQ(Store(*db_).applyCertificates(kCompany, ApplyRequest{{}, 0, {c}}).errorCount, 0);
  }

  std::vector<std::string> column(const std::string& sql) { return testsupport::queryStore(uri_, sql); }
  // Reads the stored state as text, such as "2" for a certificate in review, so that a test checks
  // the row itself and not just the decision act() returned. An unknown id makes at(0) throw.
  std::string stateOf(std::int32_t certificate) {
    return column("SELECT STATUS FROM CERTIFICATE WHERE KARVENID = " + std::to_string(certificate)).at(0);
  }

  // Hands out pointers to the fixture's own members, so the result must not be kept beyond the
  // test, and key_ must already be set.
  chamber::IssueSetup issueSetup() const { return {&numbering_, &*key_}; }

  std::filesystem::path dir_;
  // Stays null on SQLite. Being declared before db_, it is also destroyed after it, so the
  // connection never outlives its database.
  std::unique_ptr<testsupport::ScratchDatabase> scratch_;
  std::string uri_;
  std::unique_ptr<chamber::Database> db_;
  // Optional because the key can be created only in SetUp, once its directory exists.
  std::optional<chamber::SigningKey> key_;
  chamber::IssuedNumbering numbering_{"HCC", "Asia/Hebron"};
  std::int32_t officer_ = 0;
  std::int32_t second_ = 0;
  std::int32_t admin_ = 0;
};

// Each case walks a new certificate through its steps and checks the newest audit line after each
// one. `from` starts at 1 and then takes over the state just reached, so "issued and revoked" must
// leave lines for 1 to 2, 2 to 5 and 5 to 6.
TEST_F(OfficeTest, EachMoveIsStoredWithItsAuditLine) {
  // `to` serves twice: as the state expected after this step and as the state the next step's
  // audit line must start from.
  struct Step {
    Action action;
    bool byAdmin;
    std::string reason;
    S to;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"taken and issued", {{Action::Take, false, "", S::InReview}, {Action::Issue, false, "", S::Issued}}},
      {"taken and returned",
       {{Action::Take, false, "", S::InReview}, {Action::Return, false, "box 7", S::Returned}}},
      {"taken and rejected by an admin",
       {{Action::Take, false, "", S::InReview}, {Action::Reject, true, "not of origin", S::Rejected}}},
      {"taken and released",
       {{Action::Take, false, "", S::InReview}, {Action::Release, false, "", S::Submitted}}},
      {"issued and revoked",
       {{Action::Take, false, "", S::InReview},
        {Action::Issue, false, "", S::Issued},
        {Action::Revoke, true, "invoice withdrawn", S::Revoked}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case's description doubles as its invoice number, so descriptions must be unique for the
    // lookup by number to find the right certificate.
    const auto certificate = insertCertificate(c.what);
    int from = 1;
    int minute = 0;
    for (const auto& step : c.steps) {
      const auto actor = step.byAdmin ? admin_ : officer_;
      // The minute goes up before each action, so the steps happen at 09:01, 09:02 and so on, and
      // a line that carried an earlier step's time would fail the check of atUtc.
      const auto decision =
          Office(*db_).act(certificate, step.action, step.reason, by(actor, ++minute), issueSetup());
      EXPECT_EQ(decision.state, step.to);
      EXPECT_EQ(stateOf(certificate), std::to_string(static_cast<int>(step.to)));
      const auto history = Office(*db_).history(certificate);
      ASSERT_FALSE(history.empty());
      const auto& line = history.back();
      EXPECT_EQ(line.action, chamber::actionName(step.action));
      EXPECT_EQ(line.fromState, from);
      EXPECT_EQ(line.toState, static_cast<int>(step.to));
      EXPECT_EQ(line.reason, step.reason);
      EXPECT_EQ(line.actorId, actor);
      EXPECT_EQ(line.clientAddress, "10.0.0.7");
      EXPECT_EQ(line.atUtc, at(9, minute));
      EXPECT_EQ(line.company, kCompany);
      from = static_cast<int>(step.to);
    }
    // The company's insert, then one line per step.
    EXPECT_EQ(Office(*db_).history(certificate).size(), c.steps.size() + 1);
  }
}

// All cases run against one certificate that officer_ has in review. They can share it only
// because a refusal must leave it alone: if one case were accepted, the later ones would start
// from another state.
TEST_F(OfficeTest, RefusedActionsChangeNothing) {
  const auto certificate = insertCertificate("refused");
  Office(*db_).act(certificate, Action::Take, "", by(officer_));
  struct Case {
    const char* what;
    Action action;
    std::int32_t actor;
    std::string reason;
    chamber::Refusal refusal;
  };
  // The refusal tells the reasons apart. The wrong officer is NotAllowed, a move that does not
  // start from the present state is a Conflict even for an admin, and a reason made of blanks
  // counts as no reason at all.
  const std::vector<Case> cases = {
      {"another officer issues", Action::Issue, second_, "", chamber::Refusal::NotAllowed},
      {"taken twice", Action::Take, second_, "", chamber::Refusal::Conflict},
      {"returned without a reason", Action::Return, officer_, "  ", chamber::Refusal::BadInput},
      {"revoked before issue", Action::Revoke, admin_, "why", chamber::Refusal::Conflict},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Office(*db_).act(certificate, c.action, c.reason, by(c.actor), issueSetup());
      // Records the failure without leaving the loop, so the state and history checks below and
      // the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const chamber::DomainError& e) {
      EXPECT_EQ(e.refusal(), c.refusal) << e.what();
    }
    EXPECT_EQ(stateOf(certificate), "2");
    EXPECT_EQ(Office(*db_).history(certificate).size(), 2u) << "the insert and the take";
  }
  // Counts the rows of the counter table, so even a counter that was created but never raised
  // would show up here.
  EXPECT_EQ(column("SELECT COUNT(*) FROM issue_counter").at(0), "0") << "a refused issue takes no number";
  EXPECT_THROW(Office(*db_).act(999999, Action::Take, "", by(officer_)), chamber::DomainError);
}

// Each round races for a certificate of its own; five rounds give the threads several chances to
// overlap. In whatever order they run, there must be one winner, one refusal and a single take in
// the history.
TEST_F(OfficeTest, OfTwoOfficersTakingAtOnceOneWins) {
  for (int round = 0; round < 5; ++round) {
    const auto certificate = insertCertificate("race " + std::to_string(round));
    std::latch start(2);
    std::atomic<int> won{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> officers;
    for (const auto staff : {officer_, second_})
      officers.emplace_back([&, staff] {
        // Each thread has its own connection, opened before the latch, so that the time needed to
        // connect does not decide the race.
        auto db = chamber::openDatabase(uri_);
        start.arrive_and_wait();
        try {
          Office(*db).act(certificate, Action::Take, "", by(staff));
          ++won;
        } catch (const chamber::DomainError& e) {
          // A loser that gets its turn after the winner finds the certificate already in review,
          // which is the same Conflict as a second take without any race.
          EXPECT_EQ(e.refusal(), chamber::Refusal::Conflict) << e.what();
          ++refused;
        } catch (const chamber::DatabaseError&) {
          ++refused;  // SQLite's busy writer gives up rather than waits past its bound
        }
      });
    // Both threads use `start`, the counters and `certificate` by reference, so they have to end
    // before the round's variables go and before the counts are read.
    for (auto& t : officers) t.join();
    EXPECT_EQ(won, 1);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(Office(*db_).history(certificate).size(), 2u) << "the insert and one take";
  }
}

// The takes are done one after the other beforehand, so only the issuing runs in parallel: ten
// threads, each with its own connection and certificate, all of which must succeed.
TEST_F(OfficeTest, IssuedNumbersFollowEachOtherAcrossConnections) {
  constexpr int kIssues = 10;
  std::vector<std::int32_t> certificates;
  for (int i = 0; i < kIssues; ++i) {
    certificates.push_back(insertCertificate("issue " + std::to_string(i)));
    Office(*db_).act(certificates.back(), Action::Take, "", by(officer_));
  }
  std::latch start(kIssues);
  std::vector<std::thread> issuers;
  std::mutex mutex;
  std::set<std::string> numbers;
  for (const auto certificate : certificates)
    issuers.emplace_back([&, certificate] {
      auto db = chamber::openDatabase(uri_);
      start.arrive_and_wait();
      const auto decision = Office(*db).act(certificate, Action::Issue, "", by(officer_), issueSetup());
      // Guards the set, which all issuers share. The issuing itself stays outside the lock;
      // otherwise the threads would take turns here and not in the database.
      std::lock_guard lock(mutex);
      numbers.insert(decision.issuedNumber);
    });
  for (auto& t : issuers) t.join();
  // The store is new, so the ten numbers must be those for 1 to 10. Comparing sets leaves open who
  // got which number, yet finds both errors: a duplicate leaves the set one short, and a gap
  // brings in a number past 10.
  std::set<std::string> expected;
  for (int i = 1; i <= kIssues; ++i) expected.insert(numbering_.format(2026, i));
  EXPECT_EQ(numbers, expected);
  // Checks that the number was also written to the certificate's row. The prefix "HCC-2026-" is
  // nine characters long; the rest depends on which thread came first.
  EXPECT_EQ(column("SELECT SERIALNUMBER FROM CERTIFICATE WHERE KARVENID = " + std::to_string(certificates[0]))
                .at(0)
                .substr(0, 9),
            "HCC-2026-");
}

// Fetches the document by its verification code, verifies it with the public key the store hands
// out, and then compares the contents with what was inserted.
TEST_F(OfficeTest, TheIssuedDocumentIsSignedAndKeptAsSigned) {
  const auto certificate = insertCertificate("INV-77");
  Office(*db_).act(certificate, Action::Take, "", by(officer_));
  const auto decision = Office(*db_).act(certificate, Action::Issue, "", by(officer_), issueSetup());
  const auto byCode = Office(*db_).issuedDocument(decision.verificationCode);
  ASSERT_TRUE(byCode);
  EXPECT_EQ(byCode->certificate, certificate);
  EXPECT_EQ(byCode->keyId, key_->id());
  const auto keys = Office(*db_).publicKeys();
  ASSERT_EQ(keys.size(), 1u);
  // The signature covers the stored text byte for byte, so the check uses the document as it came
  // from the store and not a parsed and rewritten copy.
  EXPECT_TRUE(chamber::verifySignature(keys[0].second, byCode->document, byCode->signature));
  const auto document = nlohmann::json::parse(byCode->document);
  EXPECT_EQ(document["issuedNumber"], decision.issuedNumber);
  EXPECT_EQ(document["invoice"]["number"], "INV-77");
  EXPECT_EQ(document["exporter"]["nameEn"], "Example Trading Co.");
  EXPECT_EQ(document["total"], "4750.00");
  EXPECT_EQ(document["goods"][0]["amount"], "4750.00");
  EXPECT_EQ(document["keyId"], key_->id());
  // nlohmann's default object keeps its keys sorted, so parsing and dumping again gives the same
  // bytes only if the text was stored in that form. The last argument, false, leaves non-ASCII
  // letters unescaped.
  EXPECT_EQ(document.dump(-1, ' ', false), byCode->document) << "stored as dumped: keys sorted, no spaces";

  // A later change of the certificate or its names leaves the signed bytes as they were.
  db_->execute("UPDATE organisation SET name_en = 'Renamed' WHERE id = ?", {kCompany});
  const auto again = Office(*db_).issuedDocumentOf(certificate);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->document, byCode->document);
  // An unknown code gives an empty result and does not throw.
  EXPECT_FALSE(Office(*db_).issuedDocument("no-such-code"));
}

// Every form of SQL that could change, replace or remove a line of the audit trail, on the store's own
// dialect; the lines stay as they were, and new ones are still added.
TEST_F(OfficeTest, TheAuditTrailRefusesChange) {
  const auto certificate = insertCertificate("audited");
  Office(*db_).act(certificate, Action::Take, "", by(officer_));
  const auto lines = [&] {
    // Joins several columns into one text per line, so two readings of the trail compare as plain
    // vectors of rows. In SQL a NULL in any of these columns would turn the whole text into NULL.
    return db_->query(
        "SELECT id || '|' || at || '|' || role || '|' || actor_id || '|' || action || '|' || reason FROM "
        "audit "
        "ORDER BY id",
        {}, {platform::data::FieldType::Text});
  };
  const auto before = lines();
  ASSERT_FALSE(before.empty());
  const std::string id = std::to_string(std::get<std::int32_t>(
      db_->query("SELECT MIN(id) FROM audit", {}, {platform::data::FieldType::Integer}).at(0).at(0)));
  const std::string columns = " (id, at, role, actor_id, actor_name, client_address, action, reason) ";
  // Reuses the id of an existing line, so each insert built from it collides with that line; that
  // collision is what the upsert, replace and ignore forms act on.
  const std::string forged =
      "VALUES (" + id + ", '2026-01-01T00:00:00', 'admin', 0, 'x', 'x', 'forged', 'x')";
  const bool sqlite = db_->dialect() == chamber::Dialect::Sqlite;
  // The flags mark statements that only one dialect knows. On the other they would throw as syntax
  // errors, and the test would pass without having tried the trail's own protection.
  struct Case {
    const char* what;
    std::string sql;
    bool sqliteOnly = false;
    bool postgresOnly = false;
  };
  // The forms differ in how they reach a line. SQLite's REPLACE, for one, removes the old row
  // without firing delete triggers unless recursive triggers are on, and DO NOTHING or OR IGNORE
  // would normally pass over a collision silently, while here they too must throw.
  const std::vector<Case> cases{
      {"an update of every line", "UPDATE audit SET reason = 'x'"},
      {"an update of one line",
       "UPDATE audit SET to_state = 5 WHERE certificate = " + std::to_string(certificate)},
      {"a delete", "DELETE FROM audit"},
      {"a delete of one line", "DELETE FROM audit WHERE id = " + id},
      {"an insert with a line's id", "INSERT INTO audit" + columns + forged},
      {"an upsert", "INSERT INTO audit" + columns + forged + " ON CONFLICT (id) DO UPDATE SET reason = 'x'"},
      {"an insert that skips a line's id",
       "INSERT INTO audit" + columns + forged + " ON CONFLICT DO NOTHING"},
      {"a replace", "REPLACE INTO audit" + columns + forged, true},
      {"an insert or replace", "INSERT OR REPLACE INTO audit" + columns + forged, true},
      {"an insert or ignore", "INSERT OR IGNORE INTO audit" + columns + forged, true},
      {"an update or replace", "UPDATE OR REPLACE audit SET id = " + id + " WHERE id <> " + id, true},
      {"a truncate", "TRUNCATE audit", false, true},
      {"a merge that updates",
       "MERGE INTO audit USING (SELECT " + id +
           " AS id) AS f ON audit.id = f.id WHEN MATCHED THEN UPDATE SET "
           "reason = 'x'",
       false, true},
      {"a merge that deletes",
       "MERGE INTO audit USING (SELECT " + id + " AS id) AS f ON audit.id = f.id WHEN MATCHED THEN DELETE",
       false, true},
  };
  for (const auto& c : cases) {
    if ((c.sqliteOnly && !sqlite) || (c.postgresOnly && sqlite)) continue;
    SCOPED_TRACE(std::string(c.what) + ": " + c.sql);
    EXPECT_THROW(db_->executeScript(c.sql), chamber::DatabaseError);
    EXPECT_EQ(lines(), before);
  }
  // An ordinary action must still be able to add its line, which shows that the trail refuses
  // changes and not every write.
  Office(*db_).act(certificate, Action::Release, "", by(officer_));
  EXPECT_EQ(Office(*db_).history(certificate).size(), 3u) << "the insert, the take and the release";
}

// Deactivation releases only what the officer still has in review: `held` goes from 2 back to 1,
// while `issued` stays at 5. The release is recorded under the admin who deactivated the officer,
// and another officer can take the certificate afterwards.
TEST_F(OfficeTest, ADeactivatedOfficersCertificatesGoBackToTheQueue) {
  const auto held = insertCertificate("held");
  const auto issued = insertCertificate("issued");
  Office(*db_).act(held, Action::Take, "", by(officer_));
  Office(*db_).act(issued, Action::Take, "", by(officer_));
  Office(*db_).act(issued, Action::Issue, "", by(officer_), issueSetup());
  ASSERT_TRUE(Office(*db_).deactivateStaff(officer_, by(admin_)));
  EXPECT_EQ(stateOf(held), "1");
  EXPECT_EQ(stateOf(issued), "5");
  EXPECT_FALSE(Office(*db_).staffById(officer_)->active);
  const auto history = Office(*db_).history(held);
  ASSERT_EQ(history.size(), 3u) << "insert, take, release";
  EXPECT_EQ(history.back().action, "release");
  EXPECT_EQ(history.back().actorId, admin_);
  EXPECT_NO_THROW(Office(*db_).act(held, Action::Take, "", by(second_)));
  // An unknown staff id is answered with false, not with an exception.
  EXPECT_FALSE(Office(*db_).deactivateStaff(999999, by(admin_)));
}

// A login is refused even when the new member would have another role. A second key is added
// beside the first, so documents signed with either can still be verified; registering a known key
// again leaves the count at 2.
TEST_F(OfficeTest, StaffLoginsAreUniqueAndKeysNeverSwapped) {
  EXPECT_THROW(addStaff("officer", true), chamber::DomainError);
  const auto other = chamber::SigningKey::create((dir_ / "other.key").string());
  Office(*db_).registerKey(other, at(10));
  Office(*db_).registerKey(*key_, at(11));  // known already: nothing changes
  EXPECT_EQ(Office(*db_).publicKeys().size(), 2u);
}

/// A feed line as the tests compare it: action, state (-1 for none), invoice, issued number, reason.
std::string feedLine(const chamber::CertificateChange& c) {
  return c.action + " " + std::to_string(c.state.value_or(-1)) + " " + c.invoiceNumber + " " +
         c.issuedNumber + " " + c.reason;
}

// Drives one certificate through its whole life, a second through deactivation and deletion, and
// then two companies through a joint commit, and compares the entire feed with the expected list.
TEST_F(OfficeTest, EveryChangeOfACertificateHasOneFeedLineInTheOrderOfTheCommits) {
  Store(*db_).addCompany({0, 5002, "hash", "شركة أخرى", "Other Co.", std::nullopt}, kCompany + 1);
  const auto a = insertCertificate("A-1");
  changeInvoice(a, "A-1", "A-2");
  Office(*db_).act(a, Action::Take, "", by(officer_));
  Office(*db_).act(a, Action::Return, "box 7", by(officer_));
  // The company's change to a returned certificate submits it again: the feed shows state 3 for
  // the return and state 1 for this modification.
  changeInvoice(a, "A-2", "A-3");
  Office(*db_).act(a, Action::Take, "", by(officer_));
  const auto issued = Office(*db_).act(a, Action::Issue, "", by(officer_), issueSetup());
  Office(*db_).act(a, Action::Revoke, "withdrawn", by(admin_));
  // A refused action must leave no line; an extra one would shift every later number in the
  // comparison below.
  EXPECT_THROW(Office(*db_).act(a, Action::Take, "", by(officer_)), chamber::DomainError);
  const auto b = insertCertificate("B-1");
  Office(*db_).act(b, Action::Take, "", by(second_));
  ASSERT_TRUE(Office(*db_).deactivateStaff(second_, by(admin_)));
  Store(*db_).applyCertificates(
      kCompany, ApplyRequest{{}, 0, {{ChangeKind::Delete, {{"KARVENID", b}, {"COMID", kCompany}}, {}}}});
  // Two applies committed together, one of another company.
  const auto insertOf = [](int company, const std::string& invoice) {
    return ApplyRequest{{}, 0, {{ChangeKind::Insert, {}, {{"COMID", company}, {"BILLSERIAL", invoice}}}}};
  };
  // The queued applies hold pointers to these requests, so both must live until applyTogether has
  // returned.
  const auto ours = insertOf(kCompany, "C-1");
  const auto theirs = insertOf(kCompany + 1, "D-1");
  chamber::QueuedApply first{kCompany, &ours, nullptr, "10.0.0.8", {}, nullptr};
  chamber::QueuedApply second{kCompany + 1, &theirs, nullptr, "10.0.0.9", {}, nullptr};
  Store(*db_).applyTogether({&first, &second});
  ASSERT_TRUE(first.result && second.result);

  const std::vector<std::string> expected{
      "insert 1 A-1  ",  "modify 1 A-2  ", "take 2 A-2  ", "return 3 A-2  box 7", "modify 1 A-3  ",
      "take 2 A-3  ",    "issue 5 A-3 " + issued.issuedNumber + " ",
      "revoke 6 A-3 " + issued.issuedNumber + " withdrawn",
      "insert 1 B-1  ",  "take 2 B-1  ",   "release 1 B-1  ", "delete -1 B-1  ", "insert 1 C-1  ",
      "insert 1 D-1  "};
  const auto feed = Store(*db_).changesAfter(0, 100);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < feed.size(); ++i) {
    lines.push_back(feedLine(feed[i]));
    EXPECT_EQ(feed[i].sequence, static_cast<std::int32_t>(i + 1)) << "numbered from 1 without gaps";
    // The last of the 14 lines is the other company's. The check of `certificate` relies on the
    // order in the same way: the first eight lines belong to `a`.
    EXPECT_EQ(feed[i].company, i + 1 == feed.size() ? kCompany + 1 : kCompany) << lines.back();
    EXPECT_EQ(feed[i].certificate == a, i < 8) << lines.back();
  }
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(feed[3].atUtc, at(9)) << "the time of the change";
  EXPECT_EQ(Store(*db_).lastChange(), static_cast<std::int32_t>(expected.size()));

  // Read on from a number, a page at a time, and per company.
  const auto page = Store(*db_).changesAfter(3, 2);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].sequence, 4);
  EXPECT_EQ(page[1].sequence, 5);
  EXPECT_TRUE(Store(*db_).changesAfter(static_cast<std::int32_t>(expected.size()), 10).empty());
  const auto theirsOnly = Store(*db_).companyChangesAfter(kCompany + 1, 0, 100);
  ASSERT_EQ(theirsOnly.size(), 1u);
  EXPECT_EQ(feedLine(theirsOnly[0]), "insert 1 D-1  ");
  // Numbers run across all companies, so after 12 come 13 for C-1 and 14 for D-1, and the filter
  // by company leaves only the first.
  EXPECT_EQ(Store(*db_).companyChangesAfter(kCompany, 12, 100).size(), 1u) << "C-1 alone";
}

// A reader that has seen number n asks for what came after n. Were a later number to commit before an
// earlier one (as with a database sequence), the reader would move past the earlier one and never see it.
TEST_F(OfficeTest, AFeedNumberBecomesVisibleOnlyAfterEveryEarlierOne) {
  if (db_->dialect() != chamber::Dialect::Postgres)
    GTEST_SKIP() << "SQLite lets one writer at a time begin: there is no later commit to overtake";
  const auto a = insertCertificate("first");
  const auto b = insertCertificate("second");
  // Later numbers are compared relative to this one. The two inserts have used 1 and 2, so the
  // competing writers should get 3 and 4.
  const auto seen = Store(*db_).lastChange();
  auto earlier = chamber::openDatabase(uri_);
  earlier->beginWrite();
  chamber::PendingChanges earlierChange;
  ASSERT_TRUE(earlierChange.note(*earlier, a, "take", {}, at(10)));
  earlierChange.write(*earlier);  // takes number seen + 1 and keeps the transaction open

  // The second writer does the same work on its own connection and commits at once. It must be
  // held up until `earlier` commits, although nothing in this thread waits explicitly.
  std::atomic<bool> laterCommitted{false};
  std::thread later([&] {
    auto db = chamber::openDatabase(uri_);
    db->beginWrite();
    chamber::PendingChanges change;
    change.note(*db, b, "take", {}, at(11));
    change.write(*db);
    db->commit();
    laterCommitted = true;
  });
  // Until the later writer waits for the earlier one's lock, or has committed.
  const auto waiting = [&] {
    // Counts the sessions in this database that are waiting for a lock. The cast is there because
    // PostgreSQL's COUNT gives a bigint, while the query reads a 32-bit integer.
    return std::get<std::int32_t>(db_->query("SELECT CAST(COUNT(*) AS INTEGER) FROM pg_stat_activity WHERE "
                                             "datname = current_database() AND wait_event_type = 'Lock'",
                                             {}, {platform::data::FieldType::Integer})
                                      .at(0)
                                      .at(0)) > 0;
  };
  // Keeps the test from hanging if the later writer neither waits nor commits. The loop decides
  // nothing itself; the feed checks after it do.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!laterCommitted && !waiting() && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Had the later writer committed, its line would show up here. This must not become an ASSERT:
  // returning while `later` is still joinable would end the whole process.
  EXPECT_TRUE(Store(*db_).changesAfter(seen, 10).empty()) << "nothing is visible while the earlier is open";
  // The commit has to come before the join, because the later thread may be waiting for the lock
  // this transaction holds and would otherwise never finish.
  earlier->commit();
  later.join();
  const auto feed = Store(*db_).changesAfter(seen, 10);
  ASSERT_EQ(feed.size(), 2u);
  EXPECT_EQ(feed[0].certificate, a);
  EXPECT_EQ(feed[0].sequence, seen + 1);
  EXPECT_EQ(feed[1].certificate, b);
  EXPECT_EQ(feed[1].sequence, seen + 2);
}

}  // namespace
}  // namespace chambertest
