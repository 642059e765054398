// SPDX-License-Identifier: MIT
#include "chamber/store/Lifecycle.h"

#include <algorithm>
#include <array>

#include "chamber/store/Errors.h"

namespace chamber {

namespace {

using S = CertificateState;
using contract::ActionInfo;
using contract::ActionRole;

// Decides whether an actor may take an action on a certificate and which state follows. The rules,
// names and words come from the contract's tables, and the small functions here look them up,
// giving nullopt for a stored number or name the tables lack. decide changes nothing itself: it
// returns the new state or throws a DomainError, and storing the result is left to its caller.
bool blank(const std::string& text) {
  // Where char is signed, the bytes of Arabic text in UTF-8 are negative, and without the cast
  // such a reason would count as blank. Empty text is blank too.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

/// The clerk's refusal: the company may change or delete a certificate only while it is with the company.
std::string companyRefusal(Action action, S state) {
  // Every action other than Delete is worded as a modification.
  const std::string verb = action == Action::Delete ? "حذف" : "تعديل";
  return "لا يمكن " + verb + " هذه الشهادة لأن حالتها في الغرفة \"" +
         std::string(stateWord(state, Language::Arabic)) +
         "\": يمكن تعديل الشهادة أو حذفها وهي مرسلة لم تؤخذ للتدقيق أو معادة للتصحيح فقط";
}

}  // namespace

std::optional<CertificateState> certificateState(std::int32_t stored) {
  const auto* state = contract::findState(stored);
  if (!state) return std::nullopt;
  return state->id;
}

// The words are the contract's, which the client shows as well.
std::string_view stateWord(CertificateState state, Language language) {
  return contract::stateInfo(state).word(language);
}

std::string_view actionName(Action action) {
  return contract::actionInfo(action).name;
}

std::optional<Action> actionNamed(std::string_view name) {
  const auto* action = contract::findAction(name);
  if (!action) return std::nullopt;
  return action->action;
}

bool needsReason(Action action) {
  return contract::actionInfo(action).needsReason;
}

// The checks run in a fixed order, side, state, holder, reason, and the first that fails picks the
// refusal: a missing reason is reported only to an actor who could otherwise act.
std::optional<CertificateState> decide(const CertificateStanding& current, Action action, const Actor& actor,
                                       const std::string& reason) {
  const ActionInfo& rule = contract::actionInfo(action);
  const bool byCompany = actor.role == Role::Company;
  // Refuses both mismatches: a company asking for a chamber action, and staff asking for a
  // company's.
  if ((rule.role == ActionRole::Company) != byCompany)
    throw notAllowed(byCompany
                         ? "A company cannot " + std::string(rule.name) + " a certificate"
                         : "Chamber staff cannot " + std::string(rule.name) + " a company's certificate");
  const bool allowed = std::find(rule.from.begin(), rule.from.end(), current.state) != rule.from.end();
  if (!allowed) {
    if (byCompany) throw conflict(companyRefusal(action, current.state));
    throw conflict("A certificate that is " + std::string(stateWord(current.state, Language::English)) +
                   " cannot be given the action '" + std::string(rule.name) + "'");
  }
  // An admin may act on a certificate another officer holds; the state check above still applies.
  if (rule.role == ActionRole::Holder && actor.role != Role::Admin && current.holder != actor.id)
    throw notAllowed("Only the officer who took this certificate, or an admin, can " +
                     std::string(rule.name) + " it");
  if (rule.needsReason && blank(reason))
    throw badInput("The action '" + std::string(rule.name) + "' needs a reason");
  return rule.to;
}

}  // namespace chamber
