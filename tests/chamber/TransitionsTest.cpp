// SPDX-License-Identifier: MIT
// Every state, action and actor against the chamber's table of transitions, kept here as written for the
// certification office.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "chamber/store/Errors.h"
#include "chamber/store/Lifecycle.h"

namespace {

using chamber::Action;
using chamber::Actor;
using chamber::CertificateStanding;
using chamber::CertificateState;
using chamber::Refusal;
using chamber::Role;
using S = CertificateState;

/// Who acts: the company, the officer holding the certificate, another officer, an admin.
enum class Who { Company, Holder, OtherOfficer, Admin };

// The holder and the other officer reach the chamber with the same role, so their ids are what
// tells them apart and must differ. The holder's id also goes into the standing of a certificate
// in review.
constexpr std::int64_t kHolder = 7;
constexpr std::int64_t kOtherOfficer = 8;
constexpr std::int64_t kAdmin = 9;

Actor actorOf(Who who) {
  switch (who) {
    case Who::Company:
      return {Role::Company, 1001};
    case Who::Holder:
      return {Role::Officer, kHolder};
    case Who::OtherOfficer:
      return {Role::Officer, kOtherOfficer};
    case Who::Admin:
      return {Role::Admin, kAdmin};
  }
  // Reached only by a value outside the four enumerators; the switch has no default, so a compiler
  // that warns about unhandled enumerators can still point out a new one.
  return {};
}

// One permitted move: the state it starts from, the action, the actors who may make it and the
// state it ends in. A combination found in no row must be refused.
struct Allowed {
  S from;
  Action action;
  std::vector<Who> who;
  // Empty for a deletion, which leaves no certificate to be in a state.
  std::optional<S> to;
};

// The office's table.
const std::vector<Allowed> kAllowed = {
    {S::Submitted, Action::Take, {Who::Holder, Who::OtherOfficer, Who::Admin}, S::InReview},
    {S::InReview, Action::Issue, {Who::Holder, Who::Admin}, S::Issued},
    {S::InReview, Action::Return, {Who::Holder, Who::Admin}, S::Returned},
    {S::InReview, Action::Reject, {Who::Holder, Who::Admin}, S::Rejected},
    {S::InReview, Action::Release, {Who::Holder, Who::Admin}, S::Submitted},
    {S::Submitted, Action::Modify, {Who::Company}, S::Submitted},
    {S::Returned, Action::Modify, {Who::Company}, S::Submitted},
    {S::Submitted, Action::Delete, {Who::Company}, std::nullopt},
    {S::Returned, Action::Delete, {Who::Company}, std::nullopt},
    {S::Issued, Action::Revoke, {Who::Holder, Who::OtherOfficer, Who::Admin}, S::Revoked},
};

// Scans the table and gives the first row that matches all three, or null when the move is
// forbidden. A Holder modifying a Submitted certificate gets null: the row for that state and
// action exists but lists Company alone. The pointer is into the constant table, so the loop must
// go by reference; the address of a copy would dangle.
const Allowed* allowedRow(S from, Action action, Who who) {
  for (const auto& row : kAllowed)
    if (row.from == from && row.action == action &&
        std::find(row.who.begin(), row.who.end(), who) != row.who.end())
      return &row;
  return nullptr;
}

// Six states, eight actions and four actors make 192 combinations. The table's rows permit 18 of
// them, and the other 174 must throw.
TEST(TransitionsTest, EveryStateActionAndActorAsTheTableSays) {
  // These lists are written by hand: a new state, action or actor goes untested until it is added
  // here.
  const std::vector<S> states = {S::Submitted, S::InReview, S::Returned, S::Rejected, S::Issued, S::Revoked};
  const std::vector<Action> actions = {Action::Take,   Action::Issue,  Action::Return, Action::Reject,
                                       Action::Release, Action::Revoke, Action::Modify, Action::Delete};
  const std::vector<Who> actors = {Who::Company, Who::Holder, Who::OtherOfficer, Who::Admin};
  for (const S from : states)
    for (const Action action : actions)
      for (const Who who : actors) {
        SCOPED_TRACE(testing::Message() << "from " << static_cast<int>(from) << " action "
                                        << chamber::actionName(action) << " by " << static_cast<int>(who));
        // Only a certificate in review has a holder, so only there can the table tell Holder from
        // OtherOfficer.
        const CertificateStanding standing{from, from == S::InReview ? std::optional(kHolder) : std::nullopt};
        const Allowed* row = allowedRow(from, action, who);
        if (row) {
          // A reason is passed for every action, so that a missing one cannot be the cause of a
          // refusal. For Delete both sides are the empty optional.
          EXPECT_EQ(chamber::decide(standing, action, actorOf(who), "a reason"), row->to);
        } else {
          // Any DomainError will do here; the kind of refusal and its text are checked in the next
          // test.
          EXPECT_THROW(chamber::decide(standing, action, actorOf(who), "a reason"), chamber::DomainError);
        }
      }
}

TEST(TransitionsTest, RefusalsSayWhyWithTheirStatus) {
  struct Case {
    const char* what;
    CertificateStanding standing;
    Action action;
    Who who;
    std::string reason;
    Refusal refusal;
    // A fragment the message must contain, so the rest of the wording may change.
    std::string textHas;
  };
  // Each case without a reason has an actor and a state that would otherwise be accepted, which
  // leaves the reason as the only ground. The blank and tab in the return case show that
  // whitespace counts as no reason.
  const std::vector<Case> cases = {
      {"company changes one in review", {S::InReview, kHolder}, Action::Modify, Who::Company, "", Refusal::Conflict,
       "قيد التدقيق"},
      {"company deletes an issued one", {S::Issued, std::nullopt}, Action::Delete, Who::Company, "", Refusal::Conflict,
       "حذف"},
      {"officer edits a company's certificate", {S::Submitted, std::nullopt}, Action::Modify, Who::Holder, "",
       Refusal::NotAllowed, "company"},
      {"company takes its own certificate", {S::Submitted, std::nullopt}, Action::Take, Who::Company, "",
       Refusal::NotAllowed, "company"},
      {"another officer issues a held one", {S::InReview, kHolder}, Action::Issue, Who::OtherOfficer, "",
       Refusal::NotAllowed, "took"},
      {"return without a reason", {S::InReview, kHolder}, Action::Return, Who::Holder, " \t", Refusal::BadInput,
       "reason"},
      {"reject without a reason", {S::InReview, kHolder}, Action::Reject, Who::Admin, "", Refusal::BadInput,
       "reason"},
      {"revoke without a reason", {S::Issued, std::nullopt}, Action::Revoke, Who::OtherOfficer, "",
       Refusal::BadInput, "reason"},
      {"issue a rejected one", {S::Rejected, std::nullopt}, Action::Issue, Who::Admin, "", Refusal::Conflict,
       "Rejected"},
      {"take a revoked one", {S::Revoked, std::nullopt}, Action::Take, Who::Holder, "", Refusal::Conflict,
       "Revoked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      chamber::decide(c.standing, c.action, actorOf(c.who), c.reason);
      // Reports a decision that did not throw, without ending the test, so the remaining cases
      // still run.
      ADD_FAILURE() << "accepted";
    } catch (const chamber::DomainError& e) {
      EXPECT_EQ(e.refusal(), c.refusal);
      EXPECT_NE(std::string(e.what()).find(c.textHas), std::string::npos) << e.what();
    }
  }
}

TEST(TransitionsTest, StoredValuesAndActionNamesRoundTrip) {
  for (int stored = 1; stored <= 6; ++stored) {
    const auto state = chamber::certificateState(stored);
    // Must end the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(state);
    EXPECT_EQ(static_cast<int>(*state), stored);
  }
  // The neighbours on both sides of the valid range 1 to 6, and a negative value.
  for (const int bad : {0, 7, -1}) EXPECT_FALSE(chamber::certificateState(bad));
  for (const Action a : {Action::Take, Action::Issue, Action::Return, Action::Reject, Action::Release,
                         Action::Revoke, Action::Modify, Action::Delete})
    EXPECT_EQ(chamber::actionNamed(chamber::actionName(a)), a);
  // Lookup is by exact spelling. As the loop above gets Take back from its own name, that name is
  // not the capitalised one tried here.
  EXPECT_FALSE(chamber::actionNamed("Take"));
  EXPECT_FALSE(chamber::actionNamed(""));
}

}  // namespace
