// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chamber/Layouts.h"

namespace chamber {

/// Where a certificate stands at the chamber, as stored in its STATUS column.
enum class CertificateState : std::int32_t {
  Submitted = 1,  ///< sent by the company, or corrected and sent again
  InReview = 2,   ///< an officer has taken it
  Returned = 3,   ///< back with the company for correction, with the officer's reason
  Rejected = 4,   ///< final, with reason
  Issued = 5,     ///< has its issued number and verification code
  Revoked = 6,    ///< after issue, with reason
};

/// The state of a stored STATUS value; nullopt for a value that names none.
std::optional<CertificateState> certificateState(std::int32_t stored);
std::string_view stateWord(CertificateState state, Language language);

/// Who acts on a certificate.
enum class Role { Company, Officer, Admin };

enum class Action { Take, Issue, Return, Reject, Release, Revoke, Modify, Delete };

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

/// The one place that says which action moves a certificate from which state, and who may take it.
/// Returns the state after the action (nullopt: the certificate is deleted). Throws RequestError, with
/// a text that says why, when the state does not allow the action (409), when the actor may not take it
/// (403), or when a reason the action needs is blank (400); the caller then changes nothing. A company's
/// refusals are in Arabic, for the clerk; staff refusals in English.
std::optional<CertificateState> decide(const CertificateStanding& current, Action action, const Actor& actor,
                                       const std::string& reason = {});

}  // namespace chamber
