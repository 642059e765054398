// SPDX-License-Identifier: MIT
#pragma once
/*
 * Wire format between origin-client and origin-server (HTTP/1.1, JSON bodies, UTF-8).
 *
 * Paths (context "/datasnap/", port 211 unless given):
 *   POST /datasnap/rest/TServerMethods1/<Method>   server method call
 *   POST /datasnap/provider/<Provider>/open         open a provider
 *   POST /datasnap/provider/<Provider>/apply        apply changes to a provider
 *   GET  /datasnap/health                           200 {"status":"ok"} when server and database are ready
 *                                                   (HEAD: the same head, no body)
 *   POST /datasnap/documents/<KARVENID>?kind=K&name=N   attach a supporting document to a certificate
 *   GET  /datasnap/documents/<KARVENID>             the certificate's documents
 *   GET  /datasnap/documents/<KARVENID>/<id>        a document's bytes (application/pdf)
 *   DELETE /datasnap/documents/<KARVENID>/<id>      remove a document
 *
 * Supporting documents (session required; the certificate must be the session company's, else 403):
 *   upload    the body is the PDF itself, streamed (chunked or with Content-Length); kind is "invoice",
 *             "packing-list" or "other", name the file's own name (%-encoded UTF-8). An optional
 *             "Idempotency-Key" as for an apply: the same key on the same certificate answers the document
 *             it attached then and attaches nothing; with another file 422.
 *             answer {"document":{"id","kind","name","size","pages","sha256","attachedBy","attachedAt"}}
 *             Refused: 415 not a PDF; 422 damaged, encrypted, no page, JavaScript, a launch action or an
 *             embedded file; 413 larger than the server's document limit (10 MiB by default), also while
 *             it streams; 409 the certificate is with the chamber (only states empty, 1 and 3 take
 *             changes), or would carry more documents (10) or bytes (30 MiB) than the server allows.
 *   list      {"documents":[{...as above...}, ...]} in the order attached, in any state of the certificate
 *   remove    {} ; 409 as an upload when the certificate is with the chamber, 404 for no such document
 *
 * Values (per field type):
 *   integer   JSON integer in [-2^31, 2^31-1]
 *   number    JSON number, finite; printed shortest round-trip, so a double survives exactly
 *   text      JSON string (text8 alike); length counted in Unicode characters
 *   date      "YYYY-MM-DD"
 *   datetime  "YYYY-MM-DDTHH:MM:SS"
 *   empty     null
 *
 * Server method call:
 *   request   [input1, input2, ...]                  inputs in their declared order
 *   answer    {"result":[value]}                     {"result":[]} when the method has no result
 *
 * Provider open:
 *   request   {"params":{"OrgID":5}}                 integer parameters by name; {} or {"params":{}} when none
 *   answer    {"fields":[{"name":"CountryID","type":"integer","size":0}, ...],
 *              "rows":[[1,"AE","..."], ...]}         rows as arrays in field order, in the server's order
 *             A field the server keeps for itself (the chamber's decision on a certificate) adds
 *             "readOnly":true: it is never part of an apply, and an answer without it is read as if it
 *             were empty.
 *
 * Provider apply:
 *   request   {"params":{...}, "maxErrors":0,
 *              "delta":[{"op":"insert","new":{"FIELD":value,...}},
 *                       {"op":"modify","old":{every field: original value},"new":{changed fields only}},
 *                       {"op":"delete","old":{every field: original value}}]}
 *   answer    {"errorCount":n, "errors":[{"index":i,"error":"text"}, ...]}
 *             index is the position of the refused change in "delta". With maxErrors 0 one refusal rolls the
 *             whole apply back; maxErrors -1 applies whatever succeeds.
 *   header    "Idempotency-Key: <key>" (optional; the client always sends one): 1 to 128 characters of
 *             A-Z a-z 0-9 - _, chosen by the client, new for each new set of changes and the same when it
 *             sends the same changes again because no answer came. The server keeps each key of a company
 *             with the answer it gave for at least a day: the same key again gets that answer, and nothing
 *             is applied again (copies arriving at once included). The same key with other changes: 422.
 *             An apply refused as a whole (more refusals than maxErrors) is not kept and may run again.
 *
 * Session: a successful IsOk answers with the header "X-Session-Token: <token>"; the client then sends
 * "Authorization: Bearer <token>" with every request. A new successful IsOk replaces the token.
 * LogOut (no inputs, no result) ends the caller's session. A session also ends when the company's
 * password is changed, when it has not been used for the server's idle time, and at its lifetime's end;
 * a request with an ended session gets 401 from every instance of the server.
 * Every 401 of a session carries "WWW-Authenticate: Bearer" (RFC 6750 3): with error="invalid_token" when
 * the request's token names no open session (the session has ended, or the token is unknown), without an
 * error when the request had no token (RFC 6750 3.1). The client knows an ended session by that code,
 * never by the error's text.
 * ReLogIn [Pass] (result integer) opens a new session for the company of the request's token, whose
 * session may have ended: 1 with "X-Session-Token: <new token>" when Pass is that company's password (the
 * old token is then void), 0 when it is not. It is counted and throttled exactly as IsOk is, under the
 * company's registration number and the client's address (429 with Retry-After). 401 with
 * error="invalid_token" when the token names no session the server still keeps: one that was logged out
 * or ended by a password change or a deactivation, or that ended more than 7 days ago.
 * WaitChanges [After] (result integer) waits for the chamber's changes of the session company's
 * certificates after number After of the chamber's change feed, and answers
 *   {"result":[<the number to ask after next>],
 *    "changes":[{"sequence":n,"certificate":<KARVENID>,"action":"take|release|return|reject|issue|revoke",
 *                "state":<STATUS after it>,"invoiceNumber":"...","issuedNumber":"..."|"","reason":"..."|""},
 *               ...]}                            oldest first
 * at once when there are such changes after After, otherwise when the first ones come or, with no changes,
 * when the server's wait ends (--changes-wait-seconds, 50). Only the chamber's actions on that company's
 * certificates are listed, never another company's nor the company's own sends. After < 0 answers at once,
 * without changes, with where the feed stands: a client starts from there instead of replaying the past.
 * A waiting call holds no worker and no database connection on the server and does not count as use of the
 * session for its idle time; it is answered 401 with error="invalid_token" once the session ends (a LogOut
 * ends the waiting calls of its session). A client makes it on a connection of its own, so that it never
 * delays the other calls.
 * IsOk answers 429 with "Retry-After: <seconds>" and checks no password while that address or company has
 * failed too often lately, or while too many logins wait for their check; the client counts it as a failed
 * login.
 *
 * Errors: any non-2xx answer carries {"error":"<text>"}; 400 bad input, 401 no session, 403 not yours,
 * 404 unknown method or provider, 413 body too large, 414 target too long, 415 compressed or unknown
 * body coding, 422 idempotency key reused for other changes, 429 too many logins (with Retry-After),
 * 431 headers too large, 500 server failure, 503 not ready. server/Contract.h names them.
 */

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/data/Provider.h"
#include "platform/data/Value.h"

namespace platform::remote::wire {

using json = nlohmann::json;
using platform::data::FieldDef;
using platform::data::FieldType;
using platform::data::Row;
using platform::data::Value;

inline constexpr const char* kServerClass = "TServerMethods1";
inline constexpr const char* kContext = "/datasnap/";
/// The port a server listens on and a client calls when none is given.
inline constexpr int kDefaultPort = 211;
inline constexpr const char* kSessionHeader = "X-Session-Token";
inline constexpr const char* kIdempotencyHeader = "Idempotency-Key";
inline constexpr const char* kChallengeHeader = "WWW-Authenticate";
/// The challenge of a 401 to a request that had no session token, and to one whose session has ended.
inline constexpr const char* kNoSessionChallenge = "Bearer";
inline constexpr const char* kSessionEndedChallenge = "Bearer error=\"invalid_token\"";

std::string methodPath(const std::string& method);
std::string providerOpenPath(const std::string& provider);
std::string providerApplyPath(const std::string& provider);
std::string healthPath();

/// A body or value that does not follow the format; what() says what is wrong.
class WireError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using platform::data::ApplyError;
using platform::data::ApplyRequest;
using platform::data::ApplyResult;
using platform::data::Change;
using platform::data::ChangeKind;
using platform::data::FieldValue;
using platform::data::Params;
using platform::data::ProviderData;

json encodeValue(const Value& value);  // throws WireError for a non-finite number
/// Decodes one value for a field of the given type and size (0 = unlimited); `name` is used in the error
/// text.
Value decodeValue(const json& value, FieldType type, int size, const std::string& name);

json encodeFields(const std::vector<FieldDef>& fields);
std::vector<FieldDef> decodeFields(const json& fields);

json encodeProviderData(const ProviderData& data);
ProviderData decodeProviderData(const json& body);

json encodeParams(const Params& params);
/// Reads {"params":{...}} (missing or {} = none); every value must be an integer.
Params decodeParams(const json& body);

json encodeApplyRequest(const ApplyRequest& request);
/// Decodes and checks an apply request against the provider's fields: unknown fields, wrong types,
/// texts over their size and non-finite numbers are WireErrors.
ApplyRequest decodeApplyRequest(const json& body, const std::vector<FieldDef>& fields);

json encodeApplyResult(const ApplyResult& result);
ApplyResult decodeApplyResult(const json& body);

json errorBody(const std::string& text);

}  // namespace platform::remote::wire
