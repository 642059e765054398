// SPDX-License-Identifier: MIT
#include "chamber/staff/StaffCall.h"

#include <algorithm>
#include <cstdio>

#include "server/Contract.h"

namespace chamber::staffapi {

// Turns request text into checked numbers, dates and JSON members, and writes instants, amounts
// and accounts in the one form the staff API uses. Most readers refuse bad input by throwing, so a
// handler can use what it gets back without checking it again; wholeNumber returns nullopt instead
// and leaves the choice of refusal to its caller.
std::string iso(const DateTime& t) {
  return t.iso() + "Z";
}

json isoOrNull(const std::optional<DateTime>& t) {
  return t ? json(iso(*t)) : json();
}

std::string amount(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

bool blank(const std::string& text) {
  // Empty text counts as blank. Without the cast, the bytes of Arabic letters would be negative
  // where char is signed and pass as blank.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

std::optional<std::int64_t> wholeNumber(const std::string& text) {
  // Nine digits give 999999999 at most, so stoll cannot overflow and callers may narrow the result
  // to 32 bits.
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoll(text);
}

std::int32_t idIn(std::string_view text, const char* what) {
  const auto n = wholeNumber(std::string(text));
  if (!n || *n < 1) throw RequestError(Status::NotFound, std::string("No such ") + what);
  return static_cast<std::int32_t>(*n);
}

Date dateParam(const std::string& text, const char* name) {
  const auto d = Date::parseIso(text);
  if (!d || text.size() != 10) throw badRequest(std::string("'") + name + "' must be a date YYYY-MM-DD");
  return *d;
}

json accountJson(const StaffAccount& a) {
  return {{"id", a.id}, {"login", a.login}, {"name", a.name}, {"admin", a.admin}};
}

std::string textMember(const json& body, const char* name, std::size_t longest) {
  const auto it = body.find(name);
  if (it == body.end() || !it->is_string()) throw badRequest(std::string("'") + name + "' must be a text");
  std::string text = it->get<std::string>();
  // Counts characters, not bytes: an Arabic letter takes two bytes in UTF-8.
  if (platform::data::utf8Length(text) > longest)
    throw badRequest(std::string("'") + name + "' is longer than " + std::to_string(longest) + " characters");
  return text;
}

std::string passwordMember(const json& body, std::size_t shortest) {
  std::string password = textMember(body, "password", contract::kPasswordMaxLength);
  if (platform::data::utf8Length(password) < shortest)
    throw badRequest("The password is shorter than " + std::to_string(shortest) + " characters");
  return password;
}

AuditContext by(const Caller& c, const HttpRequest& req) {
  return {{c.account.admin ? Role::Admin : Role::Officer, c.account.id}, req.clientAddress, utcNow()};
}

}  // namespace chamber::staffapi
