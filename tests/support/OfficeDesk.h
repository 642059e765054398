// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>

#include "tests/support/ServerProcess.h"

namespace testsupport {

/// What an issue gave a certificate.
struct IssuedCertificate {
  std::string number;
  std::string code;
};

/// The chamber's certification office working on a server's store from the test's own process, as the
/// staff API does: an officer's take, issue, return, reject and revoke, each with its audit line, and a
/// signing key of its own (registered in the store, so that the server's verification knows it).
class OfficeDesk {
 public:
  explicit OfficeDesk(const ServerProcess& server);
  ~OfficeDesk();
  OfficeDesk(const OfficeDesk&) = delete;
  OfficeDesk& operator=(const OfficeDesk&) = delete;

  void take(int karvenId);
  /// Takes the certificate when it is submitted, then issues it.
  IssuedCertificate issue(int karvenId);
  /// Takes the certificate when it is submitted, then returns it for correction.
  void sendBack(int karvenId, const std::string& reason);
  void reject(int karvenId, const std::string& reason);
  void revoke(int karvenId, const std::string& reason);

  /// The office key's public half (base64url).
  std::string publicKey() const;
  /// `text` signed by the office key (base64url), as an issue signs its document.
  std::string sign(const std::string& text) const;
  /// The public half of another key, which signed nothing of the chamber's.
  std::string otherPublicKey() const;
  /// `text` signed by that other key (base64url).
  std::string signWithOtherKey(const std::string& text) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
