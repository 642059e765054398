// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace testsupport {

/// One answer of the server as a test sees it.
struct HttpAnswer {
  int status = 0;            ///< 0 when the request failed in transport
  nlohmann::json body;       ///< parsed JSON, or a JSON string holding the raw body when it is not JSON
  std::string sessionToken;  ///< X-Session-Token, empty when absent
  std::string retryAfter;    ///< Retry-After, empty when absent
  std::string challenge;     ///< WWW-Authenticate, empty when absent
};

/// A plain keep-alive HTTP client for talking to origin-server in tests, below the product's own
/// connection: it sends exactly what it is given.
class HttpTestClient {
 public:
  HttpTestClient(const std::string& host, int port);
  ~HttpTestClient();
  HttpTestClient(const HttpTestClient&) = delete;
  HttpTestClient& operator=(const HttpTestClient&) = delete;

  /// Bearer token sent with every later request; empty sends none.
  void setToken(std::string token) { token_ = std::move(token); }
  const std::string& token() const { return token_; }
  /// A header sent with every later request (an empty value: none).
  void setHeader(const std::string& name, std::string value) { headers_[name] = std::move(value); }

  HttpAnswer post(const std::string& path, const std::string& rawBody);
  HttpAnswer post(const std::string& path, const nlohmann::json& body) { return post(path, body.dump()); }
  HttpAnswer get(const std::string& path);

  /// TServerMethods1.<method>(inputs).
  HttpAnswer call(const std::string& method, const nlohmann::json& inputs);
  /// Opens a provider with integer parameters ({"OrgID":7}).
  HttpAnswer open(const std::string& provider, const nlohmann::json& params = nlohmann::json::object());
  HttpAnswer apply(const std::string& provider, const nlohmann::json& body);
  /// IsOk(registration, password); on success keeps the session token. Returns IsOk's result.
  int logIn(int registration, const std::string& password);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string token_;
  std::map<std::string, std::string> headers_;
};

}  // namespace testsupport
