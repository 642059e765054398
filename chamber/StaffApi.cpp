// SPDX-License-Identifier: MIT
#include "chamber/StaffApi.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "chamber/Csv.h"
#include "chamber/Errors.h"
#include "chamber/HttpFields.h"
#include "chamber/Layouts.h"
#include "chamber/Lifecycle.h"
#include "chamber/Office.h"
#include "chamber/Queue.h"
#include "chamber/Reply.h"
#include "chamber/Secrets.h"
#include "chamber/Sessions.h"
#include "chamber/Store.h"
#include "platform/data/Value.h"
#include "server/Contract.h"

namespace chamber {

namespace {

using nlohmann::json;
using platform::data::Date;

constexpr std::string_view kPrefix = "/chamber/api/";
constexpr std::string_view kCookie = "origin_staff";
constexpr std::int64_t kDefaultPageSize = 50;
constexpr std::int64_t kLargestPageSize = 200;
constexpr std::size_t kLongestLogin = 64;
constexpr std::size_t kLongestName = 100;
constexpr std::size_t kLongestSearch = 128;
constexpr std::int32_t kExportSlice = 500;
constexpr int kDecisionWindowDays = 30;
constexpr std::chrono::days kDecisionWindow{kDecisionWindowDays};
constexpr double kMillisPerSecond = 1000;
constexpr std::size_t kLoggedPathLength = 120;

RequestError unauthorized() {
  return {Status::Unauthorized, "No valid staff session: log in first"};
}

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

/// A text is blank when only characters of code 32 or below are in it.
bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

/// Compares two secrets in a time that does not depend on where they differ.
bool sameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

/// The CSRF token of a session: derived from its token, so that nothing more is stored, and useless
/// without the cookie it belongs to.
std::string csrfOf(const std::string& sessionToken) {
  return contentHash("csrf " + sessionToken);
}

std::optional<std::int64_t> wholeNumber(const std::string& text) {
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

std::string stateFilterRefusal() {
  std::string ids;
  for (const auto& state : contract::states())
    ids += (ids.empty() ? "" : ", ") + std::to_string(state.stored());
  return "'state' takes the states " + ids + ", separated by commas";
}

/// The queue's filters from the query.
QueueFilter filterOf(const std::map<std::string, std::string>& q, std::int32_t caller) {
  static const std::vector<std::string> known{"state",    "company", "from", "to",   "invoice", "number",
                                              "importer", "match",   "mine", "page", "size"};
  for (const auto& [name, value] : q)
    if (std::find(known.begin(), known.end(), name) == known.end())
      throw badRequest("Unknown query parameter '" + name + "'");
  QueueFilter f;
  const auto get = [&](const char* name) -> const std::string* {
    const auto it = q.find(name);
    return it == q.end() || it->second.empty() ? nullptr : &it->second;
  };
  if (const auto* states = get("state")) {
    std::string_view rest = *states;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const auto n = wholeNumber(std::string(rest.substr(0, comma)));
      if (!n || !contract::findState(static_cast<int>(*n))) throw badRequest(stateFilterRefusal());
      f.states.push_back(static_cast<std::int32_t>(*n));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  if (const auto* company = get("company")) {
    const auto n = wholeNumber(*company);
    if (!n) throw badRequest("'company' must be a company's id");
    f.company = static_cast<std::int32_t>(*n);
  }
  if (const auto* from = get("from")) f.from = dateParam(*from, "from");
  if (const auto* to = get("to")) f.to = dateParam(*to, "to");
  for (const auto& [name, target] :
       {std::pair{"invoice", &f.invoice}, std::pair{"number", &f.number}, std::pair{"importer", &f.importer}})
    if (const auto* text = get(name)) {
      if (text->size() > kLongestSearch) throw badRequest(std::string("'") + name + "' is too long");
      *target = *text;
    }
  if (const auto* match = get("match")) {
    if (*match != "prefix" && *match != "exact") throw badRequest("'match' is 'exact' or 'prefix'");
    f.prefix = *match == "prefix";
  }
  if (const auto* mine = get("mine")) {
    if (*mine != "1" && *mine != "0") throw badRequest("'mine' is 1 or 0");
    if (*mine == "1") f.holder = caller;
  }
  return f;
}

json stateWordOf(std::int32_t stored) {
  const auto state = certificateState(stored);
  if (!state) return nullptr;
  return {{"ar", stateWord(*state, Language::Arabic)}, {"en", stateWord(*state, Language::English)}};
}

json rowJson(const QueueRow& r) {
  return {{"id", r.id},
          {"state", r.state},
          {"stateWord", stateWordOf(r.state)},
          {"issuedNumber", r.issuedNumber ? json(*r.issuedNumber) : json()},
          {"language", r.language},
          {"company",
           {{"id", r.companyId},
            {"registration", std::to_string(r.registration)},
            {"nameAr", r.companyAr},
            {"nameEn", r.companyEn}}},
          {"invoiceNumber", r.invoice},
          {"importer", r.importer},
          {"total", r.total ? json(amount(*r.total)) : json()},
          {"currency", r.currency},
          {"submittedAt", isoOrNull(r.submitted)},
          {"decidedAt", isoOrNull(r.decided)},
          {"holder", r.holderId ? json{{"id", *r.holderId}, {"name", r.holderName}} : json()}};
}

json accountJson(const StaffAccount& a) {
  return {{"id", a.id}, {"login", a.login}, {"name", a.name}, {"admin", a.admin}};
}

/// A text member of a JSON body: present, a string, at most `longest` characters.
std::string textMember(const json& body, const char* name, std::size_t longest) {
  const auto it = body.find(name);
  if (it == body.end() || !it->is_string()) throw badRequest(std::string("'") + name + "' must be a text");
  std::string text = it->get<std::string>();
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

/// Where the names of a list's ids are, for a certificate's columns that hold them.
struct NameSource {
  const char* column;  ///< the column, or a goods-line column's family
  const char* table;
  bool coded;  ///< the list has a code that names it (currency), no Arabic and English names
};
constexpr std::array<NameSource, 13> kNameSources{{
    {"COMID", "organisation", false},
    {"IMPORTERAGENTORGANIZATION", "importer", false},
    {"IMPORTERCOUNTRYID", "country", false},
    {"IMPORTATIONCENTERCOUNTRYID", "country", false},
    {"ACCUMULATIONCOUNTRYID", "country", false},
    {"CURRENCYID", "currency", true},
    {"TRASPORTATIONMETHODID", "transport_method", false},
    {"PRDID", "producer", false},
    {"PRODUCERID", "producer", false},
    {"QUANTITYUNITID", "measure_unit", false},
    {"WEIGHTUNITID", "measure_unit", false},
    {"PACKAGEUNITID", "measure_unit", false},
    {"CERTIFICATEPRODUCTID", "item", false},
}};

/// The addresses of the chamber's actions: the route table holds views of them.
std::deque<std::string>& actionPatterns() {
  static std::deque<std::string> patterns;
  return patterns;
}

/// A goods-line column's family: NETWEIGHT_2 -> NETWEIGHT.
std::string_view familyOf(std::string_view column, int line) {
  return line == 0 ? column : column.substr(0, column.rfind('_'));
}

}  // namespace

struct StaffApi::Impl {
  Setup setup;

  /// What a handler answers.
  struct Reply {
    int status = code(Status::Ok);
    json body = json::object();
    HttpHeaders headers;
    std::function<bool(std::string&)> stream;
  };

  /// The caller: the account and its session's token.
  struct Caller {
    StaffAccount account;
    std::string token;
  };

  struct Route;

  /// One request on its way through a route's handler.
  struct Call {
    Call(const HttpRequest& request, const Route& to, std::vector<std::string_view> idsInPath)
        : req(request), route(to), ids(std::move(idsInPath)) {}

    const HttpRequest& req;
    const Route& route;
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
    std::string_view last() const { return route.pattern().substr(route.pattern().rfind('/') + 1); }
  };

  using Handler = void (*)(Impl&, Call&);
  struct Route {
    StaffRoute row;
    Handler handler;
    std::string_view method() const { return row.method; }
    std::string_view pattern() const { return row.pattern; }
  };
  static const std::vector<Route>& table();

  explicit Impl(Setup s) : setup(std::move(s)) {}

  // -- plumbing ------------------------------------------------------------------------------------------

  Sessions sessions(Database& db) const { return {db, {setup.sessionLifetime, setup.sessionIdle}}; }

  std::optional<Caller> caller(const HttpRequest& req, Database& db) {
    std::string token = cookieValue(req, kCookie);
    auto account = sessions(db).staff(token);
    if (!account) return std::nullopt;
    return Caller{std::move(*account), std::move(token)};
  }

  /// Refuses what another site sends: a foreign Origin, or a browser that says the request is cross-site.
  static void refuseCrossSite(const HttpRequest& req) {
    if (lower(req.header("Sec-Fetch-Site")) == "cross-site")
      throw forbidden("Cross-site requests are refused");
    const std::string origin = req.header("Origin");
    if (origin.empty()) return;
    if (origin != req.scheme + "://" + req.header("Host")) throw forbidden("Cross-site requests are refused");
  }

  static void requireCsrfAndJson(const HttpRequest& req, const Caller& caller) {
    if (!sameSecret(req.header("X-CSRF-Token"), csrfOf(caller.token)))
      throw forbidden("The CSRF token is missing or wrong");
    requireJson(req);
  }

  static void requireJson(const HttpRequest& req) {
    const std::string type = lower(req.header("Content-Type"));
    if (type.substr(0, type.find(';')) != "application/json")
      throw RequestError(Status::UnsupportedMediaType, "The request body must be application/json");
  }

  static json parseBody(const HttpRequest& req) {
    json body = json::parse(req.body.empty() ? std::string("{}") : req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) throw badRequest("The request body must be a JSON object");
    return body;
  }

  std::string cookie(const HttpRequest& req, const std::string& value, bool clear) const {
    std::string c = std::string(kCookie) + "=" + value + "; Path=/chamber/; HttpOnly; SameSite=Strict";
    if (clear) c += "; Max-Age=0";
    if (req.scheme == "https") c += "; Secure";
    return c;
  }

  static void requireAdmin(const Caller& c) {
    if (!c.account.admin) throw forbidden("Only an admin may do that");
  }

  static AuditContext by(const Caller& c, const HttpRequest& req) {
    return {{c.account.admin ? Role::Admin : Role::Officer, c.account.id}, req.clientAddress, utcNow()};
  }

  HttpResponse finish(const std::string& what, const HttpRequest& req, Reply reply,
                      const std::string& failure, std::chrono::steady_clock::time_point started) {
    HttpResponse res;
    res.status = reply.status;
    res.headers = std::move(reply.headers);
    res.headers.emplace_back("Cache-Control", "no-store");
    if (reply.stream && reply.status == code(Status::Ok)) {
      res.contentType = "text/csv; charset=utf-8";
      res.stream = loggingFailures(what, req, started, std::move(reply.stream));
    } else {
      res.body = reply.body.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    if (setup.log) setup.log(what, req, reply.status, took.count(), failure);
    return res;
  }

  /// A stream that logs a failure after its head has gone out (the client sees the answer cut short) as a
  /// line of its own, then breaks the answer off.
  std::function<bool(std::string&)> loggingFailures(const std::string& what, const HttpRequest& req,
                                                    std::chrono::steady_clock::time_point started,
                                                    std::function<bool(std::string&)> stream) const {
    HttpRequest logged;
    logged.method = req.method;
    logged.path = req.path;
    logged.clientAddress = req.clientAddress;
    logged.scheme = req.scheme;
    return [log = setup.log, what, logged = std::move(logged), started,
            stream = std::move(stream)](std::string& piece) {
      std::string failure;
      try {
        return stream(piece);
      } catch (const DatabaseError& e) {
        failure = std::string("export broken off: database: ") + e.what();
      } catch (const std::exception& e) {
        failure = std::string("export broken off: ") + e.what();
      }
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
      if (log) log(what, logged, code(Status::Ok), took.count(), failure);
      throw std::runtime_error(failure);
    };
  }

  /// Runs `work`; what it throws replaces the reply with its status and error body.
  template <typename Work>
  static void attempt(Reply& reply, std::string& failure, Work work) {
    Outcome outcome = chamber::attempt(work);
    if (outcome.ok()) return;
    reply = {};
    reply.status = code(outcome.status);
    reply.body = {{"error", outcome.error}};
    failure = std::move(outcome.failure);
  }

  // -- login ---------------------------------------------------------------------------------------------

  /// Answers once the password has been checked, on the check's thread; until then no database connection
  /// is held.
  void logIn(Call& call) {
    const HttpRequest& req = call.req;
    requireJson(req);
    const json body = parseBody(req);
    std::string login = textMember(body, "login", kLongestLogin * 2);
    std::string password = textMember(body, "password", contract::kPasswordMaxLength * 2);
    HttpRequest logged;  // what the log line and the cookie need, without the password
    logged.method = req.method;
    logged.path = req.path;
    logged.clientAddress = req.clientAddress;
    logged.scheme = req.scheme;
    call.answersLater = true;
    setup.logins->attemptStaff(std::move(login), std::move(password), req.clientAddress,
                               [this, logged = std::move(logged), respond = *call.respond, what = call.what,
                                started = call.started](LoginOutcome outcome) {
                                 Reply reply;
                                 std::string failure;
                                 attempt(reply, failure, [&] { loggedIn(logged, outcome, reply); });
                                 respond(finish(what, logged, std::move(reply), failure, started));
                               });
  }

  void loggedIn(const HttpRequest& req, const LoginOutcome& outcome, Reply& reply) {
    using Kind = LoginOutcome::Kind;
    const RequestError wrong(Status::Unauthorized, "Wrong login or password");
    switch (outcome.kind) {
      case Kind::Failed:
        std::rethrow_exception(outcome.error);
      case Kind::Throttled:
      case Kind::Busy: {
        const double seconds = std::ceil(static_cast<double>(outcome.retryAfter.count()) / kMillisPerSecond);
        const RequestError held(Status::TooManyRequests, outcome.kind == Kind::Busy
                                                             ? "Too many logins at once: try again shortly"
                                                             : "Too many failed logins: try again later");
        reply.status = code(held.status());
        reply.body = {{"error", held.what()}};
        reply.headers.emplace_back(
            "Retry-After", std::to_string(std::max<std::int64_t>(1, static_cast<std::int64_t>(seconds))));
        return;
      }
      case Kind::Refused:
        throw wrong;
      case Kind::Accepted:
        break;
    }
    if (!outcome.staff) throw wrong;
    auto db = setup.pool->acquire();
    // A password changed or an account deactivated since the check leaves the attempt refused.
    const auto token = sessions(*db).openStaff(*outcome.staff);
    if (!token) throw wrong;
    reply.headers.emplace_back("Set-Cookie", cookie(req, *token, false));
    reply.body = {{"account", accountJson(*outcome.staff)}, {"csrf", csrfOf(*token)}};
  }

  // -- routes --------------------------------------------------------------------------------------------

  /// The path's segments under /chamber/api/; a trailing '/' adds none.
  static std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> parts;
    for (std::string_view r = path; !r.empty();) {
      const auto slash = r.find('/');
      parts.push_back(r.substr(0, slash));
      r = slash == std::string_view::npos ? std::string_view() : r.substr(slash + 1);
    }
    return parts;
  }

  /// Whether `path` fits `pattern`; the segments in the places of "{id}" go to `ids`.
  static bool fits(std::string_view pattern, const std::vector<std::string_view>& path,
                   std::vector<std::string_view>& ids) {
    const auto wanted = segments(pattern);
    if (wanted.size() != path.size()) return false;
    std::vector<std::string_view> found;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (wanted[i] == "{id}" && !path[i].empty()) {
        found.push_back(path[i]);
      } else if (wanted[i] != path[i]) {
        return false;
      }
    }
    ids = std::move(found);
    return true;
  }

  /// The route for the request, from the table; 404 for an address it does not have. For a method the
  /// address does not answer, none: `reply` is then the 405 with Allow.
  static const Route* routeFor(const HttpRequest& req, std::vector<std::string_view>& ids, Reply& reply) {
    const auto path = segments(std::string_view(req.path).substr(kPrefix.size()));
    const std::string_view method =
        req.method == "HEAD" ? std::string_view("GET") : std::string_view(req.method);
    std::vector<std::string_view> methods;
    const Route* chosen = nullptr;
    for (const auto& route : table()) {
      std::vector<std::string_view> found;
      if (!fits(route.pattern(), path, found)) continue;
      methods.push_back(route.method());
      if (route.method() == method) {
        chosen = &route;
        ids = std::move(found);
      }
    }
    if (chosen) return chosen;
    if (methods.empty()) throw RequestError(Status::NotFound, "Unknown address");
    std::string allow;
    for (const std::string_view m : {"GET", "HEAD", "POST"}) {
      const std::string_view answeredAs = m == "HEAD" ? "GET" : m;
      if (std::find(methods.begin(), methods.end(), answeredAs) != methods.end())
        allow += (allow.empty() ? "" : ", ") + std::string(m);
    }
    reply.status = code(Status::MethodNotAllowed);
    reply.headers.emplace_back("Allow", allow);
    reply.body = {{"error", "This address answers " + allow + " only"}};
    return nullptr;
  }

  /// Finds the request's route, checks who may call it, and runs its handler.
  void dispatch(const HttpRequest& req, const Respond& respond, const std::string& what,
                std::chrono::steady_clock::time_point started) {
    Reply reply;
    std::string failure;
    bool later = false;
    attempt(reply, failure, [&] {
      refuseCrossSite(req);
      std::vector<std::string_view> ids;
      const Route* found = routeFor(req, ids, reply);
      if (!found) return;
      const Route& route = *found;
      Call call(req, route, std::move(ids));
      call.respond = &respond;
      call.what = what;
      call.started = started;
      std::optional<DatabasePool::Lease> db;
      std::optional<Caller> who;
      if (route.row.access != StaffAccess::Anyone) {
        db.emplace(setup.pool->acquire());
        who = caller(req, **db);
        if (!who) throw unauthorized();
        if (!req.getOrHead()) requireCsrfAndJson(req, *who);
        if (route.row.access == StaffAccess::Admin) requireAdmin(*who);
        call.db = &**db;
        call.who = &*who;
        if (!req.getOrHead()) call.body = parseBody(req);
      }
      route.handler(*this, call);
      later = call.answersLater;
      reply = std::move(call.reply);
    });
    if (!later) respond(finish(what, req, std::move(reply), failure, started));
  }

  void logOut(Call& call) {
    sessions(call.database()).endStaff(call.caller().token);
    call.reply.headers.emplace_back("Set-Cookie", cookie(call.req, "", true));
  }

  void me(Call& call) {
    call.reply.body = {{"account", accountJson(call.caller().account)},
                       {"csrf", csrfOf(call.caller().token)}};
  }

  void queue(const HttpRequest& req, Database& db, const Caller& who, Reply& reply) {
    const auto q = parseQuery(req.query);
    const QueueFilter filter = filterOf(q, who.account.id);
    std::int64_t page = 1;
    std::int64_t size = kDefaultPageSize;
    if (const auto it = q.find("page"); it != q.end() && !it->second.empty()) {
      const auto p = wholeNumber(it->second);
      if (!p || *p < 1) throw badRequest("'page' counts from 1");
      page = *p;
    }
    if (const auto it = q.find("size"); it != q.end() && !it->second.empty()) {
      const auto s = wholeNumber(it->second);
      if (!s || *s < 1 || *s > kLargestPageSize)
        throw badRequest("'size' is 1 to " + std::to_string(kLargestPageSize));
      size = *s;
    }
    if ((page - 1) * size > std::numeric_limits<std::int32_t>::max()) throw badRequest("'page' is too far");
    Queue queue(db);
    json rows = json::array();
    for (const auto& r : queue.page(filter, page, size)) rows.push_back(rowJson(r));
    reply.body = {{"total", queue.count(filter)}, {"page", page}, {"size", size}, {"rows", std::move(rows)}};
  }

  static json historyJson(Database& db, std::int32_t certificate) {
    json out = json::array();
    for (const auto& e : Office(db).history(certificate))
      out.push_back({{"at", iso(e.atUtc)},
                     {"role", roleName(e.role)},
                     {"actor", e.actorName},
                     {"address", e.clientAddress},
                     {"action", e.action},
                     {"from", e.fromState ? json(*e.fromState) : json()},
                     {"to", e.toState ? json(*e.toState) : json()},
                     {"reason", e.reason}});
    return out;
  }

  /// The certificate's columns as printed, lists' ids resolved, in the certificate's language.
  static void fieldsJson(Database& db, std::int32_t certificate, bool arabic, json& fields, json& lines) {
    const auto& described = contract::certificateColumns();
    const auto& defs = certificateFields();
    std::string select = "SELECT ";
    std::vector<FieldType> types;
    for (std::size_t i = 0; i < defs.size(); ++i) {
      select += (i ? ", " : "") + defs[i].name;
      types.push_back(defs[i].type);
    }
    const auto rows = db.query(select + " FROM CERTIFICATE WHERE KARVENID = ?", {certificate}, types);
    if (rows.empty()) throw RequestError(Status::NotFound, "No such certificate");
    const auto& row = rows.front();
    const std::string nameColumn = arabic ? "name_ar" : "name_en";
    const auto textOf = [&](std::size_t i) -> std::string {
      const auto& v = row[i];
      if (std::holds_alternative<std::monostate>(v)) return {};
      if (const auto* d = std::get_if<double>(&v)) return shownNumber(amount(*d));
      if (const auto* s = std::get_if<std::string>(&v)) return *s;
      if (const auto* d = std::get_if<Date>(&v)) return d->iso();
      if (const auto* t = std::get_if<DateTime>(&v)) return t->iso();
      const auto id = std::get<std::int32_t>(v);
      const auto family = familyOf(described[i].name, described[i].line);
      for (const auto& source : kNameSources) {
        if (family != source.column) continue;
        // The table and column names come from this file's list, never from the request.
        const std::string sql = std::string("SELECT ") + (source.coded ? "code" : nameColumn.c_str()) +
                                " FROM " + source.table + " WHERE id = ?";
        const auto names = db.query(sql, {id}, {FieldType::Text});
        if (!names.empty())
          if (const auto* s = std::get_if<std::string>(&names.front()[0])) return *s;
      }
      return std::to_string(id);
    };
    const auto cell = [&](std::size_t i) {
      const auto printed = contract::printedName(described[i].name);
      return json{{"name", described[i].name},
                  {"ar", printed ? printed->arabic : std::string()},
                  {"en", printed ? printed->english : std::string()},
                  {"text", textOf(i)}};
    };
    fields = json::array();
    std::map<int, json> byLine;
    for (std::size_t i = 0; i < described.size() && i < row.size(); ++i) {
      if (described[i].line == 0) {
        fields.push_back(cell(i));
        continue;
      }
      auto c = cell(i);
      if (!c["text"].get<std::string>().empty() || byLine.count(described[i].line))
        byLine[described[i].line].push_back(std::move(c));
    }
    lines = json::array();
    for (auto& [line, cells] : byLine) {
      bool any = false;
      for (const auto& c : cells) any = any || !c["text"].get<std::string>().empty();
      if (any) lines.push_back({{"number", line}, {"cells", std::move(cells)}});
    }
  }

  static json allowedActions(const QueueRow& r, const Caller& who) {
    json out = json::array();
    const auto state = certificateState(r.state);
    if (!state) return out;
    const CertificateStanding standing{*state, *state == CertificateState::InReview && r.holderId
                                                   ? std::optional<std::int64_t>(*r.holderId)
                                                   : std::nullopt};
    const Actor actor{who.account.admin ? Role::Admin : Role::Officer, who.account.id};
    for (const auto& action : contract::actions()) {
      if (action.role == contract::ActionRole::Company) continue;
      try {
        decide(standing, action.action, actor, "a reason");
        out.push_back(action.name);
      } catch (const DomainError&) {
        // Not now, or not for this caller.
      }
    }
    return out;
  }

  void certificate(Database& db, const Caller& who, std::int32_t id, Reply& reply) {
    const auto row = Queue(db).one(id);
    if (!row) throw RequestError(Status::NotFound, "No such certificate");
    json out = rowJson(*row);
    out["reason"] = row->reason;
    json fields;
    json lines;
    fieldsJson(db, id, row->language == static_cast<int>(Language::Arabic), fields, lines);
    out["fields"] = std::move(fields);
    out["lines"] = std::move(lines);
    out["history"] = historyJson(db, id);
    out["actions"] = allowedActions(*row, who);
    reply.body = std::move(out);
  }

  void act(const HttpRequest& req, Database& db, const Caller& who, std::int32_t id, std::string_view name,
           const json& body, Reply& reply) {
    const auto action = actionNamed(name);
    if (!action || contract::actionInfo(*action).role == contract::ActionRole::Company)
      throw RequestError(Status::NotFound, "Unknown action");
    std::string reason;
    if (const auto it = body.find("reason"); it != body.end() && !it->is_null())
      reason = textMember(body, "reason", contract::kReasonLength);
    if (!needsReason(*action)) reason.clear();
    if (*action == Action::Issue && !setup.issue.key)
      throw RequestError(Status::Unavailable, "This server has no signing key: it issues no certificate");
    const auto decision = Office(db).act(id, *action, reason, by(who, req), setup.issue);
    reply.body = {
        {"state", static_cast<std::int32_t>(decision.state)},
        {"issuedNumber", decision.issuedNumber.empty() ? json() : json(decision.issuedNumber)},
        {"verificationCode", decision.verificationCode.empty() ? json() : json(decision.verificationCode)}};
  }

  /// The contract's states and actions, and the limits the console keeps to.
  static void meta(Reply& reply) {
    json states = json::array();
    for (const auto& s : contract::states())
      states.push_back({{"id", s.stored()},
                        {"symbol", s.symbol},
                        {"ar", s.arabic},
                        {"en", s.english},
                        {"companyMayChange", s.companyMayChange},
                        {"awaitsChamber", s.awaitsChamber}});
    json actions = json::array();
    for (const auto& a : contract::actions()) {
      json from = json::array();
      for (const auto state : a.from) from.push_back(contract::stored(state));
      actions.push_back({{"name", a.name},
                         {"from", std::move(from)},
                         {"to", a.to ? json(contract::stored(*a.to)) : json()},
                         {"role", contract::roleName(a.role)},
                         {"reason", a.needsReason}});
    }
    reply.body = {{"states", std::move(states)},
                  {"actions", std::move(actions)},
                  {"limits",
                   {{"reason", contract::kReasonLength},
                    {"pageSize", kDefaultPageSize},
                    {"largestPageSize", kLargestPageSize},
                    {"staffPassword", kStaffPasswordMinLength},
                    {"decisionDays", kDecisionWindowDays}}}};
  }

  static void dashboard(Database& db, Reply& reply) {
    const auto d =
        Queue(db).dashboard(utcNow(-std::chrono::duration_cast<std::chrono::seconds>(kDecisionWindow)));
    json counts = json::object();
    for (const auto& state : contract::states()) counts[std::to_string(state.stored())] = 0;
    for (const auto& [state, n] : d.counts)
      if (contract::findState(state)) counts[std::to_string(state)] = n;
    json longest;
    if (d.longestWaiting) {
      const auto now = utcNow();
      const auto seconds = [](const DateTime& t) {
        using namespace std::chrono;
        const sys_days day = year{t.date.year} / month{static_cast<unsigned>(t.date.month)} /
                             std::chrono::day{static_cast<unsigned>(t.date.day)};
        return duration_cast<std::chrono::seconds>(
                   (day + hours{t.hour} + minutes{t.minute} + std::chrono::seconds{t.second})
                       .time_since_epoch())
            .count();
      };
      longest = {{"id", d.longestWaiting->first},
                 {"submittedAt", iso(d.longestWaiting->second)},
                 {"seconds", seconds(now) - seconds(d.longestWaiting->second)}};
    }
    reply.body = {
        {"counts", counts},
        {"longestWaiting", longest},
        {"medianDecisionSeconds", d.medianDecisionSeconds ? json(*d.medianDecisionSeconds) : json()},
        {"decisions", d.decisions}};
  }

  // -- exports -------------------------------------------------------------------------------------------

  /// Appends the rows of one slice to `piece`; answers whether more may follow.
  using Slice = std::function<bool(Database& db, std::string& piece)>;

  /// A CSV export, streamed: its head line and first slice are made now, on the request's own database
  /// connection, so that a failure there is answered as the request's error before any of it is sent;
  /// the later slices as the client takes them.
  void streamCsv(Database& db, const std::vector<std::string>& header, Slice slice, Reply& reply) {
    auto first = std::make_shared<std::string>(std::string(kUtf8Bom) + csvLine(header));
    const bool more = slice(db, *first);
    DatabasePool* pool = setup.pool;
    reply.stream = [pool, first, more, slice = std::move(slice)](std::string& piece) mutable {
      if (first) {
        piece = std::move(*first);
        first.reset();
        return more;
      }
      auto lease = pool->acquire();
      return slice(*lease, piece);
    };
  }

  void exportCertificates(const HttpRequest& req, Database& db, const Caller& who, Reply& reply) {
    auto q = parseQuery(req.query);
    for (const char* paging : {"page", "size"})
      if (q.count(paging)) throw badRequest(std::string("An export takes no '") + paging + "'");
    const QueueFilter filter = filterOf(q, who.account.id);
    reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"certificates.csv\"");
    auto below = std::make_shared<std::optional<std::int32_t>>();
    const Slice slice = [filter, below](Database& db, std::string& piece) {
      const auto rows = Queue(db).slice(filter, *below, kExportSlice);
      for (const auto& r : rows) {
        const auto word = certificateState(r.state);
        piece += csvLine({std::to_string(r.id), word ? std::string(stateWord(*word, Language::English)) : "",
                          r.issuedNumber.value_or(""), std::to_string(r.registration), r.companyEn, r.invoice,
                          r.importer, r.total ? amount(*r.total) : "", r.currency,
                          r.submitted ? iso(*r.submitted) : "", r.decided ? iso(*r.decided) : "",
                          r.holderName, r.reason});
        *below = r.id;
      }
      return rows.size() == static_cast<std::size_t>(kExportSlice);
    };
    streamCsv(db,
              {"id", "state", "issued number", "company registration", "company", "invoice number",
               "importer", "total", "currency", "submitted at", "decided at", "holder", "reason"},
              slice, reply);
  }

  void exportAudit(const HttpRequest& req, Database& db, Reply& reply) {
    const auto q = parseQuery(req.query);
    for (const auto& [name, value] : q)
      if (name != "from" && name != "to") throw badRequest("Unknown query parameter '" + name + "'");
    DateTime from{{1970, 1, 1}, 0, 0, 0};
    DateTime until{{9999, 12, 31}, 23, 59, 59};
    if (const auto it = q.find("from"); it != q.end() && !it->second.empty())
      from = DateTime{dateParam(it->second, "from"), 0, 0, 0};
    if (const auto it = q.find("to"); it != q.end() && !it->second.empty()) {
      using namespace std::chrono;
      const Date to = dateParam(it->second, "to");
      const year_month_day next{sys_days{year{to.year} / month{static_cast<unsigned>(to.month)} /
                                         day{static_cast<unsigned>(to.day)}} +
                                days{1}};
      until = DateTime{{static_cast<int>(next.year()), static_cast<int>(static_cast<unsigned>(next.month())),
                        static_cast<int>(static_cast<unsigned>(next.day()))},
                       0,
                       0,
                       0};
    }
    reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"audit.csv\"");
    auto after = std::make_shared<std::int32_t>(0);
    const Slice slice = [from, until, after](Database& db, std::string& piece) {
      const auto entries = Office(db).auditSlice(from, until, *after, kExportSlice);
      const auto number = [](const std::optional<std::int32_t>& n) { return n ? std::to_string(*n) : ""; };
      for (const auto& e : entries) {
        piece += csvLine({std::to_string(e.id), iso(e.atUtc), std::string(roleName(e.role)), e.actorName,
                          e.clientAddress, e.action, number(e.certificate), number(e.company),
                          number(e.fromState), number(e.toState), e.reason});
        *after = e.id;
      }
      return entries.size() == static_cast<std::size_t>(kExportSlice);
    };
    streamCsv(
        db,
        {"id", "at", "role", "actor", "address", "action", "certificate", "company", "from", "to", "reason"},
        slice, reply);
  }

  // -- accounts ------------------------------------------------------------------------------------------

  static void companies(Database& db, Reply& reply) {
    json rows = json::array();
    for (const auto& c : Store(db).companies())
      rows.push_back({{"id", c.id},
                      {"registration", std::to_string(c.registration)},
                      {"nameAr", c.nameAr},
                      {"nameEn", c.nameEn},
                      {"active", c.active}});
    reply.body = {{"rows", std::move(rows)}};
  }

  static void addCompany(const HttpRequest& req, Database& db, const Caller& who, const json& body,
                         Reply& reply) {
    const auto registration = wholeNumber(textMember(body, "registration", 9));
    if (!registration || *registration < 1) throw badRequest("'registration' must be a number from 1");
    const std::string nameAr = textMember(body, "nameAr", kLongestName);
    const std::string nameEn = textMember(body, "nameEn", kLongestName);
    if (blank(nameAr) || blank(nameEn)) throw badRequest("A company needs its Arabic and English names");
    const std::string hash = hashPassword(passwordMember(body, 1));
    WriteTransaction tx(db);
    Store store(db);
    const auto reg = static_cast<std::int32_t>(*registration);
    if (store.companyByRegistration(reg))
      throw RequestError(Status::Conflict, "Registration number " + std::to_string(reg) + " is in use");
    const auto id = store.addCompany({0, reg, hash, nameAr, nameEn, std::nullopt});
    Office(db).audit(by(who, req), "add-company", std::nullopt, id, std::nullopt, std::nullopt, nameEn);
    tx.commit();
    reply.body = {{"id", id}};
  }

  static void changeCompany(const HttpRequest& req, Database& db, const Caller& who, std::int32_t id,
                            std::string_view what, const json& body, Reply& reply) {
    if (what != "password" && what != "deactivate") throw RequestError(Status::NotFound, "Unknown address");
    std::string hash;
    if (what == "password") hash = hashPassword(passwordMember(body, 1));
    WriteTransaction tx(db);
    Store store(db);
    const auto company = store.companyById(id);
    if (!company) throw RequestError(Status::NotFound, "No such company");
    if (what == "password") {
      store.setPasswordHash(company->registration, hash);
      Office(db).audit(by(who, req), "set-company-password", std::nullopt, id, std::nullopt, std::nullopt);
    } else {
      store.deactivateCompany(id);
      Office(db).audit(by(who, req), "deactivate-company", std::nullopt, id, std::nullopt, std::nullopt);
    }
    tx.commit();
    reply.body = json::object();
  }

  static void staff(Database& db, Reply& reply) {
    json rows = json::array();
    for (const auto& a : Office(db).staff()) {
      auto row = accountJson(a);
      row["active"] = a.active;
      rows.push_back(std::move(row));
    }
    reply.body = {{"rows", std::move(rows)}};
  }

  static void addStaff(const HttpRequest& req, Database& db, const Caller& who, const json& body,
                       Reply& reply) {
    const std::string login = textMember(body, "login", kLongestLogin);
    if (login.empty() ||
        std::any_of(login.begin(), login.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
      throw badRequest("A login is a word without blanks");
    const std::string name = textMember(body, "name", kLongestName);
    if (blank(name)) throw badRequest("A staff account needs a name");
    bool admin = false;
    if (const auto it = body.find("admin"); it != body.end()) {
      if (!it->is_boolean()) throw badRequest("'admin' must be true or false");
      admin = it->get<bool>();
    }
    const std::string hash = hashPassword(passwordMember(body, kStaffPasswordMinLength));
    reply.body = {{"id", Office(db).addStaff({0, login, name, hash, admin, true}, by(who, req))}};
  }

  static void changeStaff(const HttpRequest& req, Database& db, const Caller& who, std::int32_t id,
                          std::string_view what, const json& body, Reply& reply) {
    Office office(db);
    if (what == "password") {
      const std::string hash = hashPassword(passwordMember(body, kStaffPasswordMinLength));
      const auto account = office.staffById(id);
      if (!account || !office.setStaffPassword(account->login, hash, by(who, req)))
        throw RequestError(Status::NotFound, "No such staff account");
    } else if (what == "deactivate") {
      if (!office.deactivateStaff(id, by(who, req)))
        throw RequestError(Status::NotFound, "No such staff account");
    } else {
      throw RequestError(Status::NotFound, "Unknown address");
    }
    reply.body = json::object();
  }
};

const std::vector<StaffApi::Impl::Route>& StaffApi::Impl::table() {
  using A = StaffAccess;
  const auto act = [](Impl& api, Call& c) {
    api.act(c.req, c.database(), c.caller(), idIn(c.ids.at(0), "certificate"), c.last(), c.body, c.reply);
  };
  const auto changeCompany = [](Impl&, Call& c) {
    Impl::changeCompany(c.req, c.database(), c.caller(), idIn(c.ids.at(0), "company"), c.last(), c.body,
                        c.reply);
  };
  const auto changeStaff = [](Impl&, Call& c) {
    Impl::changeStaff(c.req, c.database(), c.caller(), idIn(c.ids.at(0), "staff account"), c.last(), c.body,
                      c.reply);
  };
  static const std::vector<Route> routes = [&] {
    std::vector<Route> out{
        {{"POST", "login", A::Anyone}, [](Impl& api, Call& c) { api.logIn(c); }},
        {{"POST", "logout", A::Staff}, [](Impl& api, Call& c) { api.logOut(c); }},
        {{"GET", "me", A::Staff}, [](Impl& api, Call& c) { api.me(c); }},
        {{"GET", "certificates", A::Staff},
         [](Impl& api, Call& c) { api.queue(c.req, c.database(), c.caller(), c.reply); }},
        {{"GET", "certificates/{id}", A::Staff},
         [](Impl& api, Call& c) {
           api.certificate(c.database(), c.caller(), idIn(c.ids.at(0), "certificate"), c.reply);
         }},
        {{"GET", "meta", A::Staff}, [](Impl&, Call& c) { Impl::meta(c.reply); }},
        {{"GET", "dashboard", A::Staff}, [](Impl&, Call& c) { Impl::dashboard(c.database(), c.reply); }},
        {{"GET", "export/certificates.csv", A::Staff},
         [](Impl& api, Call& c) { api.exportCertificates(c.req, c.database(), c.caller(), c.reply); }},
        {{"GET", "export/audit.csv", A::Staff},
         [](Impl& api, Call& c) { api.exportAudit(c.req, c.database(), c.reply); }},
        {{"GET", "companies", A::Staff}, [](Impl&, Call& c) { Impl::companies(c.database(), c.reply); }},
        {{"POST", "companies", A::Admin},
         [](Impl&, Call& c) { Impl::addCompany(c.req, c.database(), c.caller(), c.body, c.reply); }},
        {{"POST", "companies/{id}/password", A::Admin}, changeCompany},
        {{"POST", "companies/{id}/deactivate", A::Admin}, changeCompany},
        {{"GET", "staff", A::Staff}, [](Impl&, Call& c) { Impl::staff(c.database(), c.reply); }},
        {{"POST", "staff", A::Admin},
         [](Impl&, Call& c) { Impl::addStaff(c.req, c.database(), c.caller(), c.body, c.reply); }},
        {{"POST", "staff/{id}/password", A::Admin}, changeStaff},
        {{"POST", "staff/{id}/deactivate", A::Admin}, changeStaff},
    };
    // The chamber's actions, each at an address of its own.
    for (const auto& action : contract::actions())
      if (action.role != contract::ActionRole::Company)
        out.push_back(
            {{"POST", actionPatterns().emplace_back("certificates/{id}/" + std::string(action.name)),
              A::Staff},
             act});
    return out;
  }();
  return routes;
}

StaffApi::StaffApi(Setup setup) : impl_(std::make_unique<Impl>(std::move(setup))) {}

StaffApi::~StaffApi() = default;

bool StaffApi::owns(std::string_view path) {
  return path.starts_with(kPrefix);
}

std::vector<StaffRoute> StaffApi::routes() {
  std::vector<StaffRoute> out;
  for (const auto& route : Impl::table()) out.push_back(route.row);
  return out;
}

void StaffApi::handle(const HttpRequest& req, const Respond& respond) {
  const auto started = std::chrono::steady_clock::now();
  const std::string what = "staff " + req.method + " " + req.path.substr(0, kLoggedPathLength);
  impl_->dispatch(req, respond, what, started);
}

}  // namespace chamber
