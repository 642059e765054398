// SPDX-License-Identifier: MIT
#include "chamber/store/Audit.h"

#include <ctime>

#include "chamber/store/Sql.h"
#include "chamber/store/Store.h"

namespace chamber {

namespace {

using platform::data::FieldType;
using platform::data::Value;

// An absent number is bound as NULL, which keeps it distinct from 0.
Value optionalInt(std::optional<std::int32_t> v) {
  if (v) return *v;
  return std::monostate{};
}

}  // namespace

DateTime utcNow(std::chrono::seconds offset) {
  const std::time_t t = std::time(nullptr) + offset.count();
  std::tm tm{};
  gmtime_r(&t, &tm);
  // The C library counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  return DateTime{{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string_view roleName(Role role) {
  switch (role) {
    case Role::Company:
      return "company";
    case Role::Officer:
      return "officer";
    case Role::Admin:
      return "admin";
  }
  // Reached only by a value outside the enum, which yields an empty name.
  return {};
}

Role roleNamed(const std::string& name) {
  if (name == "officer") return Role::Officer;
  if (name == "admin") return Role::Admin;
  return Role::Company;
}

std::string actorName(Database& db, const Actor& actor) {
  // Company ids and staff ids come from different tables, so the role decides where to look; a
  // company that is not found gets an empty name.
  if (actor.role == Role::Company)
    return Store(db)
        .nameOf(NamedList::Companies, static_cast<std::int32_t>(actor.id), Language::English)
        .value_or("");
  if (const auto rows =
          db.query(sql::kStaffLoginById, {static_cast<std::int32_t>(actor.id)}, {FieldType::Text});
      !rows.empty())
    return textOf(rows.front()[0]);
  return "origin-server";  // an admin command run on the server itself
}

void writeAudit(Database& db, const AuditContext& by, const std::string& action,
                std::optional<std::int32_t> certificate, std::optional<std::int32_t> company,
                std::optional<std::int32_t> fromState, std::optional<std::int32_t> toState,
                const std::string& reason, const std::string& changes) {
  // The name is stored with the line, so a later renaming leaves old lines as they were. The call
  // is qualified because the local variable hides the function.
  const std::string actorName = chamber::actorName(db, by.actor);
  // The values must follow the order of the statement's markers; empty changes are stored as NULL.
  db.execute(sql::kInsertAudit,
             {by.atUtc, std::string(roleName(by.actor.role)), static_cast<std::int32_t>(by.actor.id), actorName,
              by.clientAddress, action, optionalInt(certificate), optionalInt(company), optionalInt(fromState),
              optionalInt(toState), reason, changes.empty() ? Value(std::monostate{}) : Value(changes)});
}

}  // namespace chamber
