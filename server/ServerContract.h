// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "platform/remote/Connection.h"

namespace server {

/// Where the chamber server is and how it is reached. The host and port are built in (CMake settings
/// ORIGIN_SERVER_HOST / ORIGIN_SERVER_PORT); --server HOST:PORT overrides them.
struct ConnectionSettings {
  std::string driver = "DataSnap";
  std::string communicationProtocol = "tcp/ip";
  std::string ipVersion = "IP_IPv4";
  std::string host;
  int port = 211;
  int proxyPort = 211;
  std::string context = "datasnap/";
  std::string filters = "{}";
  bool loginPrompt = false;
};

ConnectionSettings builtInSettings();
platform::remote::Endpoint endpointOf(const ConnectionSettings& settings);

/// Typed calls of the server methods of TServerMethods1. Each blocks until the server answers and
/// throws platform::remote::RemoteError with the server's or the transport's text.
class ServerMethods {
 public:
  explicit ServerMethods(platform::remote::Connection& connection) : connection_(connection) {}

  std::int32_t GetVer();
  std::int32_t IsOk(std::int32_t QorID, const std::string& Pass);
  std::string ComName(std::int32_t OrgID);
  std::string ComNameE(std::int32_t OrgID);
  std::int32_t ComID(std::int32_t OrgID);
  /// Ends the session of this connection at the server and forgets its token.
  void LogOut();
  void AddImp(std::int32_t OrgID, const std::string& Name, std::int32_t Country, const std::string& Address);
  void AddItem(std::int32_t OrgID, const std::string& Name);
  void AddProd(std::int32_t OrgID, const std::string& Name);

 private:
  platform::remote::Connection& connection_;
};

/// Provider names and their parameter names.
namespace providers {
inline constexpr const char* kCertificate = "DataSetProvider1";  // params COMID, KARVENID
inline constexpr const char* kCertList = "CertListPR";           // param OrgID
inline constexpr const char* kItems = "ItemsPR";
inline constexpr const char* kItemsE = "ItemsEPR";
inline constexpr const char* kProducers = "ProPR";
inline constexpr const char* kProducersE = "ProEPR";
inline constexpr const char* kImporters = "ImporterPR";
inline constexpr const char* kImportersE = "ImporterEPR";
inline constexpr const char* kCountries = "CountryPR";
inline constexpr const char* kCountriesE = "CountryEPR";
inline constexpr const char* kCurrencies = "CurPR";
inline constexpr const char* kCurrenciesE = "CurEPR";
inline constexpr const char* kTransport = "TransPR";
inline constexpr const char* kTransportE = "TransEPR";
inline constexpr const char* kWeightUnits = "UnitPR";
inline constexpr const char* kWeightUnitsE = "UnitEPR";
inline constexpr const char* kQuantityUnits = "Unit2PR";
inline constexpr const char* kQuantityUnitsE = "Unit2EPR";
inline constexpr const char* kPackageUnits = "Unit3PR";
inline constexpr const char* kPackageUnitsE = "Unit3EPR";

inline constexpr const char* kParamOrgID = "OrgID";
inline constexpr const char* kParamCOMID = "COMID";
inline constexpr const char* kParamKARVENID = "KARVENID";
}  // namespace providers

}  // namespace server
