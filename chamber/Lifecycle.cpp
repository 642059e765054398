// SPDX-License-Identifier: MIT
#include "chamber/Lifecycle.h"

#include <algorithm>
#include <array>

#include "chamber/Errors.h"

namespace chamber {

namespace {

using S = CertificateState;

// Decides whether an actor may take an action on a certificate and which state follows, from two
// constant tables: kActions for names and reasons, kRules for the transitions. decide() finds the
// action's rule, checks the actor's side, the state, the holder and the reason in that order, and
// throws at the first that fails. It stores nothing: the caller applies the returned state.
struct ActionNames {
  Action action;
  std::string_view name;
  bool reason;
};

// One row per Action, with the array's size fixed. A new action needs a row here and in kRules.
constexpr std::array<ActionNames, 8> kActions{{
    {Action::Take, "take", false},
    {Action::Issue, "issue", false},
    {Action::Return, "return", true},
    {Action::Reject, "reject", true},
    {Action::Release, "release", false},
    {Action::Revoke, "revoke", true},
    {Action::Modify, "modify", false},
    {Action::Delete, "delete", false},
}};

/// Who may take an action: the company itself, any officer (admins included), or only the officer
/// holding the certificate (or an admin).
enum class Who { Company, Staff, Holder };

/// The transitions: from which state, by whom, to which state (nullopt: deleted).
struct Rule {
  Action action;
  // The second slot is nullopt when one state is enough; a certificate always has a state, so an
  // empty slot never matches.
  std::array<std::optional<S>, 2> from;
  Who who;
  std::optional<S> to;
};

// Rejected and Revoked stand in no `from`, which makes them final. Modify leads to Submitted from
// either state, so a corrected certificate goes back to the queue. Revoke asks for Staff and not
// Holder, so any officer may do it.
constexpr std::array<Rule, 8> kRules{{
    {Action::Take, {S::Submitted, std::nullopt}, Who::Staff, S::InReview},
    {Action::Issue, {S::InReview, std::nullopt}, Who::Holder, S::Issued},
    {Action::Return, {S::InReview, std::nullopt}, Who::Holder, S::Returned},
    {Action::Reject, {S::InReview, std::nullopt}, Who::Holder, S::Rejected},
    {Action::Release, {S::InReview, std::nullopt}, Who::Holder, S::Submitted},
    {Action::Modify, {S::Submitted, S::Returned}, Who::Company, S::Submitted},
    {Action::Delete, {S::Submitted, S::Returned}, Who::Company, std::nullopt},
    {Action::Revoke, {S::Issued, std::nullopt}, Who::Staff, S::Revoked},
}};

// The result is dereferenced unchecked, so every Action must have its row in kRules.
const Rule& ruleOf(Action action) {
  return *std::find_if(kRules.begin(), kRules.end(), [&](const Rule& r) { return r.action == action; });
}

// Empty text counts as blank. The cast matters for Arabic: its UTF-8 bytes are above 127, which a
// signed char would hold as negative numbers and so take for blanks.
bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

/// The clerk's refusal: the company may change or delete a certificate only while it is with the company.
std::string companyRefusal(Action action, S state) {
  // Two verbs are enough, as Modify and Delete are the only actions with a company rule.
  const std::string verb = action == Action::Delete ? "حذف" : "تعديل";
  return "لا يمكن " + verb + " هذه الشهادة لأن حالتها في الغرفة \"" + std::string(stateWord(state, Language::Arabic)) +
         "\": يمكن تعديل الشهادة أو حذفها وهي مرسلة لم تؤخذ للتدقيق أو معادة للتصحيح فقط";
}

}  // namespace

// A value is known when the contract has a word for it; only then is it cast, so the enum's
// numbers must agree with the contract's.
std::optional<CertificateState> certificateState(std::int32_t stored) {
  if (contract::stateWord(stored, Language::Arabic).empty()) return std::nullopt;
  return static_cast<CertificateState>(stored);
}

// The words are the contract's, which the client shows as well.
std::string_view stateWord(CertificateState state, Language language) {
  return contract::stateWord(static_cast<int>(state), language);
}

std::string_view actionName(Action action) {
  for (const auto& a : kActions)
    if (a.action == action) return a.name;
  return {};
}

std::optional<Action> actionNamed(std::string_view name) {
  for (const auto& a : kActions)
    if (a.name == name) return a.action;
  return std::nullopt;
}

bool needsReason(Action action) {
  for (const auto& a : kActions)
    if (a.action == action) return a.reason;
  return false;
}

std::optional<CertificateState> decide(const CertificateStanding& current, Action action, const Actor& actor,
                                       const std::string& reason) {
  const Rule& rule = ruleOf(action);
  const bool byCompany = actor.role == Role::Company;
  // Staff and Holder both mean the chamber's side here, so this only separates company from
  // chamber; who among the officers may act is settled further down.
  if ((rule.who == Who::Company) != byCompany)
    throw forbidden(byCompany ? "A company cannot " + std::string(actionName(action)) + " a certificate"
                              : "Chamber staff cannot " + std::string(actionName(action)) +
                                    " a company's certificate");
  const bool allowed = std::find(rule.from.begin(), rule.from.end(), current.state) != rule.from.end();
  if (!allowed) {
    if (byCompany) throw RequestError(Status::Conflict, companyRefusal(action, current.state));
    throw RequestError(Status::Conflict, "A certificate that is " +
                                             std::string(stateWord(current.state, Language::English)) +
                                             " cannot be given the action '" + std::string(actionName(action)) +
                                             "'");
  }
  // A certificate with no holder recorded also compares unequal, so then only an admin passes. For
  // example, officer 7 cannot issue one held by officer 9.
  if (rule.who == Who::Holder && actor.role != Role::Admin && current.holder != actor.id)
    throw forbidden("Only the officer who took this certificate, or an admin, can " +
                    std::string(actionName(action)) + " it");
  // Checked last, so a caller who could not act anyway hears that first, and not that a reason is
  // wanted.
  if (needsReason(action) && blank(reason))
    throw badRequest("The action '" + std::string(actionName(action)) + "' needs a reason");
  return rule.to;
}

}  // namespace chamber
