// SPDX-License-Identifier: MIT
#include "chamber/Server.h"

#include <cctype>
#include <ctime>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "chamber/ApplyQueue.h"
#include "chamber/Errors.h"
#include "chamber/Layouts.h"
#include "chamber/Secrets.h"
#include "chamber/Store.h"
#include "platform/remote/Wire.h"

namespace chamber {

namespace {

namespace wire = platform::remote::wire;
using nlohmann::json;
using platform::data::DateTime;
using platform::data::Params;

constexpr int kOk = 200;
// The longest texts accepted for each input. decodeInputs() hands them to the decoder, so they
// have to fit what the store's columns can keep.
constexpr int kPassLength = 50;
constexpr int kProducerNameLength = 100;
constexpr int kImporterNameLength = 100;
constexpr int kImporterAddressLength = 128;
constexpr int kItemNameLength = 1000;
// Cuts the part of a log line that a client chooses freely.
constexpr std::size_t kLoggedPathLength = 120;
// A token of any other length is turned away before it is hashed or looked up.
constexpr std::size_t kTokenHexLength = 64;
// Bounds the memory of the session cache; when it is full, session() empties it and refills it
// from the store.
constexpr std::size_t kMaxKnownSessions = 100000;

// With an offset this gives a later moment, such as a session's expiry. The result is UTC; tm
// counts years from 1900 and months from 0.
DateTime utcNow(std::chrono::seconds offset = std::chrono::seconds{0}) {
  const std::time_t t = std::time(nullptr) + offset.count();
  std::tm tm{};
  gmtime_r(&t, &tm);
  return DateTime{{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

int statusCode(Status s) {
  return static_cast<int>(s);
}

/// A method's or provider's name: letters, digits and '_'.
bool identifier(std::string_view name) {
  // The test for an empty name is needed, because all_of is true for an empty range.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

/// A text counts as empty when only characters of code 32 or below are left.
bool blank(const std::string& text) {
  // An empty text is blank too. The cast matters: bytes of UTF-8 letters can be negative as char
  // and would then count as blanks, making an Arabic name look empty.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

/// One input of a server method as declared: its name, type and the longest text the store keeps.
struct Input {
  const char* name;
  platform::data::FieldType type;
  // Only text inputs set a size; the others leave it at 0.
  int size = 0;
};

/// Decodes the inputs of a method call; every input is required.
std::vector<platform::data::Value> decodeInputs(const std::string& method, const json& body,
                                                const std::vector<Input>& inputs) {
  // Inputs go by position, so their number must match exactly. The values come back in declared
  // order and with the declared types, on which asInt() and asText() rely.
  if (!body.is_array()) throw badRequest("The inputs of " + method + " must be a JSON array");
  if (body.size() != inputs.size())
    throw badRequest(method + " takes " + std::to_string(inputs.size()) + " inputs, " +
                     std::to_string(body.size()) + " given");
  std::vector<platform::data::Value> out;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // Checked before decoding, so that the client learns which input was null.
    if (body[i].is_null()) throw badRequest(std::string("Input '") + inputs[i].name + "' must not be empty");
    try {
      out.push_back(wire::decodeValue(body[i], inputs[i].type, inputs[i].size, inputs[i].name));
    } catch (const wire::WireError& e) {
      // A decoding failure is the client's mistake, so it becomes a 400. Left alone it would end
      // up in serve() as a fault of the server.
      throw badRequest(e.what());
    }
  }
  return out;
}

// Throws if the value holds another type, so use it only on an input declared as Integer.
std::int32_t asInt(const platform::data::Value& v) {
  return std::get<std::int32_t>(v);
}
// The reference points into the decoded inputs, which have to outlive it.
const std::string& asText(const platform::data::Value& v) {
  return std::get<std::string>(v);
}

// The answer is an array even for a single value: 5 gives {"result":[5]}, and noResult() gives an
// empty array.
json result(json value) {
  return {{"result", json::array({std::move(value)})}};
}
json noResult() {
  return {{"result", json::array()}};
}

/// What a handler answers, and what the log line says about it.
struct Reply {
  int status = kOk;
  json body;
  HttpHeaders headers;  ///< besides the session token (e.g. Retry-After)
  // Set by a successful login; serve() sends it as a header, and only along with status 200.
  std::optional<std::string> sessionToken;
  // Used for the log line only, not sent to the client.
  std::optional<std::int32_t> organisation;
};

/// Counters behind GET /datasnap/stats.
class Stats {
 public:
  // Called once per answered request from any worker thread, hence the lock.
  void count(const std::string& path, const std::string& peer) {
    std::lock_guard lock(mutex_);
    ++total_;
    ++paths_[path];
    peers_.insert(peer);
  }
  void loginDelayed() {
    std::lock_guard lock(mutex_);
    ++loginDelays_;
  }
  // The copy is made under one lock, so the total fits the per-path counts. "connections" is the
  // number of different peers seen so far, not of those open now.
  json snapshot() {
    std::lock_guard lock(mutex_);
    return {
        {"total", total_}, {"paths", paths_}, {"connections", peers_.size()}, {"loginDelays", loginDelays_}};
  }

 private:
  std::mutex mutex_;
  std::uint64_t total_ = 0;
  std::uint64_t loginDelays_ = 0;
  std::map<std::string, std::uint64_t> paths_;
  std::set<std::string> peers_;
};

}  // namespace

// The state that the worker threads share. Members are destroyed in reverse order, so their order
// here is part of the design: http must stay last, and settings must stay ahead of the pool and
// the throttle, which are built from it.
struct ChamberServer::Impl {
  ServerSettings settings;
  DatabasePool pool;
  LoginThrottle throttle;
  Stats stats;
  ApplyQueue applies;
  std::mutex logMutex;
  /// Sessions found in the store, kept until they expire. A session never ends before its time, so a
  /// token found once needs no further look-up; one opened on another instance is found in the store
  /// on its first use here.
  std::mutex sessionMutex;
  // Keyed by the token's hash, as in the store, so the tokens themselves are not kept in memory.
  std::unordered_map<std::string, Session> knownSessions;
  /// Last, so that it ends first: its worker threads use everything above.
  std::unique_ptr<HttpServer> http;

  // The pool gets one connection per worker thread, with at least one. It reads the member
  // settings and not the parameter, which has been moved from by then.
  Impl(ServerSettings s, DatabasePool::Factory factory)
      : settings(std::move(s)),
        pool(std::move(factory), static_cast<std::size_t>(std::max(1, settings.threads))),
        throttle(settings.throttle) {}

  // -- requests ------------------------------------------------------------------------------------------

  /// The caller's session company, from "Authorization: Bearer <token>"; nullopt when there is none.
  std::optional<std::int32_t> session(const HttpRequest& req, Store& store) {
    const std::string header = req.header("Authorization");
    constexpr std::string_view kBearer = "Bearer ";
    if (!header.starts_with(kBearer)) return std::nullopt;
    const std::string token = header.substr(kBearer.size());
    // A token of the wrong length is treated like a missing one; the caller sees no difference.
    if (token.size() != kTokenHexLength) return std::nullopt;
    const std::string hash = tokenHash(token);
    const DateTime now = utcNow();
    {
      std::lock_guard lock(sessionMutex);
      if (const auto it = knownSessions.find(hash); it != knownSessions.end()) {
        // The expiry is tested on each use. An entry that has run out is dropped, and the store is
        // asked below with the same time.
        if (now < it->second.expiresUtc) return it->second.company;
        knownSessions.erase(it);
      }
    }
    // The store is asked without the lock, so a slow query does not hold up other requests. Two
    // threads may then look up the same token; the later one just overwrites the entry.
    const auto found = store.session(hash, now);
    if (!found) return std::nullopt;
    std::lock_guard lock(sessionMutex);
    // Emptying the whole cache keeps the bound without tracking ages. Nobody is logged out by it:
    // each session is found in the store again on its next use.
    if (knownSessions.size() >= kMaxKnownSessions) knownSessions.clear();
    knownSessions.insert_or_assign(hash, *found);
    return found->company;
  }

  // Turns a missing session into a 401. The company is also noted in the reply, so the log line
  // names it even if the handler fails later.
  std::int32_t requireSession(const HttpRequest& req, Store& store, Reply& reply) {
    const auto company = session(req, store);
    if (!company) throw RequestError(Status::Unauthorized, "No valid session: log in first");
    reply.organisation = company;
    return *company;
  }

  static void requireSame(std::int32_t given, std::int32_t sessionCompany, const char* what) {
    if (given != sessionCompany)
      throw forbidden(std::string(what) + " " + std::to_string(given) +
                      " is not the organisation of this session");
  }

  static json parseBody(const HttpRequest& req) {
    // With exceptions switched off, a syntax error yields a discarded value, which is turned into
    // a 400 here.
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) throw badRequest("The request body is not JSON");
    return body;
  }

  // Runs one server method by name with a single connection for the whole call. Inputs are decoded
  // before the session is checked, so a malformed call gets a 400 even without a login.
  void callMethod(const std::string& method, const HttpRequest& req, Reply& reply) {
    using T = platform::data::FieldType;
    const json body = parseBody(req);
    auto db = pool.acquire();
    Store store(*db);
    if (method == "GetVer") {
      // The method has no inputs, but the body must still be an empty array.
      decodeInputs(method, body, {});
      reply.body = result(settings.clientVersion);
    } else if (method == "IsOk") {
      const auto in = decodeInputs(method, body, {{"QorID", T::Integer}, {"Pass", T::Text, kPassLength}});
      // The result is 1 for a right password and 0 for a wrong one, both with status 200; the
      // session token travels in a header.
      reply.body = result(logIn(store, asInt(in[0]), asText(in[1]), req.clientAddress, reply));
    } else if (method == "ComName" || method == "ComNameE" || method == "ComID") {
      const auto in = decodeInputs(method, body, {{"OrgID", T::Integer}});
      const auto company = store.companyById(requireSession(req, store, reply));
      if (!company) throw RequestError(Status::Unauthorized, "No valid session: log in first");
      // Here OrgID is the registration number, so it is compared with the registration of the
      // session's company. In the methods that add rows it is the company's id, which
      // requireSame() compares directly.
      if (company->registration != asInt(in[0]))
        throw forbidden("Registration number " + std::to_string(asInt(in[0])) +
                        " is not the organisation of this session");
      if (method == "ComID")
        reply.body = result(company->id);
      else
        reply.body = result(method == "ComName" ? company->nameAr : company->nameEn);
    } else if (method == "AddImp") {
      const auto in = decodeInputs(method, body,
                                   {{"OrgID", T::Integer},
                                    {"Name", T::Text, kImporterNameLength},
                                    {"Country", T::Integer},
                                    {"Address", T::Text, kImporterAddressLength}});
      // The id in the body is accepted only if it equals the session's company, so a caller cannot
      // add rows to another organisation's lists.
      requireSame(asInt(in[0]), requireSession(req, store, reply), "OrgID");
      const std::string& name = asText(in[1]);
      if (blank(name)) throw badRequest("The importer's name is empty");
      if (!store.countryExists(asInt(in[2])))
        throw badRequest("Country " + std::to_string(asInt(in[2])) + " does not exist");
      // The one name given is stored for both languages.
      store.addImporter(asInt(in[0]), {name, name}, asInt(in[2]), asText(in[3]),
                        platform::data::DateTime::now());
      reply.body = noResult();
    } else if (method == "AddItem" || method == "AddProd") {
      const bool item = method == "AddItem";
      const auto in = decodeInputs(
          method, body,
          {{"OrgID", T::Integer}, {"Name", T::Text, item ? kItemNameLength : kProducerNameLength}});
      requireSame(asInt(in[0]), requireSession(req, store, reply), "OrgID");
      const std::string& name = asText(in[1]);
      if (blank(name)) throw badRequest(item ? "The item's name is empty" : "The producer's name is empty");
      if (item) {
        store.addItem(asInt(in[0]), {name, name}, std::nullopt);
      } else {
        // The company is read again only for its city, which the new producer takes over; without
        // a company or a city the field stays empty.
        const auto company = store.companyById(asInt(in[0]));
        store.addProducer(asInt(in[0]), {name, name}, company ? company->cityId : std::nullopt);
      }
      reply.body = noResult();
    } else {
      throw RequestError(Status::NotFound, "Unknown server method '" + method + "'");
    }
  }

  // Delays the attempt as the throttle asks, checks the password and opens a session. Returns 1 or
  // 0 as the client's result, so a refused login is an ordinary answer and not an error.
  int logIn(Store& store, std::int32_t registration, const std::string& password, const std::string& address,
            Reply& reply) {
    const std::string byRegistration = "registration:" + std::to_string(registration);
    const std::string byAddress = "address:" + address;
    // Failures are counted per registration and per address, and the longer of the two delays
    // applies, not their sum: 250 ms and 1000 ms make 1000 ms. Changing the address therefore does
    // not escape the count of the registration.
    const auto delay = std::max(throttle.delayFor(byRegistration), throttle.delayFor(byAddress));
    if (delay.count() > 0) {
      if (settings.stats) stats.loginDelayed();
      std::this_thread::sleep_for(delay);
    }
    const auto company = store.companyByRegistration(registration);
    if (!company || !verifyPassword(company->passwordHash, password)) {
      throttle.failed(byRegistration);
      throttle.failed(byAddress);
      return 0;
    }
    // Reached only after a right password; both counters are told, just as both are on a failure.
    throttle.succeeded(byRegistration);
    throttle.succeeded(byAddress);
    const std::string token = newSessionToken();
    // The store gets only the hash. The token itself exists in this reply alone and cannot be read
    // back later. The two times are the expiry and the present moment.
    store.createSession(tokenHash(token), company->id, utcNow(settings.sessionLifetime), utcNow());
    reply.sessionToken = token;
    reply.organisation = company->id;
    return 1;
  }

  /// Checks a provider's parameters: only the ones it takes, and the organisation must be the session's.
  /// Returns the organisation to select (nullopt: none given).
  std::optional<std::int32_t> organisationOf(const ProviderDef& provider, const Params& params,
                                             std::int32_t sessionCompany) const {
    // Goes through all names before any value is used, so a misspelt parameter is refused and not
    // silently ignored. The certificate's key is accepted only by providers of the Certificate
    // kind.
    for (const auto& [name, value] : params)
      if (name != provider.organisationParam() &&
          !(provider.kind == ListKind::Certificate && name == kKeyColumn))
        throw badRequest("Provider " + std::string(provider.name) + " has no parameter '" + name + "'");
    const auto it = params.find(std::string(provider.organisationParam()));
    if (it == params.end()) return std::nullopt;
    // Naming another organisation is refused even though the caller has a valid session.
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

  // Returns a reference to the provider's own definition; an unknown name ends the request with a
  // 404.
  static const ProviderDef& providerNamed(const std::string& name) {
    const ProviderDef* provider = findProvider(name);
    if (!provider) throw RequestError(Status::NotFound, "Unknown provider '" + name + "'");
    return *provider;
  }

  // Answers with a provider's rows. A shared one needs no session and takes no parameters; for the
  // rest the session comes first and limits which organisation may be named.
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
    const std::int32_t company = requireSession(req, store, reply);
    const auto organisation = organisationOf(provider, params, company);
    std::optional<std::int32_t> certificate;
    if (provider.kind == ListKind::Certificate) {
      // For a certificate the organisation is not optional: without it, the key alone would select
      // a certificate without regard to its owner.
      if (!organisation) throw forbidden("COMID must name the organisation of this session");
      const auto key = params.find(std::string(kKeyColumn));
      if (key == params.end()) throw badRequest("Provider " + name + " needs the parameter 'KARVENID'");
      certificate = key->second;
    }
    reply.body = wire::encodeProviderData(store.open(provider, organisation, certificate));
  }

  // Only providers of the Certificate kind can be written. The request is decoded against the
  // provider's fields before a connection is taken, so a malformed one does not occupy the pool.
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
    auto db = pool.acquire();
    Store store(*db);
    const std::int32_t company = requireSession(req, store, reply);
    // Called for its checks alone, which throw; the result is not needed, because the apply is
    // given the session's company.
    organisationOf(provider, request.params, company);
    reply.body = wire::encodeApplyResult(applies.apply(*db, company, request));
  }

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
    // The line is put together first and written under the lock in one piece, so lines of several
    // threads do not mix and the lock is held only for the output.
    std::lock_guard lock(logMutex);
    std::cerr << line.str() << std::flush;
  }

  // Wraps each handler: it times it, turns exceptions into error answers and writes the log line.
  // Handlers can thus throw at any point and leave the reply half filled.
  template <typename Handler>
  HttpResponse serve(const std::string& what, const HttpRequest& req, Handler handler) {
    const auto started = std::chrono::steady_clock::now();
    Reply reply;
    std::string failure;
    try {
      handler(reply);
    } catch (const RequestError& e) {
      reply.status = statusCode(e.status());
      reply.body = wire::errorBody(e.what());
    } catch (const DatabaseError& e) {
      // The details go to the log only; the client gets a general sentence. A RequestError, by
      // contrast, carries a text meant for the client.
      failure = std::string("database: ") + e.what();
      reply.status = statusCode(Status::ServerError);
      // The body is replaced as a whole, so nothing of a half-built answer is sent along with the
      // error.
      reply.body = wire::errorBody("The server's database failed");
    } catch (const std::exception& e) {
      failure = e.what();
      reply.status = statusCode(Status::ServerError);
      reply.body = wire::errorBody("The server failed to answer");
    }
    // A failed request must not hand out a session, even if the handler had already set a token
    // before it threw.
    if (reply.status != kOk) reply.sessionToken.reset();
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
    // A view into req.path, which outlives it as the request stays in place for the whole call.
    const std::string_view path = req.path;
    const std::string context = wire::kContext;
    const std::string methods = context + "rest/" + wire::kServerClass + "/";
    const std::string providers = context + "provider/";
    // The name check also refuses an empty name and one with a further slash; such a path falls
    // through to the 404 at the end.
    if (req.method == "POST" && path.starts_with(methods) && identifier(path.substr(methods.size()))) {
      const std::string method(path.substr(methods.size()));
      return serve(method, req, [&](Reply& reply) { callMethod(method, req, reply); });
    }
    if (req.method == "POST" && path.starts_with(providers)) {
      const std::string_view rest = path.substr(providers.size());
      // Splits "Name/open" into the name and "open". Without a slash, find() gives npos: the name
      // is then the whole rest and the action is empty, which the test below refuses.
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
    if (req.method == "GET" && path == wire::healthPath())
      return serve("health", req, [&](Reply& reply) {
        // A stopping server reports 503 before it touches the database, so whoever polls this
        // address can send requests elsewhere while running ones finish.
        if (http->draining()) throw RequestError(Status::Unavailable, "The server is stopping");
        auto db = pool.acquire();
        if (!Store(*db).healthy()) throw RequestError(Status::Unavailable, "The database is not ready");
        reply.body = {{"status", "ok"}};
      });
    // Answered without serve(), so reading the statistics writes no log line. When they are
    // switched off, the path falls through to the 404 like any unknown one.
    if (settings.stats && req.method == "GET" && path == context + "stats") {
      auto snapshot = stats.snapshot();
      const auto committed = applies.counts();
      snapshot["applyCommits"] = committed.batches;
      snapshot["appliesCommittedTogether"] = committed.applies;
      snapshot["openConnections"] = http->openConnections();
      snapshot["refusedConnections"] = http->refusedConnections();
      HttpResponse res;
      res.body = snapshot.dump();
      return res;
    }
    // The path comes from the client, so it is shortened before it becomes the name in the log.
    return serve(req.method + " " + std::string(path.substr(0, kLoggedPathLength)), req,
                 [](Reply&) { throw RequestError(Status::NotFound, "Unknown address"); });
  }

  void handle(HttpRequest req, const Respond& respond) {
    HttpResponse res = route(req);
    // Requests for the statistics are left out, so reading the counters does not change them.
    // Counting comes before the answer, so a client that has its answer finds the request counted.
    if (settings.stats && req.path != std::string(wire::kContext) + "stats") stats.count(req.path, req.peer);
    respond(std::move(res));
  }
};

// The HTTP server is built in the body, after Impl is complete, because its callbacks use the
// finished object.
ChamberServer::ChamberServer(ServerSettings settings, DatabasePool::Factory openDatabase)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(openDatabase))) {
  auto& s = impl_->settings;
  // The same lower bound as for the connection pool, so there is one connection for each worker.
  s.http.workerThreads = std::max(1, s.threads);
  // The callbacks keep a plain pointer to Impl. That holds because Impl owns the HTTP server and
  // destroys it before its other members.
  impl_->http = std::make_unique<HttpServer>(
      s.http, [impl = impl_.get()](HttpRequest req, Respond respond) { impl->handle(std::move(req), respond); },
      [impl = impl_.get()](const std::string& what, const std::string& client, int status) {
        // These lines have no scheme, organisation or duration, as they do not come from a
        // handler.
        impl->log(what, client, {}, std::nullopt, status, std::nullopt);
      });
}

// Defined here because the unique_ptr needs the complete Impl to destroy it.
ChamberServer::~ChamberServer() = default;

int ChamberServer::bind() {
  return impl_->http->bind();
}

void ChamberServer::run() {
  impl_->http->run();
}

// Once the HTTP layer reports that it is draining, the health address answers 503.
void ChamberServer::drain() {
  impl_->http->drain();
}

void ChamberServer::stop() {
  impl_->http->stop();
}

// Passes on the HTTP server's answer, with the bound as the longest time to wait.
bool ChamberServer::waitUntilIdle(std::chrono::milliseconds bound) {
  return impl_->http->waitUntilIdle(bound);
}

}  // namespace chamber
