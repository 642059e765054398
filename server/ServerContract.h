// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/remote/Connection.h"
#include "server/Contract.h"

namespace server {

/// Where the chamber server is and how it is reached. The host and port are built in (CMake settings
/// ORIGIN_SERVER_HOST / ORIGIN_SERVER_PORT); --server HOST:PORT overrides them.
struct ConnectionSettings {
  std::string driver = "DataSnap";
  std::string communicationProtocol = "tcp/ip";
  std::string ipVersion = "IP_IPv4";
  std::string host;
  int port = platform::remote::wire::kDefaultPort;
  int proxyPort = platform::remote::wire::kDefaultPort;
  std::string context = "datasnap/";
  std::string filters = "{}";
  bool loginPrompt = false;
};

ConnectionSettings builtInSettings();
platform::remote::Endpoint endpointOf(const ConnectionSettings& settings);

/// A change of one of the company's certificates by the chamber, as WaitChanges tells it.
struct CertificateChange {
  std::int32_t sequence = 0;
  std::int32_t certificate = 0;  ///< KARVENID
  std::string action;            ///< take, release, return, reject, issue, revoke
  std::optional<std::int32_t> state;
  std::string invoiceNumber;
  std::string issuedNumber;
  std::string reason;
  bool operator==(const CertificateChange&) const = default;
};

/// WaitChanges' answer: the changes after the number asked, and the number to ask after next.
struct Changes {
  std::int32_t next = 0;
  std::vector<CertificateChange> changes;
};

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
  /// Opens a new session for the company of this connection's session, which may have ended: 1 when
  /// `Pass` is its password (the connection then holds the new token), 0 when it is not.
  std::int32_t ReLogIn(const std::string& Pass);
  void AddImp(std::int32_t OrgID, const std::string& Name, std::int32_t Country, const std::string& Address);
  void AddItem(std::int32_t OrgID, const std::string& Name);
  void AddProd(std::int32_t OrgID, const std::string& Name);
  /// Waits on the server for the chamber's changes of the session company's certificates after `After`
  /// (below 0: none, only where the feed stands); see Wire.h.
  Changes WaitChanges(std::int32_t After);

 private:
  platform::remote::Connection& connection_;
};

/// Provider names and their parameter names, as the contract describes them.
namespace providers = contract::providers;

}  // namespace server
