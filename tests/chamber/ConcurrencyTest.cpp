// SPDX-License-Identifier: MIT
// Two sessions changing the same certificate at the same moment: exactly one wins, the other is refused,
// and the row holds all of the winner's change and nothing of the loser's.
#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <thread>
#include <vector>

#include "tests/chamber/ChamberFixture.h"

namespace chambertest {
namespace {

using ConcurrencyTest = ChamberTest;

// How the two requests interleave differs from run to run, so each pairing is raced several times
// on a fresh certificate.
constexpr int kRounds = 12;

enum class Op { Modify, Delete };

struct Race {
  const char* name;
  Op first;
  Op second;
};

/// A change of every column but the key and the company: a mix of two changes would show.
json everyColumnChanged(const json& old, int seed) {
  // Keeps the invoice number and takes the other values from `seed`, so each value can be traced
  // to the change that wrote it.
  json change = certificateRow(kDemoId, old.at("BILLSERIAL"), seed);
  change.erase("KARVENID");
  change.erase("COMID");
  return change;
}

json changeOf(Op op, const json& old, int seed) {
  if (op == Op::Delete) return {{"op", "delete"}, {"old", old}};
  return {{"op", "modify"}, {"old", old}, {"new", everyColumnChanged(old, seed)}};
}

class RaceTest : public ConcurrencyTest, public ::testing::WithParamInterface<Race> {};

TEST_P(RaceTest, ExactlyOneOfTwoSimultaneousChangesWinsAndIsStoredWhole) {
  const Race race = GetParam();
  auto rival = loggedIn(kDemoRegistration);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int id = insertCertificate(*demo, kDemoId, std::string(race.name) + std::to_string(round), round);
    const json original = readCertificate(*demo, kDemoId, id);
    ASSERT_TRUE(original.is_object());
    // Both changes carry the same `old`, so whichever is applied first makes the other stale. In
    // round 3 the row is inserted with seed 3 and the rivals use 103 and 203.
    const std::array<json, 2> changes{changeOf(race.first, original, 100 + round),
                                      changeOf(race.second, original, 200 + round)};
    std::array<HttpAnswer, 2> answers;
    std::array<HttpTestClient*, 2> sessions{demo.get(), rival.get()};
    // Holds each thread until both are running; otherwise the first request could be over before
    // the second is sent.
    std::latch ready(2);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < 2; ++i)
      threads.emplace_back([&, i] {
        ready.arrive_and_wait();
        // Each thread uses its own session and its own slot of `answers`, and the slots are read
        // only after the joins, so no lock is needed.
        answers[i] = sessions[i]->apply(kCertificate, applyBody(kDemoId, json::array({changes[i]})));
      });
    for (auto& t : threads) t.join();

    int winner = -1;
    for (std::size_t i = 0; i < 2; ++i) {
      ASSERT_EQ(answers[i].status, 200) << answers[i].body;
      if (answers[i].body.at("errorCount") == 0) {
        // A second success finds `winner` already set and fails here.
        EXPECT_EQ(winner, -1) << "both changes were applied";
        winner = static_cast<int>(i);
      } else {
        EXPECT_EQ(answers[i].body,
                  json({{"errorCount", 1}, {"errors", {{{"index", 0}, {"error", kRecordChanged}}}}}));
      }
    }
    ASSERT_NE(winner, -1) << "both changes were refused";
    const json& won = changes[static_cast<std::size_t>(winner)];
    const json stored = readCertificate(*demo, kDemoId, id);
    if (won.at("op") == "delete") {
      EXPECT_TRUE(stored.is_null());
    } else {
      json expected = original;
      // Lays the winner's columns over the original row. Columns outside the change, such as
      // KARVENID and COMID, must keep their values, and any value from the loser's seed breaks the
      // equality.
      for (const auto& [column, value] : won.at("new").items()) expected[column] = value;
      EXPECT_EQ(stored, expected);
    }
  }
}

// The name becomes part of the test's name, where GoogleTest wants letters and digits, and also
// starts the invoice numbers, so it must differ for each pairing.
INSTANTIATE_TEST_SUITE_P(Races, RaceTest,
                         ::testing::Values(Race{"ModifyModify", Op::Modify, Op::Modify},
                                           Race{"ModifyDelete", Op::Modify, Op::Delete},
                                           Race{"DeleteDelete", Op::Delete, Op::Delete}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace chambertest
