// SPDX-License-Identifier: MIT
#pragma once
/*
 * The staff API: what the chamber's certification office works with (HTTP/1.1, JSON bodies, UTF-8), on
 * the same address as the companies' /datasnap/ routes. The console under /chamber/ is its one client.
 *
 * Session:
 *   POST /chamber/api/login    {"login":"...","password":"..."}
 *        200 {"account":{"id":3,"login":"...","name":"...","admin":false},"csrf":"<token>"}
 *        and "Set-Cookie: origin_staff=<token>; Path=/chamber/; HttpOnly; SameSite=Strict" (with
 *        "; Secure" when the request came over TLS, or through a trusted proxy that says https).
 *        401 for a wrong login or password, a deactivated account or a company's registration: the same
 *        answer and the same time in each case; 429 with Retry-After while throttled, as for companies.
 *   POST /chamber/api/logout   {} ends the session; 200 {}
 *   GET  /chamber/api/me       200 {"account":{...},"csrf":"<token>"}; 401 without a session
 *   GET  /chamber/api/meta     200 {"states":[{"id":..,"symbol":"submitted","ar":"..","en":"..",
 *                                          "companyMayChange":true,"awaitsChamber":true}, ...],
 *                                "actions":[{"name":"take","from":[..],"to":..|null,
 *                                            "role":"company|staff|holder","reason":false}, ...],
 *                                "limits":{"reason":n,"pageSize":n,"largestPageSize":n,"staffPassword":n,
 *                                          "decisionDays":n},
 *                                "forms":[{"language":0|1,
 *                                          "boxes":[{"ar":"..","en":"..","kind":"text|code|date|amount|yesNo|printed",
 *                                                    "column":"<column>"|null,"unit":"<column>"|null,
 *                                                    "printed":null|{"ar":"..","en":".."}}, ...],
 *                                          "goods":[{"ar":"..","en":"..","families":["QUANTITY"],
 *                                                    "unit":"QUANTITYUNITID"|null,
 *                                                    "unitOfCertificate":false}, ...]}, ...]}
 *        the contract's states and actions, the limits the API keeps to, and each printed form's boxes in
 *        the form's order with the columns of its goods table (a family names the goods line's column
 *        FAMILY_n; a unit of the certificate is the column itself); the console draws from it.
 *   The session ends on logout, on a change of the account's password, on its deactivation, after the
 *   server's idle time and at its lifetime's end. A company's bearer token is no staff session, and the
 *   staff cookie opens no company call.
 *
 * Every request except login and GETs must carry "X-CSRF-Token: <token>" as given by login or /me, and
 * "Content-Type: application/json". A request whose Origin is not this server's own, or whose
 * Sec-Fetch-Site is "cross-site", is refused (403) whatever it carries.
 *
 * Certificates (officers and admins):
 *   GET  /chamber/api/certificates?<filters>&page=1&size=50
 *        filters, each optional, combined with AND:
 *          state=<id>,<id>    states, by the ids /meta gives
 *          company=<id>       the company's id
 *          from=YYYY-MM-DD, to=YYYY-MM-DD   day of submission by the server's clock, both inclusive
 *          invoice=<text>     invoice number, exact; with match=prefix, by prefix
 *          number=<text>      issued number, exact; with match=prefix, by prefix
 *          importer=<text>    importer's name by substring; Arabic letter variants match each other
 *                             (أ إ آ as ا, ة as ه, ى as ي), Latin letters without regard to case
 *          mine=1             only those the caller has taken
 *        page from 1, size 1 to limits.largestPageSize (limits.pageSize when not given); newest first.
 *        200 {"total":n,"page":1,"size":50,"rows":[{
 *              "id":<KARVENID>,"state":1,"stateWord":{"ar":"مرسلة","en":"Submitted"},
 *              "issuedNumber":null|"DCCI-2026-000001","language":0|1,
 *              "company":{"id":5,"registration":"...","nameAr":"...","nameEn":"..."},
 *              "invoiceNumber":"...","importer":"...","total":"1234.50","currency":"...",
 *              "submittedAt":"YYYY-MM-DDTHH:MM:SSZ","decidedAt":null|"...",
 *              "holder":null|{"id":3,"name":"..."},
 *              "changedSinceSeen":true|false  (its company changed it since the caller last opened it)}, ...]}
 *   GET  /chamber/api/certificates/<id>
 *        200 the row above, and
 *            "reason":"..." (the last decision's, "" when none),
 *            "fields":[{"name":"<column>","ar":"<printed name>","en":"<printed name>","text":"<as printed>",
 *                       "names":{"ar":..,"en":..} (a list's row: its name in each language)}]
 *                      every column outside the goods lines, in the record's order, lists' ids
 *                      resolved to their names ("text" in the certificate's language), amounts with two
 *                      decimals, dates as YYYY-MM-DD,
 *            "lines":[{"number":1,"cells":[{"name":..,"ar":..,"en":..,"text":..,"names":..}, ...]}, ...]
 *                      the goods lines that hold anything, each with all its columns,
 *            "history":[{"at":"...Z","role":"company|officer|admin","actor":"<name kept in the line>",
 *                        "actorNames":{"ar":..,"en":..} (an officer's name, a company's in each language),
 *                        "address":"...",
 *                        "action":"insert|modify|delete|take|issue|return|reject|release|revoke",
 *                        "from":null|1,"to":null|2,"reason":"...",
 *                        "changes":[{"name":"<column>","ar":"<printed name>","en":"<printed name>",
 *                                    "before":"<as printed>","after":"<as printed>"}, ...]  (the boxes a
 *                                    company's accepted change altered; [] for other lines)}, ...] oldest first,
 *            "actions":["take", ...] what the caller may do now,
 *            "firstSubmittedAt":"...Z" when its company first sent it (submittedAt: the last time);
 *        opening it this way marks it seen by the caller (see changedSinceSeen), but with follow=1 (a page
 *        drawn again after a change, not opened by the officer)
 *   POST /chamber/api/certificates/<id>/<action>   action: each of the chamber's in /meta (take, issue, ...)
 *        {"reason":"..."} (required, not blank, where /meta says so; at most limits.reason characters)
 *        200 {"state":5,"issuedNumber":"..."|null,"verificationCode":"..."|null}
 *        404 no such certificate; 409 its state does not allow that now (e.g. another officer took it
 *        first); 403 the caller may not (another officer holds it); 400 a missing reason; 503 for an issue
 *        when the server runs without a signing key.
 *   GET  /chamber/api/changes[?after=<n>]
 *        200 text/event-stream: the changes of certificates as they happen, for the console to redraw what
 *        they touch. "retry: <ms>" first; with "Last-Event-ID: <n>" (a browser's reconnection) or after=<n>
 *        (a page that opens a stream again), the changes after n that it missed, or "event: reset" when
 *        they are no longer known (redraw everything); then "event: ready" (id and data {"sequence":n}, the
 *        feed's number); then one event per change:
 *          id: <sequence>
 *          event: change
 *          data: {"sequence":n,"certificate":<id>,"company":<id>,"action":"insert|modify|delete|take|...",
 *                 "state":2|null,"at":"...Z","invoiceNumber":"...","issuedNumber":null|"...","reason":"..."}
 *        and a comment line (":") after 15 s of silence. When the session ends (logout, password change,
 *        deactivation, expiry) "event: end" and the stream closes; a stopping server closes it without,
 *        and the browser reconnects. 400 for a number that is not one; 429 beyond 16 open streams of a
 *        session; 503 while the server stops.
 *   GET  /chamber/api/dashboard
 *        200 {"counts":{"<state id>":n, ...} (every state),
 *             "longestWaiting":null|{"id":..,"submittedAt":"...Z","seconds":n}  (oldest submitted),
 *             "medianDecisionSeconds":null|n, "decisions":n}   (submission to issue/return/reject, decided
 *                                                               in the last limits.decisionDays)
 *   GET  /chamber/api/export/certificates.csv?<the queue's filters>   every matching row, no paging
 *   GET  /chamber/api/export/audit.csv?from=YYYY-MM-DD&to=YYYY-MM-DD   the audit trail
 *        either with lang=ar: the head line, the state words and the company's name in Arabic (English
 *        otherwise, or with lang=en);
 *        text/csv; RFC 4180, UTF-8 with a byte-order mark, streamed; a cell that starts with = + - @, a tab
 *        or a carriage return is written with a leading '.
 *
 * Accounts (admins only, 403 otherwise; every officer gets the companies' names):
 *   GET  /chamber/api/companies/names  200 {"rows":[{"id":5,"registration":"...","nameAr":"...",
 *                                                    "nameEn":"..."}, ...]}
 *   GET  /chamber/api/companies  200 {"rows":[{"id":5,"registration":"...","nameAr":"...","nameEn":"...",
 *                                              "active":true,"emails":["..."]}, ...]}
 *   POST /chamber/api/companies  {"registration":"...","nameAr":"...","nameEn":"...","password":"..."}
 *                                200 {"id":n}; 409 registration in use
 *   POST /chamber/api/companies/<id>/password    {"password":"..."}  ends the company's sessions
 *   POST /chamber/api/companies/<id>/deactivate  {}  ends its sessions; it can no longer log in
 *   POST /chamber/api/companies/<id>/emails      {"emails":["clerk@example.com", ...]} (at most 10; [] for
 *                                                none) replaces the addresses that the chamber's decisions
 *                                                are sent to; 200 {"emails":[...]}; 400 names the first
 *                                                address refused (a list, blanks, quotes, angle brackets,
 *                                                line breaks) and changes nothing
 *   GET  /chamber/api/staff      200 {"rows":[{"id":3,"login":"...","name":"...","admin":false,
 *                                              "active":true}, ...]}
 *   POST /chamber/api/staff      {"login":"...","name":"...","admin":false,"password":"..."}
 *                                200 {"id":n}; 409 login in use
 *   POST /chamber/api/staff/<id>/password        {"password":"..."} (at least limits.staffPassword characters)
 *   POST /chamber/api/staff/<id>/deactivate      {}  ends its sessions; what it holds goes back to submitted
 *
 * Each address answers only the method given above; a GET address answers HEAD as well, with the GET's
 * headers and no body. Any other method gets 405 with "Allow: <its methods>" and changes nothing
 * (StaffApi::routes() lists them all).
 *
 * A query parameter the route does not know, or one given twice, is refused (400). Answers are sent with
 * "Cache-Control: no-store"; logout's answer also clears the cookie (Max-Age=0).
 *
 * Errors: any non-2xx answer carries {"error":"<text>"} (English); 400 bad input, 401 no session,
 * 403 not allowed (role, CSRF token, cross-site), 404 unknown, 405 another method, 409 state or
 * concurrent change, 415 not JSON, 429 throttled (with Retry-After). Every change is in the audit trail.
 */

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chamber/store/Database.h"
#include "chamber/http/HttpServer.h"
#include "chamber/office/Logins.h"
#include "chamber/office/Office.h"

namespace chamber {

class StaffEvents;

/// Who may call an address of the staff API.
enum class StaffAccess {
  Anyone,  ///< no session needed (login)
  Staff,   ///< every officer and admin
  Admin,   ///< admins only
};

/// One row of the staff API's route table: the method it answers (a GET answers HEAD as well), its path
/// under /chamber/api/ with "{id}" where a number goes, and who may call it.
struct StaffRoute {
  std::string_view method;
  std::string_view pattern;
  StaffAccess access;
};

/// The staff API's routes, sessions and access rules, on the server's database pool and login checks.
class StaffApi {
 public:
  /// One line per request: what (method and path, never the query or body), the request, the status, the
  /// time taken and the server's own fault (empty for none).
  using Log = std::function<void(const std::string& what, const HttpRequest& req, int status, double millis,
                                 const std::string& failure)>;
  struct Setup {
    DatabasePool* pool = nullptr;
    Logins* logins = nullptr;
    std::chrono::seconds sessionLifetime{12 * 60 * 60};
    std::chrono::seconds sessionIdle{8 * 60 * 60};
    IssueSetup issue;  ///< no key: issues are refused (503)
    Log log;
    StaffEvents* events = nullptr;  ///< none: GET changes answers 503
  };

  explicit StaffApi(Setup setup);
  ~StaffApi();
  StaffApi(const StaffApi&) = delete;
  StaffApi& operator=(const StaffApi&) = delete;

  /// True for the paths this API answers (under /chamber/api/).
  static bool owns(std::string_view path);
  /// Every route, in the table's order: requests are dispatched by it, and a method it does not name for
  /// an address is refused.
  static std::vector<StaffRoute> routes();
  /// Answers a request on a worker thread; a login answers once its password has been checked.
  void handle(const HttpRequest& req, const Respond& respond);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace chamber
