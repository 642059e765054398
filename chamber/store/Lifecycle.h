// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chamber/store/ProviderFields.h"

namespace chamber {

/// The states and actions as the contract describes them.
using contract::Action;
using contract::CertificateState;

/// The state of a stored STATUS value; nullopt for a value that names none.
std::optional<CertificateState> certificateState(std::int32_t stored);
std::string_view stateWord(CertificateState state, Language language);

/// Who acts on a certificate.
enum class Role { Company, Officer, Admin };

/// The action's name in the staff API and the audit ("take", "issue", ...); nullopt for an unknown name.
std::string_view actionName(Action action);
std::optional<Action> actionNamed(std::string_view name);
bool needsReason(Action action);

struct Actor {
  Role role = Role::Company;
  std::int64_t id = 0;  ///< the company's id, or the staff account's
};

/// What a certificate is about to undergo: its state, and for one in review the officer holding it.
struct CertificateStanding {
  CertificateState state = CertificateState::Submitted;
  std::optional<std::int64_t> holder;
};

/// The one place that says whether an actor may take an action on a certificate now, by the contract's
/// table of actions. Returns the state after the action (nullopt: the certificate is deleted). Throws
/// DomainError, with a text that says why, when the state does not allow the action (Conflict), when the
/// actor may not take it (NotAllowed), or when a reason the action needs is blank (BadInput); the caller
/// then changes nothing. A company's refusals are in Arabic, for the clerk; staff refusals in English.
std::optional<CertificateState> decide(const CertificateStanding& current, Action action, const Actor& actor,
                                       const std::string& reason = {});

}  // namespace chamber
