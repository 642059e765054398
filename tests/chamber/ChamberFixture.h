// SPDX-License-Identifier: MIT
// A real origin-server shared by the tests of one suite, logged-in clients for both demo companies, and
// certificate rows built from the record's column list.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/HttpTestClient.h"
#include "tests/support/ServerProcess.h"

namespace chambertest {

using nlohmann::json;
using testsupport::HttpAnswer;
using testsupport::HttpTestClient;
using testsupport::ServerProcess;

inline constexpr int kDemoId = ServerProcess::kDemoCompanyId;
inline constexpr int kOtherId = ServerProcess::kSecondCompanyId;
inline constexpr int kDemoRegistration = ServerProcess::kDemoRegistration;
inline constexpr int kOtherRegistration = ServerProcess::kSecondRegistration;
inline constexpr const char* kCertificate = "DataSetProvider1";
inline constexpr const char* kRecordChanged = "Record not found or changed by another user";

/// A column of a provider as the client expects it: name, wire type, size.
struct Column {
  std::string name;
  std::string type;
  int size = 0;
  bool operator==(const Column&) const = default;
};

inline void PrintTo(const Column& c, std::ostream* os) {
  *os << c.name << ":" << c.type << "(" << c.size << ")";
}

/// The certificate's 86 columns in the record's order.
const std::vector<Column>& certificateColumns();

/// A full certificate row (every column; KARVENID 0) whose values differ per column and per `seed`, but
/// for the chamber's side: STATUS 1 and no SERIALNUMBER, as a company's client sends them.
json certificateRow(int companyId, const std::string& billSerial, int seed = 0);

/// An open's rows as objects keyed by field name.
std::vector<json> rowsOf(const HttpAnswer& open);

/// The apply body of DataSetProvider1 for a company.
json applyBody(int companyId, const json& delta, int maxErrors = 0);

/// One server for the whole suite; `demo` and `other` are logged in as the two demo companies.
class ChamberTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  static ServerProcess& server() { return *server_; }
  std::unique_ptr<HttpTestClient> newClient() const;
  std::unique_ptr<HttpTestClient> loggedIn(int registration) const;

  /// Inserts a certificate for the demo company and returns its KARVENID, found by its invoice number.
  int insertCertificate(HttpTestClient& client, int companyId, const std::string& billSerial, int seed = 0);
  /// The stored certificate, or null when the provider yields no row.
  json readCertificate(HttpTestClient& client, int companyId, int karvenId);

  void SetUp() override;

  std::unique_ptr<HttpTestClient> demo;
  std::unique_ptr<HttpTestClient> other;

 private:
  static std::unique_ptr<ServerProcess> server_;
  static std::string demoToken_;
  static std::string otherToken_;
};

}  // namespace chambertest
