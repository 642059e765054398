// SPDX-License-Identifier: MIT
// What the staff API's handlers share: the call they get, the caller, the reply they fill, and the readers of
// a request's numbers, dates and JSON members. Only the staff API's units include it.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chamber/store/Database.h"
#include "chamber/http/HttpServer.h"
#include "chamber/office/Office.h"
#include "chamber/http/Reply.h"
#include "platform/data/Value.h"

namespace chamber::staffapi {

using nlohmann::json;
using platform::data::Date;
using platform::data::DateTime;

/// What a handler answers.
struct Reply {
  int status = code(Status::Ok);
  json body = json::object();
  HttpHeaders headers;
  std::function<bool(std::string&)> stream;
  std::function<void(std::shared_ptr<HttpPush>)> push;  ///< server-sent events instead of the body
};

/// The caller: the account and its session's token.
struct Caller {
  StaffAccount account;
  std::string token;
};

/// One request on its way through a route's handler.
struct Call {
  Call(const HttpRequest& request, std::string_view routePattern, std::vector<std::string_view> idsInPath)
      : req(request), pattern(routePattern), ids(std::move(idsInPath)) {}

  const HttpRequest& req;
  std::string_view pattern;           ///< the route's, as the table has it
  std::vector<std::string_view> ids;  ///< the path's segments where the route has "{id}", in order
  Database* db = nullptr;             ///< none for a route that anyone may call
  const Caller* who = nullptr;
  json body = json::object();
  Reply reply;
  /// Set by a handler that answers later by itself (login, once the password has been checked).
  bool answersLater = false;
  const Respond* respond = nullptr;
  std::string what;
  std::chrono::steady_clock::time_point started;

  const Caller& caller() const { return *who; }
  Database& database() const { return *db; }
  /// The route's last path segment: the action or change it names.
  std::string_view last() const { return pattern.substr(pattern.rfind('/') + 1); }
};

/// The limits the API keeps to (GET meta gives them to the console).
inline constexpr std::int64_t kDefaultPageSize = 50;
inline constexpr std::int64_t kLargestPageSize = 200;
inline constexpr int kDecisionWindowDays = 30;

/// An instant as the API writes it: "YYYY-MM-DDTHH:MM:SSZ"; null for none.
std::string iso(const DateTime& t);
json isoOrNull(const std::optional<DateTime>& t);
/// An amount with two decimals.
std::string amount(double v);
/// A text is blank when only characters of code 32 or below are in it.
bool blank(const std::string& text);
/// A whole number of at most nine digits, nothing else; nullopt for any other text.
std::optional<std::int64_t> wholeNumber(const std::string& text);
/// The id in a path segment; 404 naming `what` for anything but a number from 1.
std::int32_t idIn(std::string_view text, const char* what);
/// A query's date, YYYY-MM-DD; 400 naming the parameter for anything else.
Date dateParam(const std::string& text, const char* name);
json accountJson(const StaffAccount& a);
/// A text member of a JSON body: present, a string, at most `longest` characters.
std::string textMember(const json& body, const char* name, std::size_t longest);
std::string passwordMember(const json& body, std::size_t shortest);
/// The caller as the audit trail records them.
AuditContext by(const Caller& c, const HttpRequest& req);

}  // namespace chamber::staffapi
