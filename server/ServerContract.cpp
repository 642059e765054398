// SPDX-License-Identifier: MIT
#include "server/ServerContract.h"

#include <nlohmann/json.hpp>

#include "server/BuiltIn.h"

namespace server {

namespace {

using nlohmann::json;
using platform::remote::RemoteError;
namespace methods = contract::methods;

// A result travels as an array of exactly one element, so [7] gives 7, while [], [7, 8], [null]
// and [7.0] all throw. The error has code 0 and starts with the method's name, which tells the
// caller which call failed.
std::int32_t integerResult(const json& result, const char* method) {
  if (!result.is_array() || result.size() != 1 || !result[0].is_number_integer())
    throw RemoteError(0, std::string(method) + ": the server's answer is not an integer");
  return result[0].get<std::int32_t>();
}

std::string textResult(const json& result, const char* method) {
  if (!result.is_array() || result.size() != 1) throw RemoteError(0, std::string(method) + ": no result");
  // A null counts as an empty text, not an error, so callers cannot tell the two apart.
  if (result[0].is_null()) return {};
  if (!result[0].is_string())
    throw RemoteError(0, std::string(method) + ": the server's answer is not a text");
  return result[0].get<std::string>();
}

}  // namespace

// Both ports take the built-in port; the remaining settings keep the defaults of their
// declarations.
ConnectionSettings builtInSettings() {
  ConnectionSettings s;
  s.host = kBuiltInHost;
  s.port = kBuiltInPort;
  s.proxyPort = kBuiltInPort;
  return s;
}

// Only host and port carry over; changing another setting has no effect on the endpoint.
platform::remote::Endpoint endpointOf(const ConnectionSettings& settings) {
  platform::remote::Endpoint e;
  e.host = settings.host;
  e.port = settings.port;
  return e;
}

std::int32_t ServerMethods::GetVer() {
  return integerResult(connection_.callMethod(methods::kGetVer, json::array()), methods::kGetVer);
}

std::int32_t ServerMethods::IsOk(std::int32_t QorID, const std::string& Pass) {
  return integerResult(connection_.callMethod(methods::kIsOk, json::array({QorID, Pass})), methods::kIsOk);
}

std::string ServerMethods::ComName(std::int32_t OrgID) {
  return textResult(connection_.callMethod(methods::kComName, json::array({OrgID})), methods::kComName);
}

std::string ServerMethods::ComNameE(std::int32_t OrgID) {
  return textResult(connection_.callMethod(methods::kComNameE, json::array({OrgID})), methods::kComNameE);
}

std::int32_t ServerMethods::ComID(std::int32_t OrgID) {
  return integerResult(connection_.callMethod(methods::kComID, json::array({OrgID})), methods::kComID);
}

// The server is told before the token is forgotten. If the call throws, forgetSession is not
// reached and the connection keeps its token.
void ServerMethods::LogOut() {
  connection_.callMethod("LogOut", json::array());
  connection_.forgetSession();
}

std::int32_t ServerMethods::ReLogIn(const std::string& Pass) {
  return integerResult(connection_.callMethod(methods::kReLogIn, json::array({Pass})), methods::kReLogIn);
}

// Inputs are matched by position, so the array must keep this order. The answer is dropped: a
// failure shows only as an exception.
void ServerMethods::AddImp(std::int32_t OrgID, const std::string& Name, std::int32_t Country,
                           const std::string& Address) {
  connection_.callMethod(methods::kAddImp, json::array({OrgID, Name, Country, Address}));
}

void ServerMethods::AddItem(std::int32_t OrgID, const std::string& Name) {
  connection_.callMethod(methods::kAddItem, json::array({OrgID, Name}));
}

void ServerMethods::AddProd(std::int32_t OrgID, const std::string& Name) {
  connection_.callMethod(methods::kAddProd, json::array({OrgID, Name}));
}

Changes ServerMethods::WaitChanges(std::int32_t After) {
  // The whole answer is needed here because the changes stand beside "result", not inside it.
  const json answer = connection_.callMethodAnswer(methods::kWaitChanges, json::array({After}));
  Changes out;
  out.next = integerResult(answer.at("result"), methods::kWaitChanges);
  const auto list = answer.find("changes");
  // An empty array is valid and means no changes; a missing or non-array value is an error.
  if (list == answer.end() || !list->is_array())
    throw RemoteError(0, std::string(methods::kWaitChanges) + ": the server's answer has no changes");
  // The texts are optional: a missing, null or non-text member reads as empty.
  const auto text = [](const json& line, const char* name) {
    const auto it = line.find(name);
    return it != line.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  for (const json& line : *list) {
    // Both numbers are mandatory, and one bad line discards the whole answer. Each contains test
    // must precede its lookup, because operator[] on a const json requires the key to exist.
    if (!line.is_object() || !line.contains("sequence") || !line["sequence"].is_number_integer() ||
        !line.contains("certificate") || !line["certificate"].is_number_integer())
      throw RemoteError(0, std::string(methods::kWaitChanges) + ": a change without its numbers");
    CertificateChange c;
    c.sequence = line["sequence"].get<std::int32_t>();
    c.certificate = line["certificate"].get<std::int32_t>();
    c.action = text(line, "action");
    // Without an integer state the optional stays empty, which keeps "not told" distinct from 0.
    if (const auto state = line.find("state"); state != line.end() && state->is_number_integer())
      c.state = state->get<std::int32_t>();
    c.invoiceNumber = text(line, "invoiceNumber");
    c.issuedNumber = text(line, "issuedNumber");
    c.reason = text(line, "reason");
    out.changes.push_back(std::move(c));
  }
  return out;
}

}  // namespace server
