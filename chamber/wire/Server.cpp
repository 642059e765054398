// SPDX-License-Identifier: MIT
#include "chamber/wire/Server.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <ctime>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "chamber/store/GroupCommit.h"
#include "chamber/staff/Console.h"
#include "chamber/store/Errors.h"
#include "chamber/store/ProviderFields.h"
#include "chamber/office/Office.h"
#include "chamber/http/Reply.h"
#include "chamber/office/Secrets.h"
#include "chamber/office/Sessions.h"
#include "chamber/staff/StaffApi.h"
#include "chamber/store/Store.h"
#include "chamber/verify/Verify.h"
#include "chamber/feed/FeedWatcher.h"
#include "chamber/staff/StaffEvents.h"
#include "platform/remote/Wire.h"
#include "server/ContractFields.h"

namespace chamber {

namespace {

/// The longest silence on an officer's event stream: well within the read time-outs of browsers and
/// proxies (nginx's is 60 s).
constexpr std::chrono::seconds kEventsHeartbeat{15};

namespace wire = platform::remote::wire;
using nlohmann::json;
using platform::data::DateTime;
using platform::data::Params;

constexpr std::size_t kLoggedPathLength = 120;
constexpr std::size_t kMaxIdempotencyKeyLength = 128;
/// How often old login counters and idempotency keys are dropped.
constexpr std::chrono::minutes kHousekeepingEvery{10};
/// How long an ended session is kept, so that its company can open a new one with ReLogIn.
constexpr std::chrono::hours kEndedSessionsKept{7 * 24};
constexpr double kMillisPerSecond = 1000;

/// A method's or provider's name: letters, digits and '_'.
bool identifier(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

/// A text counts as empty when only characters of code 32 or below are left.
bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

/// Decodes the inputs of a call to `method` as the contract declares them; every input is required.
std::vector<platform::data::Value> decodeInputs(const contract::Method& method, const json& body) {
  const std::string name(method.name);
  const auto& inputs = method.inputs;
  if (!body.is_array()) throw badRequest("The inputs of " + name + " must be a JSON array");
  if (body.size() != inputs.size())
    throw badRequest(name + " takes " + std::to_string(inputs.size()) + " inputs, " +
                     std::to_string(body.size()) + " given");
  std::vector<platform::data::Value> out;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const contract::Field& input = inputs[i];
    if (body[i].is_null()) throw badRequest("Input '" + input.name + "' must not be empty");
    try {
      out.push_back(wire::decodeValue(body[i], contract::fieldType(input.type), input.size, input.name));
    } catch (const wire::WireError& e) {
      throw badRequest(e.what());
    }
  }
  return out;
}

/// The method of that name as the contract describes it; 404 when there is none.
const contract::Method& methodNamed(const std::string& name) {
  const contract::Method* method = contract::findMethod(name);
  if (!method) throw RequestError(Status::NotFound, "Unknown server method '" + name + "'");
  return *method;
}

std::int32_t asInt(const platform::data::Value& v) {
  return std::get<std::int32_t>(v);
}
const std::string& asText(const platform::data::Value& v) {
  return std::get<std::string>(v);
}

json result(json value) {
  return {{"result", json::array({std::move(value)})}};
}
json noResult() {
  return {{"result", json::array()}};
}

/// What a handler answers, and what the log line says about it.
struct Reply {
  int status = code(Status::Ok);
  json body;
  HttpHeaders headers;  ///< besides the session token (e.g. Retry-After)
  std::optional<std::string> sessionToken;
  std::optional<std::int32_t> organisation;
};

double millis(std::chrono::milliseconds d) {
  return static_cast<double>(d.count());
}

/// An Idempotency-Key as a client may send it: 1 to 128 letters, digits, '-' or '_'.
bool validIdempotencyKey(const std::string& key) {
  return !key.empty() && key.size() <= kMaxIdempotencyKeyLength &&
         std::all_of(key.begin(), key.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
         });
}

/// Counters behind GET /datasnap/stats.
class Stats {
 public:
  void count(const std::string& path, const std::string& peer) {
    std::lock_guard lock(mutex_);
    ++total_;
    ++paths_[path];
    peers_.insert(peer);
  }
  json snapshot() {
    std::lock_guard lock(mutex_);
    return {{"total", total_}, {"paths", paths_}, {"connections", peers_.size()}};
  }

 private:
  std::mutex mutex_;
  std::uint64_t total_ = 0;
  std::map<std::string, std::uint64_t> paths_;
  std::set<std::string> peers_;
};

}  // namespace

struct ChamberServer::Impl {
  ServerSettings settings;
  const console::Files consoleFiles;
  DatabasePool pool;
  Logins logins;
  Stats stats;
  GroupCommit applies;
  VerifyPages verify;
  /// settings.publicUrl, or this server's own address once it is bound.
  std::string publicUrl;
  std::mutex logMutex;
  std::atomic<double> lastHousekeepingMs{0};
  IssuedNumbering numbering;
  std::optional<SigningKey> signingKey;
  /// The process's one reader of the change feed, and the officers' streams that listen to it.
  FeedWatcher watcher;
  StaffEvents events;
  std::unique_ptr<StaffApi> staff;
  /// Last, so that it ends first: its worker threads use everything above.
  std::unique_ptr<HttpServer> http;

  Impl(ServerSettings s, DatabasePool::Factory factory)
      : settings(std::move(s)),
        consoleFiles(settings.consoleDir.empty() ? console::Files() : console::Files(settings.consoleDir)),
        pool(std::move(factory), static_cast<std::size_t>(std::max(1, settings.threads))),
        logins(settings.logins, pool),
        verify(pool, settings.verifyPerMinute),
        numbering(settings.numberPrefix, settings.timeZone),
        watcher(pool, {}),
        events(watcher, kEventsHeartbeat) {
    if (!settings.signingKeyFile.empty()) {
      signingKey.emplace(SigningKey::load(settings.signingKeyFile));
      auto db = pool.acquire();
      // Refuses a key file that does not match the public key the store knows under its id.
      Office(*db).registerKey(*signingKey, utcNow());
    }
    StaffApi::Setup setup;
    setup.pool = &pool;
    setup.logins = &logins;
    setup.sessionLifetime = settings.sessionLifetime;
    setup.sessionIdle = settings.sessionIdle;
    setup.issue = {&numbering, signingKey ? &*signingKey : nullptr};
    setup.log = [this](const std::string& what, const HttpRequest& req, int status, double ms,
                       const std::string& failure) {
      log(what, req.clientAddress, req.scheme, std::nullopt, status, ms, failure);
    };
    setup.events = &events;
    staff = std::make_unique<StaffApi>(std::move(setup));
  }

  ~Impl() {
    // The streams post to the HTTP server's loops, which end before the members above.
    events.endAll();
    watcher.stop();
  }

  // -- requests ------------------------------------------------------------------------------------------

  Sessions sessions(Database& db) const { return {db, {settings.sessionLifetime, settings.sessionIdle}}; }

  /// The token of "Authorization: Bearer <token>"; nullopt when there is none of a token's form.
  static std::optional<std::string> bearerToken(const HttpRequest& req) {
    const std::string header = req.header("Authorization");
    constexpr std::string_view kBearer = "Bearer ";
    if (!header.starts_with(kBearer)) return std::nullopt;
    std::string token = header.substr(kBearer.size());
    if (!Sessions::wellFormed(token)) return std::nullopt;
    return token;
  }

  /// The 401 of a request without an open session; its challenge tells an ended session (a token that
  /// names none) from no session at all (RFC 6750 3.1).
  [[noreturn]] static void noSession(const HttpRequest& req, Reply& reply) {
    reply.headers.emplace_back(wire::kChallengeHeader, req.header("Authorization").empty()
                                                           ? wire::kNoSessionChallenge
                                                           : wire::kSessionEndedChallenge);
    throw RequestError(Status::Unauthorized, "No valid session: log in first");
  }

  /// The caller's session, from "Authorization: Bearer <token>"; a 401 when there is none.
  CompanySession requireSessionRef(const HttpRequest& req, Database& db, Reply& reply) {
    const auto token = bearerToken(req);
    auto found = token ? sessions(db).company(*token) : std::nullopt;
    if (!found) noSession(req, reply);
    reply.organisation = found->company;
    return std::move(*found);
  }

  std::int32_t requireSession(const HttpRequest& req, Database& db, Reply& reply) {
    return requireSessionRef(req, db, reply).company;
  }

  static void requireSame(std::int32_t given, std::int32_t sessionCompany, const char* what) {
    if (given != sessionCompany)
      throw forbidden(std::string(what) + " " + std::to_string(given) +
                      " is not the organisation of this session");
  }

  static json parseBody(const HttpRequest& req) {
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) throw badRequest("The request body is not JSON");
    return body;
  }

  void callMethod(const std::string& name, const HttpRequest& req, Reply& reply) {
    namespace m = contract::methods;
    const json body = parseBody(req);
    const contract::Method& method = methodNamed(name);
    const auto in = decodeInputs(method, body);
    auto db = pool.acquire();
    Store store(*db);
    const std::optional<CompanySession> caller =
        method.needsSession ? std::optional(requireSessionRef(req, *db, reply)) : std::nullopt;
    if (name == m::kGetVer) {
      reply.body = result(settings.clientVersion);
    } else if (name == m::kLogOut) {
      sessions(*db).endCompany(caller->tokenHash);
      reply.body = noResult();
    } else if (name == m::kComName || name == m::kComNameE || name == m::kComID) {
      const auto company = store.companyById(caller->company);
      if (!company) noSession(req, reply);
      if (company->registration != asInt(in[0]))
        throw forbidden("Registration number " + std::to_string(asInt(in[0])) +
                        " is not the organisation of this session");
      if (name == m::kComID)
        reply.body = result(company->id);
      else
        reply.body = result(name == m::kComName ? company->nameAr : company->nameEn);
    } else if (name == m::kAddImp) {
      requireSame(asInt(in[0]), caller->company, "OrgID");
      const std::string& importer = asText(in[1]);
      if (blank(importer)) throw badRequest("The importer's name is empty");
      if (!store.countryExists(asInt(in[2])))
        throw badRequest("Country " + std::to_string(asInt(in[2])) + " does not exist");
      store.addImporter(asInt(in[0]), {importer, importer}, asInt(in[2]), asText(in[3]),
                        platform::data::DateTime::now());
      reply.body = noResult();
    } else if (name == m::kAddItem || name == m::kAddProd) {
      const bool item = name == m::kAddItem;
      requireSame(asInt(in[0]), caller->company, "OrgID");
      const std::string& added = asText(in[1]);
      if (blank(added)) throw badRequest(item ? "The item's name is empty" : "The producer's name is empty");
      if (item) {
        store.addItem(asInt(in[0]), {added, added}, std::nullopt);
      } else {
        const auto company = store.companyById(asInt(in[0]));
        store.addProducer(asInt(in[0]), {added, added}, company ? company->cityId : std::nullopt);
      }
      reply.body = noResult();
    } else {
      // IsOk and ReLogIn are answered by logInThenRespond and reLogInThenRespond; any other method the
      // contract names is answered above.
      throw std::logic_error("The server does not answer " + name);
    }
  }

  /// IsOk answers once its password has been checked on the check pool; the worker thread does not wait
  /// for it. A throttled attempt, or one past the check queue, is answered at once.
  void logInThenRespond(const HttpRequest& req, const Respond& respond) {
    const std::string isOk = contract::methods::kIsOk;
    const auto started = std::chrono::steady_clock::now();
    Reply reply;
    std::string failure;
    std::vector<platform::data::Value> in;
    attempt(reply, failure, [&] {
      const json body = parseBody(req);
      in = decodeInputs(methodNamed(isOk), body);
    });
    if (in.empty()) {
      respond(answer(isOk, req, std::move(reply), failure, started));
      return;
    }
    HttpRequest logged;  // what the log line needs, without the password
    logged.clientAddress = req.clientAddress;
    logged.scheme = req.scheme;
    logins.attempt(asInt(in[0]), asText(in[1]), req.clientAddress,
                   [this, isOk, logged = std::move(logged), respond, started](LoginOutcome outcome) {
                     Reply reply;
                     std::string failure;
                     attempt(reply, failure, [&] { loggedIn(outcome, reply); });
                     respond(answer(isOk, logged, std::move(reply), failure, started));
                   });
  }

  /// ReLogIn: the password of the company whose session the request's token names, ended or not, checked
  /// and throttled as IsOk's; a new session replaces that one.
  void reLogInThenRespond(const HttpRequest& req, const Respond& respond) {
    const std::string reLogIn = contract::methods::kReLogIn;
    const auto started = std::chrono::steady_clock::now();
    Reply reply;
    std::string failure;
    std::vector<platform::data::Value> in;
    std::optional<std::int32_t> registration;
    std::string replaced;
    attempt(reply, failure, [&] {
      in = decodeInputs(methodNamed(reLogIn), parseBody(req));
      const auto token = bearerToken(req);
      if (!token) noSession(req, reply);
      auto db = pool.acquire();
      const auto ended = sessions(*db).companyEndedWithin(*token, kEndedSessionsKept);
      const auto company = ended ? Store(*db).companyById(ended->company) : std::nullopt;
      if (!company) noSession(req, reply);
      reply.organisation = company->id;
      registration = company->registration;
      replaced = ended->tokenHash;
    });
    if (!registration) {
      respond(answer(reLogIn, req, std::move(reply), failure, started));
      return;
    }
    HttpRequest logged;  // what the log line needs, without the password or the token
    logged.clientAddress = req.clientAddress;
    logged.scheme = req.scheme;
    logins.attempt(*registration, asText(in[0]), req.clientAddress,
                   [this, reLogIn, logged = std::move(logged), respond, started,
                    replaced = std::move(replaced)](LoginOutcome outcome) {
                     Reply reply;
                     std::string failure;
                     attempt(reply, failure, [&] { loggedIn(outcome, reply, replaced); });
                     respond(answer(reLogIn, logged, std::move(reply), failure, started));
                   });
  }

  /// IsOk's and ReLogIn's answer to a decided attempt: 1 with a new session (which ends the `replaced`
  /// one, when given), 0 for a wrong password or an unknown registration number; 429 with Retry-After
  /// when it came too soon or the checks are busy.
  void loggedIn(const LoginOutcome& outcome, Reply& reply, const std::string& replaced = {}) {
    using Kind = LoginOutcome::Kind;
    switch (outcome.kind) {
      case Kind::Failed:
        std::rethrow_exception(outcome.error);
      case Kind::Throttled:
      case Kind::Busy: {
        const double seconds = std::ceil(millis(outcome.retryAfter) / kMillisPerSecond);
        reply.headers.emplace_back(
            "Retry-After", std::to_string(std::max<std::int64_t>(1, static_cast<std::int64_t>(seconds))));
        throw RequestError(Status::TooManyRequests, outcome.kind == Kind::Busy
                                                        ? "Too many logins at once: try again shortly"
                                                        : "Too many failed logins: try again later");
      }
      case Kind::Refused:
        reply.body = result(0);
        return;
      case Kind::Accepted:
        break;
    }
    forgetOldNowAndThen();
    auto db = pool.acquire();
    // A password changed since the check leaves the attempt refused.
    auto token = sessions(*db).openCompany(*outcome.company, kEndedSessionsKept);
    if (!token) {
      reply.body = result(0);
      return;
    }
    if (!replaced.empty()) sessions(*db).endCompany(replaced);
    reply.sessionToken = std::move(*token);
    reply.organisation = outcome.company->id;
    reply.body = result(1);
  }

  /// Drops login counters and idempotency keys that no longer count, at most once per interval.
  void forgetOldNowAndThen() {
    const double now = nowMillis();
    double last = lastHousekeepingMs;
    if (now - last < millis(kHousekeepingEvery) || !lastHousekeepingMs.compare_exchange_strong(last, now))
      return;
    auto db = pool.acquire();
    const auto& throttle = logins.throttle();
    Store(*db).forgetOld(throttle.failuresForgottenBefore(now), throttle.knownAddressesForgottenBefore(now),
                         now - millis(settings.applyKeysKept));
  }

  /// Checks a provider's parameters: only the ones it takes, and the organisation must be the session's.
  /// Returns the organisation to select (nullopt: none given).
  std::optional<std::int32_t> organisationOf(const ProviderDef& provider, const Params& params,
                                             std::int32_t sessionCompany) const {
    for (const auto& [name, value] : params)
      if (name != provider.organisationParam() &&
          !(provider.kind == ListKind::Certificate && name == kKeyColumn))
        throw badRequest("Provider " + std::string(provider.name) + " has no parameter '" + name + "'");
    const auto it = params.find(std::string(provider.organisationParam()));
    if (it == params.end()) return std::nullopt;
    requireSame(it->second, sessionCompany, std::string(provider.organisationParam()).c_str());
    return it->second;
  }

  static Params decodeParams(const json& body) {
    try {
      return wire::decodeParams(body);
    } catch (const wire::WireError& e) {
      throw badRequest(e.what());
    }
  }

  static const ProviderDef& providerNamed(const std::string& name) {
    const ProviderDef* provider = findProvider(name);
    if (!provider) throw RequestError(Status::NotFound, "Unknown provider '" + name + "'");
    return *provider;
  }

  void openProvider(const std::string& name, const HttpRequest& req, Reply& reply) {
    const ProviderDef& provider = providerNamed(name);
    const Params params = decodeParams(parseBody(req));
    auto db = pool.acquire();
    Store store(*db);
    if (provider.access() == Access::Shared) {
      if (!params.empty()) throw badRequest("Provider " + name + " takes no parameters");
      reply.body = wire::encodeProviderData(store.open(provider, std::nullopt));
      return;
    }
    const std::int32_t company = requireSession(req, *db, reply);
    const auto organisation = organisationOf(provider, params, company);
    std::optional<std::int32_t> certificate;
    if (provider.kind == ListKind::Certificate) {
      if (!organisation) throw forbidden("COMID must name the organisation of this session");
      const auto key = params.find(std::string(kKeyColumn));
      if (key == params.end()) throw badRequest("Provider " + name + " needs the parameter 'KARVENID'");
      certificate = key->second;
    }
    reply.body = wire::encodeProviderData(store.open(provider, organisation, certificate, verifyBase()));
  }

  void applyProvider(const std::string& name, const HttpRequest& req, Reply& reply) {
    const ProviderDef& provider = providerNamed(name);
    if (provider.kind != ListKind::Certificate) throw badRequest("Provider " + name + " is read-only");
    const json body = parseBody(req);
    platform::data::ApplyRequest request;
    try {
      request = wire::decodeApplyRequest(body, provider.fields);
    } catch (const wire::WireError& e) {
      throw badRequest(e.what());
    }
    // The chamber's read-only columns are no part of a change: a client that sends the row back as it read
    // it has them ignored, neither written nor used to find the row.
    for (auto& change : request.delta)
      for (auto* values : {&change.oldValues, &change.newValues})
        std::erase_if(*values, [&](const platform::data::FieldValue& v) {
          return std::any_of(provider.fields.begin(), provider.fields.end(),
                             [&](const FieldDef& f) { return f.readOnly && f.name == v.name; });
        });
    std::optional<ApplyKey> key;
    if (std::string text = req.header(wire::kIdempotencyHeader); !text.empty()) {
      if (!validIdempotencyKey(text))
        throw badRequest("An Idempotency-Key is 1 to 128 letters, digits, '-' or '_'");
      key = ApplyKey{std::move(text), contentHash(wire::encodeApplyRequest(request).dump()), nowMillis()};
    }
    auto db = pool.acquire();
    Store store(*db);
    const std::int32_t company = requireSession(req, *db, reply);
    organisationOf(provider, request.params, company);
    reply.body = wire::encodeApplyResult(
        applies.apply(*db, company, request, key ? &*key : nullptr, req.clientAddress));
  }

  /// The start of every verification address.
  std::string verifyBase() const { return publicUrl + std::string(kVerifyPrefix); }

  // -- plumbing ------------------------------------------------------------------------------------------

  /// One line per request; `failure` is the server's own fault, never the request's content.
  /// `client` and `scheme` as the HTTP layer resolved them (from a trusted proxy: as it forwarded them).
  void log(const std::string& what, const std::string& client, const std::string& scheme,
           const std::optional<std::int32_t>& organisation, int status, std::optional<double> millis,
           const std::string& failure = {}) {
    std::ostringstream line;
    line << "origin-server: " << what.substr(0, kLoggedPathLength)
         << " org=" << (organisation ? std::to_string(*organisation) : "-") << " status=" << status
         << " client=" << (client.empty() ? "-" : client) << " scheme=" << (scheme.empty() ? "-" : scheme);
    if (millis) line << " ms=" << *millis;
    if (!failure.empty()) line << " failure=\"" << failure << '"';
    line << '\n';
    std::lock_guard lock(logMutex);
    std::cerr << line.str() << std::flush;
  }

  template <typename Handler>
  HttpResponse serve(const std::string& what, const HttpRequest& req, Handler handler) {
    const auto started = std::chrono::steady_clock::now();
    Reply reply;
    std::string failure;
    attempt(reply, failure, [&] { handler(reply); });
    return answer(what, req, std::move(reply), failure, started);
  }

  /// Runs `work`, turning what it throws into the reply's status and error body (the headers it set stay,
  /// e.g. a challenge or Retry-After); `failure` is the server's own fault for the log.
  template <typename Work>
  static void attempt(Reply& reply, std::string& failure, Work work) {
    Outcome outcome = chamber::attempt(work);
    if (outcome.ok()) return;
    reply.status = code(outcome.status);
    reply.body = wire::errorBody(outcome.error);
    failure = std::move(outcome.failure);
  }

  /// The answer to a request, and its log line.
  HttpResponse answer(const std::string& what, const HttpRequest& req, Reply reply,
                      const std::string& failure, std::chrono::steady_clock::time_point started) {
    if (reply.status != code(Status::Ok)) reply.sessionToken.reset();
    HttpResponse res;
    res.status = reply.status;
    res.headers = std::move(reply.headers);
    if (reply.sessionToken) res.headers.emplace_back(wire::kSessionHeader, *reply.sessionToken);
    // Replacing bad UTF-8 keeps a damaged stored text from turning the answer into a failure.
    res.body = reply.body.dump(-1, ' ', false, json::error_handler_t::replace);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    log(what, req.clientAddress, req.scheme, reply.organisation, reply.status, took.count(), failure);
    return res;
  }

  /// Routes a request to its handler; runs on a worker thread.
  HttpResponse route(const HttpRequest& req) {
    const std::string_view path = req.path;
    const std::string context = wire::kContext;
    const std::string methods = context + "rest/" + wire::kServerClass + "/";
    const std::string providers = context + "provider/";
    if (req.method == "POST" && path.starts_with(methods) && identifier(path.substr(methods.size()))) {
      const std::string method(path.substr(methods.size()));
      return serve(method, req, [&](Reply& reply) { callMethod(method, req, reply); });
    }
    if (req.method == "POST" && path.starts_with(providers)) {
      const std::string_view rest = path.substr(providers.size());
      const auto slash = rest.find('/');
      const std::string_view action = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
      const std::string name(rest.substr(0, slash));
      if (identifier(name) && (action == "open" || action == "apply"))
        return serve(name + " " + std::string(action), req, [&](Reply& reply) {
          if (action == "open")
            openProvider(name, req, reply);
          else
            applyProvider(name, req, reply);
        });
    }
    if (req.getOrHead() && path == wire::healthPath())
      return serve("health", req, [&](Reply& reply) {
        if (http->draining()) throw RequestError(Status::Unavailable, "The server is stopping");
        auto db = pool.acquire();
        if (!Store(*db).healthy()) throw RequestError(Status::Unavailable, "The database is not ready");
        reply.body = {{"status", "ok"}};
      });
    if (auto page = console::answer(req, consoleFiles)) {
      log("console " + std::string(path.substr(0, kLoggedPathLength)), req.clientAddress, req.scheme,
          std::nullopt, page->status, std::nullopt);
      return std::move(*page);
    }
    if (auto page = verify.dispatch(req)) {
      log(req.method + " " + std::string(path.substr(0, kVerifyPrefix.size())), req.clientAddress, req.scheme,
          std::nullopt, page->status, std::nullopt);
      return std::move(*page);
    }
    if (settings.stats && req.getOrHead() && path == context + "stats") {
      auto snapshot = stats.snapshot();
      const auto committed = applies.counts();
      snapshot["applyCommits"] = committed.batches;
      snapshot["appliesCommittedTogether"] = committed.applies;
      snapshot["loginChecks"] = logins.checks();
      snapshot["loginsRefusedAtOnce"] = logins.refusedAtOnce();
      snapshot["openConnections"] = http->openConnections();
      snapshot["refusedConnections"] = http->refusedConnections();
      HttpResponse res;
      res.body = snapshot.dump();
      return res;
    }
    return serve(req.method + " " + std::string(path.substr(0, kLoggedPathLength)), req,
                 [](Reply&) { throw RequestError(Status::NotFound, "Unknown address"); });
  }

  void handle(HttpRequest req, const Respond& answer) {
    // A request that may have changed a certificate has the feed read at once once it is answered, so that
    // waiting streams here hear of it without waiting for the next reading.
    const Respond respond = req.getOrHead() ? answer : Respond([answer, this](HttpResponse res) {
      answer(std::move(res));
      watcher.nudge();
    });
    if (settings.stats && req.path != std::string(wire::kContext) + "stats") stats.count(req.path, req.peer);
    if (req.method == "POST" && req.path == wire::methodPath(contract::methods::kIsOk)) {
      logInThenRespond(req, respond);
      return;
    }
    if (req.method == "POST" && req.path == wire::methodPath(contract::methods::kReLogIn)) {
      reLogInThenRespond(req, respond);
      return;
    }
    if (StaffApi::owns(req.path)) {
      staff->handle(req, [respond](HttpResponse res) { respond(console::secured(std::move(res))); });
      return;
    }
    respond(route(req));
  }
};

ChamberServer::ChamberServer(ServerSettings settings, DatabasePool::Factory openDatabase)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(openDatabase))) {
  auto& s = impl_->settings;
  s.http.workerThreads = std::max(1, s.threads);
  impl_->http = std::make_unique<HttpServer>(
      s.http,
      [impl = impl_.get()](HttpRequest req, Respond respond) { impl->handle(std::move(req), respond); },
      [impl = impl_.get()](const std::string& what, const std::string& client, int status) {
        impl->log(what, client, {}, std::nullopt, status, std::nullopt);
      });
}

ChamberServer::~ChamberServer() = default;

int ChamberServer::bind() {
  const int port = impl_->http->bind();
  const auto& s = impl_->settings;
  impl_->publicUrl = s.publicUrl;
  while (impl_->publicUrl.ends_with('/')) impl_->publicUrl.pop_back();
  if (impl_->publicUrl.empty())
    impl_->publicUrl = std::string(s.http.tlsCert.empty() ? "http" : "https") + "://" + s.http.host + ":" +
                       std::to_string(port);
  return port;
}

void ChamberServer::run() {
  impl_->watcher.start();
  impl_->http->run();
  impl_->watcher.stop();
}

void ChamberServer::drain() {
  impl_->http->drain();
  // Pages reconnect, through the load balancer to another instance.
  impl_->events.endAll();
}

void ChamberServer::stop() {
  impl_->http->stop();
  impl_->events.endAll();
}

bool ChamberServer::waitUntilIdle(std::chrono::milliseconds bound) {
  return impl_->http->waitUntilIdle(bound);
}

}  // namespace chamber
