// SPDX-License-Identifier: MIT
#include "server/ServerContract.h"

#include <nlohmann/json.hpp>

#include "server/BuiltIn.h"

namespace server {

namespace {

using nlohmann::json;
using platform::remote::RemoteError;

std::int32_t integerResult(const json& result, const char* method) {
  if (!result.is_array() || result.size() != 1 || !result[0].is_number_integer())
    throw RemoteError(0, std::string(method) + ": the server's answer is not an integer");
  return result[0].get<std::int32_t>();
}

std::string textResult(const json& result, const char* method) {
  if (!result.is_array() || result.size() != 1) throw RemoteError(0, std::string(method) + ": no result");
  if (result[0].is_null()) return {};
  if (!result[0].is_string()) throw RemoteError(0, std::string(method) + ": the server's answer is not a text");
  return result[0].get<std::string>();
}

}  // namespace

ConnectionSettings builtInSettings() {
  ConnectionSettings s;
  s.host = kBuiltInHost;
  s.port = kBuiltInPort;
  s.proxyPort = kBuiltInPort;
  return s;
}

platform::remote::Endpoint endpointOf(const ConnectionSettings& settings) {
  platform::remote::Endpoint e;
  e.host = settings.host;
  e.port = settings.port;
  return e;
}

std::int32_t ServerMethods::GetVer() { return integerResult(connection_.callMethod("GetVer", json::array()), "GetVer"); }

std::int32_t ServerMethods::IsOk(std::int32_t QorID, const std::string& Pass) {
  return integerResult(connection_.callMethod("IsOk", json::array({QorID, Pass})), "IsOk");
}

std::string ServerMethods::ComName(std::int32_t OrgID) {
  return textResult(connection_.callMethod("ComName", json::array({OrgID})), "ComName");
}

std::string ServerMethods::ComNameE(std::int32_t OrgID) {
  return textResult(connection_.callMethod("ComNameE", json::array({OrgID})), "ComNameE");
}

std::int32_t ServerMethods::ComID(std::int32_t OrgID) {
  return integerResult(connection_.callMethod("ComID", json::array({OrgID})), "ComID");
}

void ServerMethods::LogOut() {
  connection_.callMethod("LogOut", json::array());
  connection_.forgetSession();
}

void ServerMethods::AddImp(std::int32_t OrgID, const std::string& Name, std::int32_t Country,
                           const std::string& Address) {
  connection_.callMethod("AddImp", json::array({OrgID, Name, Country, Address}));
}

void ServerMethods::AddItem(std::int32_t OrgID, const std::string& Name) {
  connection_.callMethod("AddItem", json::array({OrgID, Name}));
}

void ServerMethods::AddProd(std::int32_t OrgID, const std::string& Name) {
  connection_.callMethod("AddProd", json::array({OrgID, Name}));
}

}  // namespace server
