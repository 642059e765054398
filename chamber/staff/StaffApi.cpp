// SPDX-License-Identifier: MIT
#include "chamber/staff/StaffApi.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <vector>

#include "chamber/http/HttpFields.h"
#include "chamber/office/Office.h"
#include "chamber/http/Reply.h"
#include "chamber/office/Secrets.h"
#include "chamber/office/Sessions.h"
#include "chamber/staff/StaffAccounts.h"
#include "chamber/staff/StaffCall.h"
#include "chamber/staff/StaffCertificates.h"
#include "chamber/staff/StaffExports.h"
#include "chamber/staff/StaffEvents.h"
#include "server/Contract.h"

namespace chamber {

namespace {

using nlohmann::json;
using staffapi::accountJson;
using staffapi::textMember;

constexpr std::string_view kPrefix = "/chamber/api/";
constexpr std::string_view kCookie = "origin_staff";
constexpr std::size_t kLongestLogin = 64;
constexpr double kMillisPerSecond = 1000;
// Bounds the path's share of a log line, so that a client sending a very long address cannot fill
// the log with it.
constexpr std::size_t kLoggedPathLength = 120;

RequestError unauthorized() {
  return {Status::Unauthorized, "No valid staff session: log in first"};
}

/// Compares two secrets in a time that does not depend on where they differ.
bool sameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered in `diff` over the whole length with no early exit; it stays 0 only
  // when every byte pair is equal. Leaving the loop at the first mismatch would make the time tell
  // how much of a guess was right.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

/// The CSRF token of a session: derived from its token, so that nothing more is stored, and useless
/// without the cookie it belongs to.
std::string csrfOf(const std::string& sessionToken) {
  // The prefix makes the value differ from a plain hash of the token. Nothing random goes in, so
  // login, /me and the check in requireCsrfAndJson() all arrive at the same value for one session.
  return contentHash("csrf " + sessionToken);
}

/// The addresses of the chamber's actions: the route table holds views of them.
std::deque<std::string>& actionPatterns() {
  // A deque, because emplace_back leaves its existing strings where they are. In a vector, growth
  // would move them and leave the views in earlier routes dangling. Static, so that the strings
  // last as long as the table and the rows copied out by routes().
  static std::deque<std::string> patterns;
  return patterns;
}

}  // namespace

// Carries each request from the route table to its answer. dispatch() picks the route, checks the
// caller and runs the handler inside attempt(), which turns exceptions into error replies;
// finish() then makes the response and logs it. Login leaves this path: its answer comes from a
// callback, which goes through attempt() and finish() by itself. The pointers in `setup` are not
// owned and must outlive this object.
struct StaffApi::Impl {
  Setup setup;

  using Reply = staffapi::Reply;
  using Caller = staffapi::Caller;
  using Call = staffapi::Call;

  using Handler = void (*)(Impl&, Call&);
  // `row` is the part that StaffApi::routes() shows outside. `handler` is a plain function
  // pointer, so the lambdas in the table cannot capture anything and reach the setup through the
  // Impl passed to them.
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

  // Finds the session by the request's cookie; none when the store knows no such session. The
  // token is kept beside the account because the CSRF value is derived from it and logout ends the
  // session by it.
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
    // Requests without an Origin pass here, since browsers leave it out of ordinary same-origin
    // GETs. Changes made within a session still need the CSRF token.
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
    // Parameters after the first ';' are ignored, so "application/json; charset=utf-8" passes.
    // Without a ';', find gives npos and substr keeps the whole value.
    if (type.substr(0, type.find(';')) != "application/json")
      throw RequestError(Status::UnsupportedMediaType, "The request body must be application/json");
  }

  static json parseBody(const HttpRequest& req) {
    // An empty body counts as {}, so actions without members need not send one. The last argument
    // turns parse exceptions off: malformed text comes back as a discarded value and gets the same
    // 400 as an array or a bare number.
    json body = json::parse(req.body.empty() ? std::string("{}") : req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) throw badRequest("The request body must be a JSON object");
    return body;
  }

  // Clearing must use the same name and Path as setting, or the browser would keep the old cookie;
  // hence one function for both. Secure is left out over plain http, where browsers would not keep
  // such a cookie.
  std::string cookie(const HttpRequest& req, const std::string& value, bool clear) const {
    std::string c = std::string(kCookie) + "=" + value + "; Path=/chamber/; HttpOnly; SameSite=Strict";
    if (clear) c += "; Max-Age=0";
    if (req.scheme == "https") c += "; Secure";
    return c;
  }

  static void requireAdmin(const Caller& c) {
    if (!c.account.admin) throw forbidden("Only an admin may do that");
  }

  // Called once for each answer, outside attempt(), so nothing here turns an exception into an
  // error reply. A push or a stream is used only with status 200; any other status sends the JSON
  // body.
  HttpResponse finish(const std::string& what, const HttpRequest& req, Reply reply,
                      const std::string& failure, std::chrono::steady_clock::time_point started) {
    HttpResponse res;
    res.status = reply.status;
    res.headers = std::move(reply.headers);
    res.headers.emplace_back("Cache-Control", "no-store");
    if (reply.push && reply.status == code(Status::Ok)) {
      res.contentType = "text/event-stream";
      // nginx would otherwise hold the events back until its buffer fills.
      res.headers.emplace_back("X-Accel-Buffering", "no");
      res.push = std::move(reply.push);
    } else if (reply.stream && reply.status == code(Status::Ok)) {
      res.contentType = "text/csv; charset=utf-8";
      res.stream = loggingFailures(what, req, started, std::move(reply.stream));
    } else {
      // The replace handler puts U+FFFD in place of invalid UTF-8. The default handler would
      // throw, and one badly encoded stored name would then cost the whole answer.
      res.body = reply.body.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    // For a push or a stream this measures the time until the answer is ready to start, not until
    // its last piece is sent.
    if (setup.log) setup.log(what, req, reply.status, took.count(), failure);
    return res;
  }

  /// A stream that logs a failure after its head has gone out (the client sees the answer cut short) as a
  /// line of its own, then breaks the answer off.
  std::function<bool(std::string&)> loggingFailures(const std::string& what, const HttpRequest& req,
                                                    std::chrono::steady_clock::time_point started,
                                                    std::function<bool(std::string&)> stream) const {
    // The stream is read after this call has returned, when `req` may be gone, so the lambda owns
    // copies of the few members the log line needs. Query, headers and body are left out.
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
      // Status 200 has been sent by now, so no error body can follow. Throwing again keeps a
      // shortened export from looking like a complete one.
      throw std::runtime_error(failure);
    };
  }

  /// Runs `work`; what it throws replaces the reply with its status and error body.
  template <typename Work>
  static void attempt(Reply& reply, std::string& failure, Work work) {
    Outcome outcome = chamber::attempt(work);
    if (outcome.ok()) return;
    // The reply is emptied first, so headers, a push or a stream set before the failure do not go
    // out with the error.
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
    // The route is open to anyone, so dispatch() has neither checked the content type nor parsed
    // the body, and `call` has no database or caller. Both checks on the body are therefore made
    // here.
    requireJson(req);
    const json body = parseBody(req);
    std::string login = textMember(body, "login", kLongestLogin * 2);
    std::string password = textMember(body, "password", contract::kPasswordMaxLength * 2);
    HttpRequest logged;  // what the log line and the cookie need, without the password
    logged.method = req.method;
    logged.path = req.path;
    logged.clientAddress = req.clientAddress;
    logged.scheme = req.scheme;
    // dispatch() reads this only after the handler has returned. An exception from this method,
    // such as a missing member, skips that read and is answered by dispatch() at once.
    call.answersLater = true;
    // `respond` is copied because the call and its pointer are gone when the check ends. `this` is
    // captured bare, so the Impl must live until every pending login has been answered.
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
        // Rethrown on purpose: the attempt() around this method sorts the check's own error into a
        // status and a log text, as it does for any handler.
        std::rethrow_exception(outcome.error);
      case Kind::Throttled:
      case Kind::Busy: {
        // Rounded up to whole seconds and never below 1, so that a client does not come back too
        // early: 1500 ms gives 2, 200 ms gives 1, and 0 also gives 1.
        const double seconds = std::ceil(static_cast<double>(outcome.retryAfter.count()) / kMillisPerSecond);
        const RequestError held(Status::TooManyRequests, outcome.kind == Kind::Busy
                                                             ? "Too many logins at once: try again shortly"
                                                             : "Too many failed logins: try again later");
        // The reply is filled in here rather than by throwing `held`, because attempt() would
        // empty the reply and Retry-After would be lost.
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
    // An accepted check without a staff account gets the same words as a wrong password, so the
    // answer does not tell which it was.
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
    // The parts are views into `path` and last only as long as its text. "staff/3/" gives "staff"
    // and "3"; "staff//password" keeps an empty part in the middle, which fits() does not take for
    // an id.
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
    // Handed over only on a full match, so a pattern that fails halfway leaves `ids` as it was.
    ids = std::move(found);
    return true;
  }

  /// The route for the request, from the table; 404 for an address it does not have. For a method the
  /// address does not answer, none: `reply` is then the 405 with Allow.
  static const Route* routeFor(const HttpRequest& req, std::vector<std::string_view>& ids, Reply& reply) {
    // The path must begin with kPrefix, which owns() tells. The ids found are views into req.path,
    // so they are valid only while the request is.
    const auto path = segments(std::string_view(req.path).substr(kPrefix.size()));
    const std::string_view method =
        req.method == "HEAD" ? std::string_view("GET") : std::string_view(req.method);
    std::vector<std::string_view> methods;
    const Route* chosen = nullptr;
    for (const auto& route : table()) {
      std::vector<std::string_view> found;
      if (!fits(route.pattern(), path, found)) continue;
      // The loop goes on after a match on the path, since one address can have several rows. Their
      // methods make up Allow: DELETE on "companies", which has GET and POST rows, gets "GET,
      // HEAD, POST".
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
      // Comes before the route lookup and the session, so a cross-site request is refused whatever
      // address it names and costs no database connection.
      refuseCrossSite(req);
      std::vector<std::string_view> ids;
      const Route* found = routeFor(req, ids, reply);
      // Not a failure: routeFor() has already put the 405 into `reply`, and returning normally
      // makes attempt() leave it alone.
      if (!found) return;
      const Route& route = *found;
      // The pattern goes along because several rows share a handler: "companies/{id}/password" and
      // "companies/{id}/deactivate" both run changeCompany().
      Call call(req, route.pattern(), std::move(ids));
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
        // Both pointers lead to locals of this lambda. The connection returns to the pool when it
        // ends, before the answer is sent, so a push or stream must not hold on to them; the
        // exports are given the pool instead.
        call.db = &**db;
        call.who = &*who;
        if (!req.getOrHead()) call.body = parseBody(req);
      }
      route.handler(*this, call);
      later = call.answersLater;
      reply = std::move(call.reply);
    });
    // When a login answers later, its callback is the one to respond; answering here as well would
    // send two replies to one request.
    if (!later) respond(finish(what, req, std::move(reply), failure, started));
  }

  void logOut(Call& call) {
    sessions(call.database()).endStaff(call.caller().token);
    // Streams opened under this session are closed too, after the stored session has ended, so a
    // page that reconnects at once no longer has a session to use.
    if (setup.events) setup.events->endSession(call.caller().token);
    call.reply.headers.emplace_back("Set-Cookie", cookie(call.req, "", true));
  }

  // Lets a reloaded page get its CSRF token back without a new login, since script cannot read the
  // HttpOnly cookie.
  void me(Call& call) {
    call.reply.body = {{"account", accountJson(call.caller().account)},
                       {"csrf", csrfOf(call.caller().token)}};
  }

  // -- exports -------------------------------------------------------------------------------------------

  // -- accounts ------------------------------------------------------------------------------------------
};

const std::vector<StaffApi::Impl::Route>& StaffApi::Impl::table() {
  using A = StaffAccess;
  namespace s = staffapi;
  const auto act = [](Impl& api, Call& c) { s::act(c, api.setup.issue); };
  // Built once, on the first call, and safely even when worker threads arrive together. An action
  // with the Company role gets no row, so its address is answered as unknown.
  static const std::vector<Route> routes = [&] {
    std::vector<Route> out{
        {{"POST", "login", A::Anyone}, [](Impl& api, Call& c) { api.logIn(c); }},
        {{"POST", "logout", A::Staff}, [](Impl& api, Call& c) { api.logOut(c); }},
        {{"GET", "me", A::Staff}, [](Impl& api, Call& c) { api.me(c); }},
        {{"GET", "certificates", A::Staff}, [](Impl&, Call& c) { s::queue(c); }},
        {{"GET", "certificates/{id}", A::Staff}, [](Impl&, Call& c) { s::certificate(c); }},
        {{"GET", "meta", A::Staff}, [](Impl&, Call& c) { s::meta(c); }},
        {{"GET", "dashboard", A::Staff}, [](Impl&, Call& c) { s::dashboard(c); }},
        {{"GET", "changes", A::Staff}, [](Impl& api, Call& c) { s::changes(c, api.setup.events); }},
        {{"GET", "export/certificates.csv", A::Staff},
         [](Impl& api, Call& c) { s::exportCertificates(c, *api.setup.pool); }},
        {{"GET", "export/audit.csv", A::Staff},
         [](Impl& api, Call& c) { s::exportAudit(c, *api.setup.pool); }},
        {{"GET", "companies", A::Admin}, [](Impl&, Call& c) { s::companies(c); }},
        {{"GET", "companies/names", A::Staff}, [](Impl&, Call& c) { s::companyNames(c); }},
        {{"POST", "companies", A::Admin}, [](Impl&, Call& c) { s::addCompany(c); }},
        {{"POST", "companies/{id}/password", A::Admin}, [](Impl&, Call& c) { s::changeCompany(c); }},
        {{"POST", "companies/{id}/deactivate", A::Admin}, [](Impl&, Call& c) { s::changeCompany(c); }},
        {{"GET", "staff", A::Admin}, [](Impl&, Call& c) { s::staff(c); }},
        {{"POST", "staff", A::Admin}, [](Impl&, Call& c) { s::addStaff(c); }},
        {{"POST", "staff/{id}/password", A::Admin}, [](Impl&, Call& c) { s::changeStaff(c); }},
        {{"POST", "staff/{id}/deactivate", A::Admin}, [](Impl&, Call& c) { s::changeStaff(c); }},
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

// Defined here, where Impl is complete; unique_ptr could not delete it from the header, which only
// declares it.
StaffApi::~StaffApi() = default;

bool StaffApi::owns(std::string_view path) {
  // The closing '/' is part of the prefix: "/chamber/api/me" is owned, "/chamber/api" is not.
  return path.starts_with(kPrefix);
}

std::vector<StaffRoute> StaffApi::routes() {
  std::vector<StaffRoute> out;
  for (const auto& route : Impl::table()) out.push_back(route.row);
  return out;
}

void StaffApi::handle(const HttpRequest& req, const Respond& respond) {
  // Taken before anything else, so the logged time covers the route checks and, for a login, the
  // wait for the password check.
  const auto started = std::chrono::steady_clock::now();
  const std::string what = "staff " + req.method + " " + req.path.substr(0, kLoggedPathLength);
  impl_->dispatch(req, respond, what, started);
}

}  // namespace chamber
