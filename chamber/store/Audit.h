// SPDX-License-Identifier: MIT
// The audit trail's writing side, shared by the store (a company's own changes) and the office (the
// chamber's actions and staff accounts), and the server's clock that stamps its lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chamber/store/Database.h"
#include "chamber/store/Lifecycle.h"
#include "platform/data/Value.h"

namespace chamber {

using platform::data::DateTime;

/// The server's clock, in UTC, to the second; `offset` from now.
DateTime utcNow(std::chrono::seconds offset = std::chrono::seconds{0});

/// Who did something, from where, and when by the server's clock: what the audit trail records.
struct AuditContext {
  Actor actor;
  std::string clientAddress;
  DateTime atUtc;
};

/// A role as the audit trail writes it ("company", "officer", "admin"), and back (a name it does not
/// know reads as the company's).
std::string_view roleName(Role role);
Role roleNamed(const std::string& name);

/// One line of the audit trail.
struct AuditEntry {
  std::int32_t id = 0;
  DateTime atUtc;
  Role role = Role::Company;
  std::int32_t actorId = 0;
  std::string actorName;
  std::string clientAddress;
  std::string action;
  std::optional<std::int32_t> certificate;
  std::optional<std::int32_t> company;
  std::optional<std::int32_t> fromState;
  std::optional<std::int32_t> toState;
  std::string reason;
  /// Of a company's accepted change: the boxes it altered with their values before and after, as JSON
  /// ([{"box":"BILLSERIAL","before":..,"after":..}], values in the wire format); empty otherwise.
  std::string changes;
};

/// An actor as the audit trail names it now: a company by its English name, a staff account by its login,
/// "origin-server" for a command run on the server itself.
std::string actorName(Database& db, const Actor& actor);

/// Appends a line to the audit trail, naming the actor as it is named now (a company by its English
/// name, a staff account by its login, "origin-server" for a command run on the server itself); the
/// caller's transaction holds it.
void writeAudit(Database& db, const AuditContext& by, const std::string& action,
                std::optional<std::int32_t> certificate, std::optional<std::int32_t> company,
                std::optional<std::int32_t> fromState, std::optional<std::int32_t> toState,
                const std::string& reason = {}, const std::string& changes = {});

}  // namespace chamber
