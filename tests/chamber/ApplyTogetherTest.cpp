// SPDX-License-Identifier: MIT
// Applies committed together in one transaction (group commit): each keeps its own outcome, a statement
// that fails costs only its own apply, and many writers at once lose nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "chamber/store/GroupCommit.h"
#include "chamber/store/Database.h"
#include "chamber/store/Errors.h"
#include "chamber/store/Store.h"
#include "tests/support/TestStore.h"

namespace chambertest {
namespace {

using chamber::GroupCommit;
using chamber::QueuedApply;
using chamber::Store;
using platform::data::ApplyRequest;
using platform::data::Change;
using platform::data::ChangeKind;
using platform::data::FieldValue;

constexpr std::int32_t kCompany = 1;
constexpr std::int32_t kOtherCompany = 2;
// SetUp adds no company with this id, so an insert for it fails inside the store.
constexpr std::int32_t kNoSuchCompany = 999999;

// Sends just the owner and the invoice number. No key is given; tests learn the assigned one
// through stored().
ApplyRequest insertOf(std::int32_t company, const std::string& billSerial) {
  Change c{ChangeKind::Insert, {}, {{"COMID", company}, {"BILLSERIAL", billSerial}}};
  return {{}, 0, {c}};
}

/// A modify or delete that expects the stored invoice number `originalSerial`.
ApplyRequest changeOf(ChangeKind kind, std::int32_t company, std::int32_t key,
                      const std::string& originalSerial, const std::string& newSerial = {}) {
  // The three old values must match the stored row for the change to apply. newSerial is used for
  // a modify alone and ignored for a delete.
  Change c{kind, {{"KARVENID", key}, {"COMID", company}, {"BILLSERIAL", originalSerial}}, {}};
  if (kind == ChangeKind::Modify) c.newValues = {{"BILLSERIAL", newSerial}};
  return {{}, 0, {c}};
}

/// A store of its own: a SQLite file, or a scratch database on the test run's PostgreSQL cluster.
class ApplyTogetherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With a PostgreSQL URI the test gets a scratch database; without one it gets a SQLite file
    // whose random name keeps simultaneous runs apart. The URI is kept in a field because the
    // writer threads open connections of their own.
    if (const auto store = testsupport::testStore(); !store.postgresUri.empty()) {
      scratch_ = std::make_unique<testsupport::ScratchDatabase>(store.postgresUri);
      uri_ = scratch_->uri();
    } else {
      std::random_device random;
      path_ = std::filesystem::temp_directory_path() /
              ("origin-apply-together-" + std::to_string(random()) + ".db");
      uri_ = "sqlite:" + path_.string();
    }
    db_ = chamber::openDatabase(uri_);
    Store store(*db_);
    // The database is new and empty, so the schema has to be set up before companies can be added.
    store.migrate();
    // The id is passed explicitly so that the stored companies match the constants above. The
    // number in the second field differs per company, 5001 and 5002.
    for (const auto id : {kCompany, kOtherCompany})
      store.addCompany({0, 5000 + id, "hash", "شركة", "Company", std::nullopt}, id);
  }

  void TearDown() override {
    // The connection is closed first, before the scratch database or the file behind it goes away.
    db_.reset();
    scratch_.reset();
    // path_ is empty on PostgreSQL. SQLite may leave -wal and -shm files beside the database;
    // remove() just returns false for one that does not exist.
    if (!path_.empty())
      for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_.string() + suffix);
  }

  /// Invoice number to key of the company's stored certificates.
  std::map<std::string, std::int32_t> stored(std::int32_t company) {
    // Reads the key from overview column 0 and the invoice number from column 3. std::get throws
    // if a value has another type, and two certificates with the same invoice number would fall
    // together into one entry, so the tests use distinct ones.
    std::map<std::string, std::int32_t> out;
    for (const auto& row : Store(*db_).certificateOverview(company))
      out[std::get<std::string>(row[3])] = std::get<std::int32_t>(row[0]);
    return out;
  }

  // Stores a certificate outside a batch and looks up its key by invoice number; at() throws if it
  // was not stored.
  std::int32_t insertAlone(const std::string& billSerial) {
    Store(*db_).applyCertificates(kCompany, insertOf(kCompany, billSerial));
    return stored(kCompany).at(billSerial);
  }

  // Stays null on SQLite, just as path_ stays empty on PostgreSQL.
  std::unique_ptr<testsupport::ScratchDatabase> scratch_;
  std::filesystem::path path_;
  std::string uri_;
  // Declared after scratch_, so it is also destroyed before it, as members go in reverse order.
  std::unique_ptr<chamber::Database> db_;
};

TEST_F(ApplyTogetherTest, EachApplyOfABatchKeepsItsOwnOutcome) {
  const auto kept = insertAlone("kept");
  const auto gone = insertAlone("gone");

  struct Case {
    const char* what;
    ApplyRequest request;
    int refused;        // -1: the apply throws
    bool requestError;  // thrown as a refused request (nothing changed)
  };
  // The order matters, because each apply meets the state left by those before it. The fourth case
  // turns "kept" into "changed", so the fifth, sent with the same original "kept", is refused.
  std::vector<Case> cases{
      {"a new certificate", insertOf(kCompany, "new"), 0, false},
      {"a certificate for another company", insertOf(kOtherCompany, "foreign"), -1, true},
      {"a change from a stale original", changeOf(ChangeKind::Modify, kCompany, kept, "stale", "x"), 1,
       false},
      {"a change from the stored original", changeOf(ChangeKind::Modify, kCompany, kept, "kept", "changed"),
       0, false},
      {"the same change again, now stale", changeOf(ChangeKind::Modify, kCompany, kept, "kept", "again"), 1,
       false},
      {"a delete", changeOf(ChangeKind::Delete, kCompany, gone, "gone"), 0, false},
  };
  // Sized in full before any address is taken: batch points into applies, and applies into cases.
  // Growing either vector later could leave those pointers dangling.
  std::vector<QueuedApply> applies(cases.size());
  std::vector<QueuedApply*> batch;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The session's company is the same throughout, which is why the second case, whose row names
    // the other company, must throw.
    applies[i].companyId = kCompany;
    applies[i].request = &cases[i].request;
    batch.push_back(&applies[i]);
  }
  // Returns nothing; the outcome is left in each QueuedApply as either a result or an error.
  Store(*db_).applyTogether(batch);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const auto& a = applies[i];
    if (cases[i].refused < 0) {
      ASSERT_TRUE(a.error);
      EXPECT_FALSE(a.result);
      // An exception_ptr can be examined only by rethrowing it. DomainError stands for a refused
      // request, another exception for a failure while applying.
      try {
        std::rethrow_exception(a.error);
      } catch (const chamber::DomainError& e) {
        EXPECT_TRUE(cases[i].requestError) << e.what();
      } catch (const std::exception& e) {
        EXPECT_FALSE(cases[i].requestError) << e.what();
      }
    } else {
      ASSERT_FALSE(a.error);
      ASSERT_TRUE(a.result);
      EXPECT_EQ(a.result->errorCount, cases[i].refused);
    }
  }
  const auto after = stored(kCompany);
  // Two certificates stored at the start, one inserted and one deleted: 2 + 1 - 1 = 2.
  EXPECT_EQ(after.size(), 2U);
  EXPECT_TRUE(after.contains("changed") && after.at("changed") == kept);
  EXPECT_TRUE(after.contains("new"));
  EXPECT_TRUE(stored(kOtherCompany).empty());
}

TEST_F(ApplyTogetherTest, AStatementThatFailsCostsOnlyItsOwnApply) {
  // The failing insert stands in the middle, so the test shows both that the work before it
  // survives and that the work after it still runs.
  std::vector<ApplyRequest> requests{insertOf(kCompany, "first"), insertOf(kNoSuchCompany, "orphan"),
                                     insertOf(kCompany, "last")};
  std::vector<QueuedApply> applies(requests.size());
  std::vector<QueuedApply*> batch;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // The store's own check (the company must exist) refuses the second; the server never sends it.
    applies[i].companyId = i == 1 ? kNoSuchCompany : kCompany;
    applies[i].request = &requests[i];
    batch.push_back(&applies[i]);
  }
  Store(*db_).applyTogether(batch);

  ASSERT_TRUE(applies[0].result && !applies[0].error);
  ASSERT_TRUE(applies[1].error && !applies[1].result);
  ASSERT_TRUE(applies[2].result && !applies[2].error);
  // A DatabaseError and not the DomainError of a refused request: this apply got as far as a
  // statement before it failed.
  EXPECT_THROW(std::rethrow_exception(applies[1].error), chamber::DatabaseError);
  const auto kept = stored(kCompany);
  EXPECT_EQ(kept.size(), 2U);
  EXPECT_TRUE(kept.contains("first") && kept.contains("last"));
}

TEST_F(ApplyTogetherTest, ManyWritersAtOnceThroughTheQueueLoseNothing) {
  constexpr int kWriters = 12;
  constexpr int kEach = 15;
  // One queue shared by the writers, while each brings its own connection. This sharing is what
  // lets their applies meet in one batch.
  GroupCommit group;
  // Holds the writers back until all twelve have connected, so that their applies really overlap.
  std::latch start(kWriters);
  // One slot per writer, so the threads need no lock. The slots are read after join().
  std::vector<std::string> failures(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      // Each writer has its connection, as each of the server's workers borrows one.
      auto db = chamber::openDatabase(uri_);
      start.arrive_and_wait();
      try {
        for (int i = 0; i < kEach; ++i) {
          const auto result =
              group.apply(*db, kCompany, insertOf(kCompany, std::to_string(w) + "-" + std::to_string(i)));
          if (result.errorCount != 0) failures[static_cast<std::size_t>(w)] = "refused";
        }
      } catch (const std::exception& e) {
        // The exception is kept as text because one that leaves a thread's function ends the
        // program.
        failures[static_cast<std::size_t>(w)] = e.what();
      }
    });
  for (auto& t : writers) t.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");

  const auto kept = stored(kCompany);
  // 12 writers with 15 applies each make 180 distinct numbers, from "0-0" to "11-14", so a lost or
  // doubled one shows in the size or in the lookups.
  EXPECT_EQ(kept.size(), static_cast<std::size_t>(kWriters * kEach));
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kEach; ++i) EXPECT_TRUE(kept.contains(std::to_string(w) + "-" + std::to_string(i)));
  const auto counts = group.counts();
  // On SQLite the 180 applies pass through the queue, but how many share a batch depends on
  // timing. Any number of batches from 1 to 180 is therefore right.
  if (db_->dialect() == chamber::Dialect::Sqlite) {
    EXPECT_EQ(counts.applies, static_cast<std::uint64_t>(kWriters * kEach));
    EXPECT_LE(counts.batches, counts.applies);
    EXPECT_GE(counts.batches, 1U);
  } else {
    EXPECT_EQ(counts.applies, 0U) << "PostgreSQL applies run directly";
  }
}

}  // namespace
}  // namespace chambertest
