// SPDX-License-Identifier: MIT
#include "chamber/Server.h"

#include <httplib.h>

#include <atomic>
#include <ctime>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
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
constexpr int kPassLength = contract::kPasswordMaxLength;
using contract::kImporterAddressLength;
using contract::kImporterNameLength;
using contract::kItemNameLength;
using contract::kProducerNameLength;
constexpr std::size_t kLoggedPathLength = 120;
constexpr std::size_t kTokenHexLength = 64;
constexpr std::size_t kMaxKnownSessions = 100000;

DateTime utcNow(std::chrono::seconds offset = std::chrono::seconds{0}) {
  const std::time_t t = std::time(nullptr) + offset.count();
  std::tm tm{};
  gmtime_r(&t, &tm);
  return DateTime{{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

int statusCode(Status s) {
  return static_cast<int>(s);
}

/// A text counts as empty when only characters of code 32 or below are left.
bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

/// One input of a server method as declared: its name, type and the longest text the store keeps.
struct Input {
  const char* name;
  platform::data::FieldType type;
  int size = 0;
};

/// Decodes the inputs of a method call; every input is required.
std::vector<platform::data::Value> decodeInputs(const std::string& method, const json& body,
                                                const std::vector<Input>& inputs) {
  if (!body.is_array()) throw badRequest("The inputs of " + method + " must be a JSON array");
  if (body.size() != inputs.size())
    throw badRequest(method + " takes " + std::to_string(inputs.size()) + " inputs, " +
                     std::to_string(body.size()) + " given");
  std::vector<platform::data::Value> out;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (body[i].is_null()) throw badRequest(std::string("Input '") + inputs[i].name + "' must not be empty");
    try {
      out.push_back(wire::decodeValue(body[i], inputs[i].type, inputs[i].size, inputs[i].name));
    } catch (const wire::WireError& e) {
      throw badRequest(e.what());
    }
  }
  return out;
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
  int status = kOk;
  json body;
  std::optional<std::string> sessionToken;
  std::optional<std::int32_t> organisation;
};

/// Counters behind GET /datasnap/stats.
class Stats {
 public:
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

struct ChamberServer::Impl {
  ServerSettings settings;
  DatabasePool pool;
  LoginThrottle throttle;
  Stats stats;
  ApplyQueue applies;
  std::unique_ptr<httplib::Server> http;
  std::mutex logMutex;
  std::mutex activeMutex;
  std::condition_variable idle;
  int active = 0;
  std::atomic<bool> draining{false};
  /// Sessions found in the store, kept until they expire. A session never ends before its time, so a
  /// token found once needs no further look-up; one opened on another instance is found in the store
  /// on its first use here.
  std::mutex sessionMutex;
  std::unordered_map<std::string, Session> knownSessions;

  /// Counts a request as being handled while it lives.
  struct ActiveRequest {
    Impl& impl;
    explicit ActiveRequest(Impl& i) : impl(i) {
      std::lock_guard lock(impl.activeMutex);
      ++impl.active;
    }
    ~ActiveRequest() {
      {
        std::lock_guard lock(impl.activeMutex);
        --impl.active;
      }
      impl.idle.notify_all();
    }
    ActiveRequest(const ActiveRequest&) = delete;
    ActiveRequest& operator=(const ActiveRequest&) = delete;
  };

  Impl(ServerSettings s, DatabasePool::Factory factory)
      : settings(std::move(s)),
        pool(std::move(factory), static_cast<std::size_t>(std::max(1, settings.threads))),
        throttle(settings.throttle) {}

  // -- requests ------------------------------------------------------------------------------------------

  /// The caller's session company, from "Authorization: Bearer <token>"; nullopt when there is none.
  std::optional<std::int32_t> session(const httplib::Request& req, Store& store) {
    const std::string header = req.get_header_value("Authorization");
    constexpr std::string_view kBearer = "Bearer ";
    if (!header.starts_with(kBearer)) return std::nullopt;
    const std::string token = header.substr(kBearer.size());
    if (token.size() != kTokenHexLength) return std::nullopt;
    const std::string hash = tokenHash(token);
    const DateTime now = utcNow();
    {
      std::lock_guard lock(sessionMutex);
      if (const auto it = knownSessions.find(hash); it != knownSessions.end()) {
        if (now < it->second.expiresUtc) return it->second.company;
        knownSessions.erase(it);
      }
    }
    const auto found = store.session(hash, now);
    if (!found) return std::nullopt;
    std::lock_guard lock(sessionMutex);
    if (knownSessions.size() >= kMaxKnownSessions) knownSessions.clear();
    knownSessions.insert_or_assign(hash, *found);
    return found->company;
  }

  std::int32_t requireSession(const httplib::Request& req, Store& store, Reply& reply) {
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

  static json parseBody(const httplib::Request& req) {
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) throw badRequest("The request body is not JSON");
    return body;
  }

  void callMethod(const std::string& method, const httplib::Request& req, Reply& reply) {
    using T = platform::data::FieldType;
    const json body = parseBody(req);
    auto db = pool.acquire();
    Store store(*db);
    if (method == "GetVer") {
      decodeInputs(method, body, {});
      reply.body = result(settings.clientVersion);
    } else if (method == "IsOk") {
      const auto in = decodeInputs(method, body, {{"QorID", T::Integer}, {"Pass", T::Text, kPassLength}});
      reply.body = result(logIn(store, asInt(in[0]), asText(in[1]), req.remote_addr, reply));
    } else if (method == "ComName" || method == "ComNameE" || method == "ComID") {
      const auto in = decodeInputs(method, body, {{"OrgID", T::Integer}});
      const auto company = store.companyById(requireSession(req, store, reply));
      if (!company) throw RequestError(Status::Unauthorized, "No valid session: log in first");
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
      requireSame(asInt(in[0]), requireSession(req, store, reply), "OrgID");
      const std::string& name = asText(in[1]);
      if (blank(name)) throw badRequest("The importer's name is empty");
      if (!store.countryExists(asInt(in[2])))
        throw badRequest("Country " + std::to_string(asInt(in[2])) + " does not exist");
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
        const auto company = store.companyById(asInt(in[0]));
        store.addProducer(asInt(in[0]), {name, name}, company ? company->cityId : std::nullopt);
      }
      reply.body = noResult();
    } else {
      throw RequestError(Status::NotFound, "Unknown server method '" + method + "'");
    }
  }

  int logIn(Store& store, std::int32_t registration, const std::string& password, const std::string& address,
            Reply& reply) {
    const std::string byRegistration = "registration:" + std::to_string(registration);
    const std::string byAddress = "address:" + address;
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
    throttle.succeeded(byRegistration);
    throttle.succeeded(byAddress);
    const std::string token = newSessionToken();
    store.createSession(tokenHash(token), company->id, utcNow(settings.sessionLifetime), utcNow());
    reply.sessionToken = token;
    reply.organisation = company->id;
    return 1;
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

  void openProvider(const std::string& name, const httplib::Request& req, Reply& reply) {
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
      if (!organisation) throw forbidden("COMID must name the organisation of this session");
      const auto key = params.find(std::string(kKeyColumn));
      if (key == params.end()) throw badRequest("Provider " + name + " needs the parameter 'KARVENID'");
      certificate = key->second;
    }
    reply.body = wire::encodeProviderData(store.open(provider, organisation, certificate));
  }

  void applyProvider(const std::string& name, const httplib::Request& req, Reply& reply) {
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
    organisationOf(provider, request.params, company);
    reply.body = wire::encodeApplyResult(applies.apply(*db, company, request));
  }

  // -- plumbing ------------------------------------------------------------------------------------------

  /// One line per request; `failure` is the server's own fault, never the request's content.
  void log(const std::string& what, const std::optional<std::int32_t>& organisation, int status,
           std::optional<double> millis, const std::string& failure = {}) {
    std::ostringstream line;
    line << "origin-server: " << what.substr(0, kLoggedPathLength)
         << " org=" << (organisation ? std::to_string(*organisation) : "-") << " status=" << status;
    if (millis) line << " ms=" << *millis;
    if (!failure.empty()) line << " failure=\"" << failure << '"';
    line << '\n';
    std::lock_guard lock(logMutex);
    std::cerr << line.str() << std::flush;
  }

  template <typename Handler>
  void serve(const std::string& what, httplib::Response& res, Handler handler) {
    const ActiveRequest counted(*this);
    const auto started = std::chrono::steady_clock::now();
    Reply reply;
    std::string failure;
    try {
      handler(reply);
    } catch (const RequestError& e) {
      reply.status = statusCode(e.status());
      reply.body = wire::errorBody(e.what());
    } catch (const DatabaseError& e) {
      failure = std::string("database: ") + e.what();
      reply.status = statusCode(Status::ServerError);
      reply.body = wire::errorBody("The server's database failed");
    } catch (const std::exception& e) {
      failure = e.what();
      reply.status = statusCode(Status::ServerError);
      reply.body = wire::errorBody("The server failed to answer");
    }
    if (reply.status != kOk) reply.sessionToken.reset();
    res.status = reply.status;
    if (reply.sessionToken) res.set_header(wire::kSessionHeader, *reply.sessionToken);
    // Replacing bad UTF-8 keeps a damaged stored text from turning the answer into a failure.
    res.set_content(reply.body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
    if (draining) res.set_header("Connection", "close");
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    log(what, reply.organisation, reply.status, took.count(), failure);
  }

  void routes() {
    const std::string context = wire::kContext;
    http->Post(context + "rest/" + wire::kServerClass + R"(/([A-Za-z0-9_]+))",
               [this](const httplib::Request& req, httplib::Response& res) {
                 const std::string method = req.matches[1];
                 serve(method, res, [&](Reply& reply) { callMethod(method, req, reply); });
               });
    http->Post(context + R"(provider/([A-Za-z0-9_]+)/(open|apply))",
               [this](const httplib::Request& req, httplib::Response& res) {
                 const std::string name = req.matches[1];
                 const std::string action = req.matches[2];
                 serve(name + " " + action, res, [&](Reply& reply) {
                   if (action == "open")
                     openProvider(name, req, reply);
                   else
                     applyProvider(name, req, reply);
                 });
               });
    http->Get(wire::healthPath(), [this](const httplib::Request&, httplib::Response& res) {
      serve("health", res, [&](Reply& reply) {
        if (draining) throw RequestError(Status::Unavailable, "The server is stopping");
        auto db = pool.acquire();
        if (!Store(*db).healthy()) throw RequestError(Status::Unavailable, "The database is not ready");
        reply.body = {{"status", "ok"}};
      });
    });
    if (settings.stats)
      http->Get(context + "stats", [this](const httplib::Request&, httplib::Response& res) {
        auto snapshot = stats.snapshot();
        const auto committed = applies.counts();
        snapshot["applyCommits"] = committed.batches;
        snapshot["appliesCommittedTogether"] = committed.applies;
        res.set_content(snapshot.dump(), "application/json");
      });
    // Answers the server library makes itself (no route, body too large) get the same error body.
    http->set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request& req,
                                                                        httplib::Response& res) {
      if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
      const std::string text =
          res.status == statusCode(Status::PayloadTooLarge)
              ? "The request body is larger than " + std::to_string(settings.maxBodyBytes) + " bytes"
          : res.status == statusCode(Status::NotFound) ? "Unknown address"
                                                       : "Bad request";
      res.set_content(wire::errorBody(text).dump(), "application/json");
      log(req.method + " " + req.path.substr(0, kLoggedPathLength), std::nullopt, res.status, std::nullopt);
      return httplib::Server::HandlerResponse::Handled;
    }));
    if (settings.stats)
      http->set_logger([this, context](const httplib::Request& req, const httplib::Response&) {
        if (req.path == context + "stats") return;
        stats.count(req.path, req.remote_addr + ":" + std::to_string(req.remote_port));
      });
  }
};

ChamberServer::ChamberServer(ServerSettings settings, DatabasePool::Factory openDatabase)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(openDatabase))) {
  auto& s = impl_->settings;
  if (s.tlsCert.empty() != s.tlsKey.empty())
    throw std::runtime_error("TLS needs both a certificate and a key");
  if (s.tlsCert.empty()) {
    impl_->http = std::make_unique<httplib::Server>();
  } else {
    auto tls = std::make_unique<httplib::SSLServer>(s.tlsCert.c_str(), s.tlsKey.c_str());
    if (!tls->is_valid()) throw std::runtime_error("The TLS certificate or key cannot be used");
    impl_->http = std::move(tls);
  }
  const int threads = std::max(1, s.threads);
  impl_->http->new_task_queue = [threads] {
    return new httplib::ThreadPool(static_cast<std::size_t>(threads));
  };
  impl_->http->set_payload_max_length(s.maxBodyBytes);
  // Headers and body go out in separate writes; without this each answer waits for a delayed ACK.
  impl_->http->set_tcp_nodelay(true);
  impl_->http->set_keep_alive_timeout(s.keepAlive.count());
  // One connection carries a whole client run.
  impl_->http->set_keep_alive_max_count(std::numeric_limits<int>::max());
  impl_->routes();
}

ChamberServer::~ChamberServer() = default;

int ChamberServer::bind() {
  auto& s = impl_->settings;
  if (s.port == 0) {
    const int port = impl_->http->bind_to_any_port(s.host);
    if (port < 0) throw std::runtime_error("Cannot listen on " + s.host);
    return port;
  }
  if (!impl_->http->bind_to_port(s.host, s.port))
    throw std::runtime_error("Cannot listen on " + s.host + ":" + std::to_string(s.port));
  return s.port;
}

void ChamberServer::run() {
  impl_->http->listen_after_bind();
}

void ChamberServer::drain() {
  impl_->draining = true;
}

void ChamberServer::stop() {
  impl_->http->stop();
}

bool ChamberServer::waitUntilIdle(std::chrono::milliseconds bound) {
  std::unique_lock lock(impl_->activeMutex);
  return impl_->idle.wait_for(lock, bound, [this] { return impl_->active == 0; });
}

}  // namespace chamber
