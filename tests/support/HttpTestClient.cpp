// SPDX-License-Identifier: MIT
#include "tests/support/HttpTestClient.h"

#include <httplib.h>

#include <stdexcept>

#include "platform/remote/Wire.h"

namespace testsupport {

namespace wire = platform::remote::wire;

// How long a read waits for the server before the call counts as unanswered.
constexpr std::chrono::minutes kAnswerWait{2};

// One connection kept alive across calls; without Nagle's delay, small requests go out at once.
struct HttpTestClient::Impl {
  httplib::Client client;
  Impl(const std::string& host, int port) : client(host, port) {
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    // Not the library's 5 s: logins wait for their password checks, which queue when many come at once and
    // are slow in the sanitized build on a busy machine.
    client.set_read_timeout(kAnswerWait);
  }
};

HttpTestClient::HttpTestClient(const std::string& host, int port)
    : impl_(std::make_unique<Impl>(host, port)) {}
// Defaulted here, where Impl is complete: deleting it through a unique_ptr needs the full type.
HttpTestClient::~HttpTestClient() = default;

namespace {

HttpAnswer answerOf(const httplib::Result& res) {
  HttpAnswer a;
  // Without a response the answer keeps its defaults; nothing is thrown, so callers have to look
  // at the status.
  if (!res) return a;
  a.status = res->status;
  // With exceptions turned off, a body that is not JSON parses to a discarded value, and the raw
  // text is kept as a JSON string instead.
  a.body = nlohmann::json::parse(res->body, nullptr, false);
  if (a.body.is_discarded()) a.body = res->body;
  a.sessionToken = res->get_header_value(wire::kSessionHeader);
  a.retryAfter = res->get_header_value("Retry-After");
  a.challenge = res->get_header_value(wire::kChallengeHeader);
  return a;
}

// Empty values are left out, so a request without a token carries no Authorization header at all.
httplib::Headers headersOf(const std::string& token, const std::map<std::string, std::string>& extra) {
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  for (const auto& [name, value] : extra)
    if (!value.empty()) headers.emplace(name, value);
  return headers;
}

}  // namespace

HttpAnswer HttpTestClient::post(const std::string& path, const std::string& rawBody) {
  return answerOf(impl_->client.Post(path.c_str(), headersOf(token_, headers_), rawBody, "application/json"));
}

HttpAnswer HttpTestClient::get(const std::string& path) {
  return answerOf(impl_->client.Get(path.c_str(), headersOf(token_, headers_)));
}

HttpAnswer HttpTestClient::call(const std::string& method, const nlohmann::json& inputs) {
  return post(wire::methodPath(method), inputs);
}

HttpAnswer HttpTestClient::open(const std::string& provider, const nlohmann::json& params) {
  // Opening wraps the parameters in an object under "params", while apply sends its body as given.
  return post(wire::providerOpenPath(provider), nlohmann::json{{"params", params}});
}

HttpAnswer HttpTestClient::apply(const std::string& provider, const nlohmann::json& body) {
  return post(wire::providerApplyPath(provider), body);
}

// Throws on any status but 200. A token in the answer replaces the stored one and goes with every
// later request; an answer without one leaves the old token in place.
int HttpTestClient::logIn(int registration, const std::string& password) {
  const auto a = call("IsOk", nlohmann::json::array({registration, password}));
  if (a.status != 200) throw std::runtime_error("IsOk answered " + std::to_string(a.status));
  if (!a.sessionToken.empty()) token_ = a.sessionToken;
  return a.body.at("result").at(0).get<int>();
}

}  // namespace testsupport
