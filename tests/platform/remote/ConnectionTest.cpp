// SPDX-License-Identifier: MIT
// The client connection against a real origin-server on a loopback port: method calls, providers, apply,
// the session token, error texts, keep-alive and reconnection, request counting, the bound on a whole request.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/data/DataSet.h"
#include "platform/remote/Connection.h"
#include "platform/remote/Wire.h"
#include "tests/platform/remote/TcpState.h"
#include "tests/support/HttpTestClient.h"
#include "tests/support/OfficeDesk.h"
#include "tests/support/ServerProcess.h"

namespace {

using platform::data::DataSet;
using platform::data::Date;
using platform::data::Value;
using platform::remote::Connection;
using platform::remote::Endpoint;
using platform::remote::RemoteError;
using testsupport::ServerProcess;
using json = nlohmann::json;

// 401 is expected when the connection has no session yet, 403 when it has a valid session that
// belongs to a different company.
constexpr int kUnauthorized = 401;
constexpr int kForbidden = 403;
constexpr std::int32_t kCompany = ServerProcess::kDemoCompanyId;
constexpr std::int32_t kOtherCompany = ServerProcess::kSecondCompanyId;

Endpoint endpointOf(const ServerProcess& server) {
  return Endpoint::parse(server.address());
}

/// The error a call raises; fails the test when it raises none.
template <class Call>
RemoteError errorOf(Call&& call) {
  // A missing error is recorded without stopping the test, so something must still be returned.
  // The -1 equals no status the callers compare with (0, 401, 403 or a server's 4xx and above), so
  // their own check fails as well and shows where.
  try {
    call();
  } catch (const RemoteError& e) {
    return e;
  }
  ADD_FAILURE() << "no error";
  return RemoteError(-1, "");
}

/// The server's counters once `ready` holds for them. The server counts a request after its answer is
/// written, so a count may lag the answer a client has already read.
template <class Ready>
json statsWhen(const ServerProcess& server, Ready&& ready) {
  // Running out of time is not reported here: after ten seconds the last counters are returned
  // even though ready does not hold. Callers therefore have to compare the returned values
  // themselves.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  json stats = server.stats();
  while (!ready(stats) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stats = server.stats();
  }
  return stats;
}

std::uint64_t total(const json& stats) {
  return stats.at("total").get<std::uint64_t>();
}

/// One server for the tests that do not stop it; each test uses a fresh connection.
class ConnectionTest : public ::testing::Test {
 protected:
  // Starting a server is shared by the whole suite, so whatever one test stores is still there for
  // the next. Tests must not count on an empty database or on absolute server counters.
  static void SetUpTestSuite() { server_ = std::make_unique<ServerProcess>(); }
  static void TearDownTestSuite() { server_.reset(); }

  // Returns void because ASSERT_EQ leaves the function with a bare return. The token the server
  // hands out stays with the given connection, so each connection has to log in for itself.
  void logIn(Connection& c, std::int32_t registration = ServerProcess::kDemoRegistration) {
    ASSERT_EQ(c.callMethod("IsOk", {registration, server_->password()}), json::array({1}));
  }

  static std::unique_ptr<ServerProcess> server_;
  // Built anew for every test, after the suite's set-up has filled server_. That gives each test a
  // connection with no session and with its request count at zero.
  Connection connection{endpointOf(*server_)};
};

std::unique_ptr<ServerProcess> ConnectionTest::server_;

TEST_F(ConnectionTest, OpenChecksTheServersHealth) {
  EXPECT_FALSE(connection.isOpen());
  connection.open();
  EXPECT_TRUE(connection.isOpen());
  // The health check is itself a counted request; asking isOpen() is not.
  EXPECT_EQ(connection.requestCount(), 1u);
}

TEST_F(ConnectionTest, MethodCallsAnswerTheirResults) {
  EXPECT_EQ(connection.callMethod("GetVer", json::array()), json::array({1}));
  // A wrong password is an ordinary answer of 0, not an error, so nothing is thrown here.
  EXPECT_EQ(connection.callMethod("IsOk", {ServerProcess::kDemoRegistration, "wrong password"}),
            json::array({0}));
  logIn(connection);
  const json name = connection.callMethod("ComName", {ServerProcess::kDemoRegistration});
  ASSERT_EQ(name.size(), 1u);
  EXPECT_FALSE(name[0].get<std::string>().empty());
  EXPECT_EQ(connection.callMethod("ComID", {ServerProcess::kDemoRegistration}), json::array({kCompany}));
  // A method without results answers an empty array, not null.
  EXPECT_EQ(connection.callMethod("AddItem", {kCompany, "Dates in boxes"}), json::array());
}

TEST_F(ConnectionTest, TheSessionTokenIsSentWithLaterRequestsAndReplacedByANewLogin) {
  const platform::data::Params own{{"OrgID", kCompany}};
  // Without a login the provider refuses with 401, and the failed login that follows must not
  // change that: only an accepted IsOk brings a session.
  EXPECT_EQ(errorOf([&] { connection.open("ItemsPR", own); }).status(), kUnauthorized);
  EXPECT_EQ(connection.callMethod("IsOk", {ServerProcess::kDemoRegistration, "wrong password"}),
            json::array({0}));
  EXPECT_EQ(errorOf([&] { connection.open("ItemsPR", own); }).status(), kUnauthorized);

  logIn(connection);
  EXPECT_FALSE(connection.open("ItemsPR", own).rows.empty());
  EXPECT_FALSE(connection.open("ProPR", own).rows.empty());

  logIn(connection, ServerProcess::kSecondRegistration);
  // The same parameters that worked a moment ago now give 403 and not 401: the second login's
  // token replaced the first, so the session is valid but belongs to the other company.
  EXPECT_EQ(errorOf([&] { connection.open("ItemsPR", own); }).status(), kForbidden);
  EXPECT_FALSE(connection.open("ItemsPR", {{"OrgID", kOtherCompany}}).rows.empty());
}

TEST_F(ConnectionTest, AServerErrorCarriesTheServersText) {
  // Each case is one faulty request written twice, as the raw path and body and as the call on the
  // connection. The two forms have to stay equivalent, or the texts compared below come from
  // different errors.
  struct Case {
    const char* path;
    json body;
    std::function<void(Connection&)> call;
  };
  const std::vector<Case> cases{
      {"/datasnap/rest/TServerMethods1/NoSuchMethod", json::array(),
       [](Connection& c) { c.callMethod("NoSuchMethod", json::array()); }},
      {"/datasnap/rest/TServerMethods1/IsOk", json::array({1}),
       [](Connection& c) { c.callMethod("IsOk", json::array({1})); }},
      {"/datasnap/provider/NoSuchPR/open",
       {{"params", json::object()}},
       [](Connection& c) { c.open("NoSuchPR", {}); }},
      {"/datasnap/provider/CountryPR/open",
       {{"params", {{"OrgID", 1}}}},
       [](Connection& c) {
         c.open("CountryPR", {{"OrgID", 1}});
       }},
      {"/datasnap/provider/CountryPR/apply",
       {{"params", json::object()}, {"maxErrors", 0}, {"delta", json::array()}},
       [](Connection& c) { c.apply("CountryPR", {}); }},
  };
  // The expected texts are fetched from the server over a plain HTTP client instead of being
  // written down here, so rewording a message on the server does not break this test.
  testsupport::HttpTestClient raw(server_->host(), server_->port());
  for (const Case& c : cases) {
    const auto expected = raw.post(c.path, c.body);
    // Makes sure the raw request really failed before its "error" member is read, which a
    // successful answer need not have.
    ASSERT_GE(expected.status, 400) << c.path;
    const RemoteError e = errorOf([&] { c.call(connection); });
    EXPECT_EQ(e.status(), expected.status) << c.path;
    EXPECT_EQ(e.what(), expected.body.at("error").get<std::string>()) << c.path;
  }
}

TEST_F(ConnectionTest, AListOpensAsADatasetAndIsFoundByKey) {
  DataSet countries("CountryPR");
  countries.setProvider(&connection, "CountryPR");
  countries.open();
  ASSERT_GT(countries.recordCount(), 100);
  // The key and name come from the first row, where the cursor stands after opening.
  const Value key = countries.field("CountryID").value();
  const std::string name = countries.field("Description").asText();
  // Moves to the last row first, so that the name check at the end passes only if locate() really
  // brought the cursor back to row 0.
  countries.moveTo(countries.recordCount() - 1);
  EXPECT_EQ(countries.findRow("CountryID", key), 0);
  EXPECT_TRUE(countries.locate("CountryID", key));
  EXPECT_EQ(countries.field("Description").asText(), name);
}

/// The certificate record as the client uses it: provider DataSetProvider1 selected by COMID and KARVENID.
class CertificateRecord {
 public:
  explicit CertificateRecord(Connection& c) {
    ds.setProvider(&c, "DataSetProvider1");
    ds.setParam("COMID", kCompany);
  }
  // Closing first lets one object be opened again and again with another KARVENID, each time
  // fetching the server's present row. COMID stays as the constructor set it. An id that no
  // certificate has, such as -1, gives an empty dataset ready for an insert.
  void open(std::int32_t karvenId) {
    ds.close();
    ds.setParam("KARVENID", karvenId);
    ds.open();
  }
  DataSet ds{"ClientDataSet1"};
};

// Relies on the list's order, newest first, and on the cursor standing on the first row after
// opening. It names the certificate just stored only when called right after the apply, on a
// connection logged in for kCompany.
std::int32_t newestCertificate(Connection& c) {
  DataSet list("CertList");
  list.setProvider(&c, "CertListPR");
  list.setParam("OrgID", kCompany);
  list.open();
  return list.field("KARVENID").asInteger();  // newest first
}

TEST_F(ConnectionTest, CertificateChangesAreAppliedAndAConflictIsRefusedWithNothingWritten) {
  logIn(connection);
  CertificateRecord record(connection);
  record.open(-1);
  EXPECT_TRUE(record.ds.isEmpty());
  record.ds.insert();
  // The new row is sent with KARVENID 0, and the id it was stored under is then read from the
  // certificate list.
  record.ds.field("KARVENID").setValue(0);
  record.ds.field("COMID").setValue(kCompany);
  record.ds.field("BILLSERIAL").setValue(std::string("INV-مرجع-1"));
  record.ds.field("BILLDATE").setValue(Date{2024, 5, 6});
  record.ds.field("TOTALAMOUNT_1").setValue(1250.75);
  // applyUpdates() returns the number of refused changes, so 0 means that everything was stored.
  EXPECT_EQ(record.ds.applyUpdates(0), 0);
  EXPECT_FALSE(record.ds.hasPendingChanges());

  const std::int32_t id = newestCertificate(connection);
  // Reopening under the stored id replaces the local row with the server's, so the checks below
  // see what was written and not what was typed in.
  record.open(id);
  ASSERT_EQ(record.ds.recordCount(), 1);
  EXPECT_EQ(record.ds.field("BILLSERIAL").asText(), "INV-مرجع-1");
  EXPECT_EQ(record.ds.field("BILLDATE").value(), Value(Date{2024, 5, 6}));
  EXPECT_EQ(record.ds.field("TOTALAMOUNT_1").asNumber(), 1250.75);

  // A second client changes the certificate first; the first one's change is then refused.
  Connection other(endpointOf(*server_));
  logIn(other);
  CertificateRecord theirs(other);
  // Both clients now hold the same stored row. Whichever applies first wins; the other's copy is
  // out of date from then on.
  theirs.open(id);
  theirs.ds.edit();
  theirs.ds.field("BILLSERIAL").setValue(std::string("theirs"));
  EXPECT_EQ(theirs.ds.applyUpdates(0), 0);

  record.ds.edit();
  record.ds.field("BILLSERIAL").setValue(std::string("mine"));
  // This copy still carries the serial from before the other client's update, so the change is
  // refused and counted as 1. It stays pending in the dataset and is dropped by the next open().
  EXPECT_EQ(record.ds.applyUpdates(0), 1);
  EXPECT_TRUE(record.ds.hasPendingChanges());
  theirs.open(id);
  EXPECT_EQ(theirs.ds.field("BILLSERIAL").asText(), "theirs");

  // After reopening, the delete finds the row and removes it.
  record.open(id);
  record.ds.deleteRecord();
  EXPECT_EQ(record.ds.applyUpdates(0), 0);
  record.open(id);
  EXPECT_TRUE(record.ds.isEmpty());
}

/// The connection as a dataset's provider, keeping the last apply's answer: the dataset itself reports
/// only how many changes were refused.
class AnswerKeeper : public platform::data::Provider {
 public:
  // Keeps a reference only, so the connection has to outlive the keeper.
  explicit AnswerKeeper(Connection& c) : connection_(c) {}
  platform::data::ProviderData open(const std::string& provider, const platform::data::Params& params) override {
    return connection_.open(provider, params);
  }
  platform::data::ApplyResult apply(const std::string& provider,
                                    const platform::data::ApplyRequest& request) override {
    // Each apply overwrites the previous answer, so last has to be read before the next
    // applyUpdates().
    last = connection_.apply(provider, request);
    return last;
  }
  platform::data::ApplyResult last;

 private:
  Connection& connection_;
};

TEST_F(ConnectionTest, ACertificateTheChamberHoldsIsNeitherChangedNorDeletedByTheCompany) {
  logIn(connection);
  testsupport::OfficeDesk office(*server_);
  AnswerKeeper keeper(connection);
  // The chamber function brings a fresh certificate into the state under test through the office's
  // own steps. Rejecting needs the certificate taken first, and revoking needs it issued first,
  // hence the two-step cases.
  struct Case {
    const char* what;
    std::function<void(int)> chamber;
    std::string state;  // the Arabic state word the refusal names
  };
  const std::vector<Case> cases{
      {"in review", [&](int id) { office.take(id); }, "قيد التدقيق"},
      {"rejected", [&](int id) {
         office.take(id);
         office.reject(id, "not ours");
       }, "مرفوضة"},
      {"issued", [&](int id) { office.issue(id); }, "صادرة"},
      {"revoked", [&](int id) {
         office.issue(id);
         office.revoke(id, "withdrawn");
       }, "ملغاة"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CertificateRecord record(connection);
    // Replaces the provider the constructor set, so that applies pass through the keeper and their
    // error texts can be read. The COMID parameter is kept.
    record.ds.setProvider(&keeper, "DataSetProvider1");
    record.open(-1);
    record.ds.insert();
    record.ds.field("KARVENID").setValue(0);
    record.ds.field("COMID").setValue(kCompany);
    // The counter goes up once per case, giving HELD-1 to HELD-4, and the same n is used below to
    // check that the serial is unchanged.
    record.ds.field("BILLSERIAL").setValue("HELD-" + std::to_string(++n));
    ASSERT_EQ(record.ds.applyUpdates(0), 0);
    const std::int32_t id = newestCertificate(connection);
    c.chamber(id);

    // One certificate serves both passes: the change has to be refused without a trace, or the
    // delete would start from a different row.
    for (const bool remove : {false, true}) {
      SCOPED_TRACE(remove ? "delete" : "change");
      // Loads the row as it is after the chamber's step, so the refusal comes from the state and
      // not from an out-of-date copy. In the second pass it also discards the refused change.
      record.open(id);
      ASSERT_EQ(record.ds.recordCount(), 1);
      if (remove) {
        record.ds.deleteRecord();
      } else {
        record.ds.edit();
        record.ds.field("BILLSERIAL").setValue(std::string("changed"));
      }
      EXPECT_EQ(record.ds.applyUpdates(0), 1);
      EXPECT_TRUE(record.ds.hasPendingChanges()) << "the refused change stays with the client";
      ASSERT_EQ(keeper.last.errors.size(), 1u);
      // Looks only for the state word inside the message, leaving the rest of the wording free.
      EXPECT_NE(keeper.last.errors[0].error.find(c.state), std::string::npos) << keeper.last.errors[0].error;
      record.open(id);
      ASSERT_EQ(record.ds.recordCount(), 1) << "nothing deleted";
      EXPECT_EQ(record.ds.field("BILLSERIAL").asText(), "HELD-" + std::to_string(n)) << "nothing written";
    }
  }
}

TEST_F(ConnectionTest, ATransportFailureCarriesTheTransportsTextAndTheAddress) {
  // A port that was just free: bind, read the port, close.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  // Binding to port 0 lets the system choose a free port; getsockname() tells which, in network
  // byte order.
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  close(s);

  Connection nowhere(Endpoint::parse("127.0.0.1:" + std::to_string(port)));
  const RemoteError e = errorOf([&] { nowhere.open(); });
  // Status 0 marks a failure in which no HTTP answer arrived, as opposed to a refusal by the
  // server.
  EXPECT_EQ(e.status(), 0);
  EXPECT_EQ(std::string(e.what()), "Connection error (127.0.0.1:" + std::to_string(port) + ")");
  EXPECT_FALSE(nowhere.isOpen());
  EXPECT_EQ(errorOf([&] { nowhere.callMethod("GetVer", json::array()); }).status(), 0);
  // Requests that never reached a server are counted too: the open() and the GetVer make 2.
  EXPECT_EQ(nowhere.requestCount(), 2u);
}

TEST(ConnectionCount, RequestsShareOneKeptAliveConnectionAndAreCounted) {
  // Uses its own server, because the exact totals below would be upset by other tests' requests.
  ServerProcess server;
  // Only the start-up health check came before.
  const std::uint64_t before = total(statsWhen(server, [](const json& s) { return total(s) >= 1; }));
  ASSERT_EQ(before, 1u);
  Connection connection(endpointOf(server));
  constexpr int kCalls = 12;
  connection.open();
  connection.callMethod("IsOk", {ServerProcess::kDemoRegistration, server.password()});
  for (int i = 0; i < kCalls; ++i) connection.callMethod("GetVer", json::array());
  connection.open("CurPR", {});
  EXPECT_THROW(connection.callMethod("NoSuchMethod", json::array()), RemoteError);
  // The health check, the login, 12 GetVer calls, the CurPR open and the refused call make 16. The
  // server's total should therefore go from 1 to 17.
  const std::uint64_t sent = 1 + 1 + kCalls + 1 + 1;
  EXPECT_EQ(connection.requestCount(), sent);
  EXPECT_EQ(connection.connectionCount(), 1u);
  // Waits for at least the expected total, so a request too many also ends the wait and is then
  // caught by the exact comparison.
  const json after = statsWhen(server, [&](const json& s) { return total(s) >= before + sent; });
  EXPECT_EQ(total(after) - before, sent);
  EXPECT_EQ(after.at("connections").get<int>(), 2);  // the start-up check's and this one
}

TEST_F(ConnectionTest, TheBusyHookRunsAroundEveryRequestAlsoWhenItFails) {
  std::vector<bool> calls;
  connection.setBusyHook([&](bool busy) { calls.push_back(busy); });
  connection.callMethod("GetVer", json::array());
  EXPECT_THROW(connection.callMethod("NoSuchMethod", json::array()), RemoteError);
  // Two requests give two pairs. The failing one must report false as well before its exception
  // leaves, or a caller's busy display would stay on.
  EXPECT_EQ(calls, (std::vector<bool>{true, false, true, false}));
}

// ---------------------------------------------------------------- reconnection (own server each)

TEST(ConnectionReconnect, AfterTheServerRestartsTheNextRequestGoesOutOnANewConnection) {
  ServerProcess server;
  Connection connection(endpointOf(server));
  connection.callMethod("IsOk", {ServerProcess::kDemoRegistration, server.password()});
  EXPECT_EQ(connection.callMethod("GetVer", json::array()), json::array({1}));
  // The client is not told of the restart and still holds its old connection; the next call has to
  // notice that by itself.
  server.restart();
  EXPECT_EQ(connection.callMethod("GetVer", json::array()), json::array({1}));
  EXPECT_EQ(connection.connectionCount(), 2u);
  // The session was stored by the server, so it survives the restart.
  EXPECT_FALSE(connection.open("ItemsPR", {{"OrgID", kCompany}}).rows.empty());
  const std::string getVer = "/datasnap/rest/TServerMethods1/GetVer";
  const json stats = statsWhen(server, [&](const json& s) { return s.at("paths").contains(getVer); });
  // Exactly 1 shows that replacing the connection did not send the call twice. The default of 0
  // turns a wait that ran out into a failed comparison instead of an exception.
  EXPECT_EQ(stats.at("paths").value(getVer, 0), 1);  // since the restart
}

TEST(ConnectionReconnect, AnIdleConnectionClosedByTheServerIsReplacedBeforeAnApplyIsWritten) {
  testsupport::ServerOptions options;
  // The server drops an idle connection after one second, which keeps the wait below short.
  options.serveArgs = {"--keep-alive-seconds", "1"};
  ServerProcess server(options);
  Connection connection(endpointOf(server));
  connection.callMethod("IsOk", {ServerProcess::kDemoRegistration, server.password()});
  // The whole insert is prepared before the wait, so that the apply is the first request after the
  // server has closed the connection. An apply sent twice could store two certificates, which is
  // why this case is checked apart from plain calls.
  CertificateRecord record(connection);
  record.open(-1);
  record.ds.insert();
  record.ds.field("KARVENID").setValue(0);
  record.ds.field("COMID").setValue(kCompany);
  record.ds.field("BILLSERIAL").setValue(std::string("after idle"));
  ASSERT_EQ(connection.connectionCount(), 1u);

  ASSERT_TRUE(testsupport::waitUntilClosedByServer(server.port()))
      << "the server kept the idle connection open";
  EXPECT_EQ(record.ds.applyUpdates(0), 0);
  EXPECT_EQ(connection.connectionCount(), 2u);
  // Exactly one certificate was stored: the apply went out once.
  const std::string apply = "/datasnap/provider/DataSetProvider1/apply";
  const json stats = statsWhen(server, [&](const json& s) { return s.at("paths").contains(apply); });
  EXPECT_EQ(stats.at("paths").value(apply, 0), 1);
  DataSet list("CertList");
  list.setProvider(&connection, "CertListPR");
  list.setParam("OrgID", kCompany);
  list.open();
  int stored = 0;
  // Each matching row adds 1 and every other row 0.
  for (list.first(); !list.eof(); list.next()) stored += list.field("BILLSERIAL").asText() == "after idle";
  EXPECT_EQ(stored, 1);
}

// ---------------------------------------------------------------- a bound on the whole request

/// A server that takes one connection and reads what comes but never finishes an answer: it sends
/// nothing, or an endless header one byte at a time, each byte soon enough for any single read's time
/// limit. It ends when the client closes the connection or after a minute, and tells which came first.
class UnansweringServer {
 public:
  enum class Manner { Silent, Trickling };

  // Listens before the thread starts, so a client may connect as soon as the constructor returns,
  // even before accept() is reached. Failure is thrown because gtest's fatal assertions cannot be
  // used in a constructor.
  explicit UnansweringServer(Manner manner) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 1) != 0)
      throw std::runtime_error("the fake server cannot listen");
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, since serve() uses listener_ from its first line.
    thread_ = std::thread([this, manner] { serve(manner); });
  }
  ~UnansweringServer() {
    // The thread may have been joined by clientLeftFirst() already. The listener is closed only
    // after the thread has ended, because serve() still waits on it.
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  UnansweringServer(const UnansweringServer&) = delete;
  UnansweringServer& operator=(const UnansweringServer&) = delete;

  int port() const { return port_; }
  /// Waits until the server has ended; true when the client closed the connection before it gave up.
  bool clientLeftFirst() {
    // Joining first is what makes the plain bool readable here: the thread wrote it before it
    // ended. May be called only once, as joining a second time throws.
    thread_.join();
    return clientLeft_;
  }

 private:
  static constexpr std::chrono::minutes kGivesUpAfter{1};
  static constexpr int kByteEveryMs = 100;

  void serve(Manner manner) {
    const auto givesUp = std::chrono::steady_clock::now() + kGivesUpAfter;
    pollfd waiting{listener_, POLLIN, 0};
    // When no client comes within the minute the thread ends with clientLeft_ still false.
    if (poll(&waiting, 1, std::chrono::milliseconds(kGivesUpAfter).count()) != 1) return;
    const int client = accept(listener_, nullptr, nullptr);
    // A valid start of an answer whose header line is never ended. After these characters the loop
    // goes on with 'a' for ever, so the client keeps receiving without getting a complete header.
    const std::string statusLine = "HTTP/1.1 200 OK\r\nX-Endless: ";
    std::size_t sent = 0;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < givesUp) {
      pollfd readable{client, POLLIN, 0};
      // The poll also sets the pace: it waits up to 100 ms, so about ten bytes a second go out in
      // the trickling manner. Request bytes are read and dropped; a recv() of 0 means the client
      // closed, a negative one that the connection broke.
      if (poll(&readable, 1, kByteEveryMs) == 1 && recv(client, buffer, sizeof buffer, 0) <= 0) {
        clientLeft_ = true;
        break;
      }
      if (manner == Manner::Silent) continue;
      const char byte = sent < statusLine.size() ? statusLine[sent] : 'a';
      // MSG_NOSIGNAL turns writing to a closed connection into an error return; without it SIGPIPE
      // would end the whole test process.
      if (send(client, &byte, 1, MSG_NOSIGNAL) != 1) {
        clientLeft_ = true;
        break;
      }
      ++sent;
    }
    close(client);
  }

  int listener_ = -1;
  int port_ = 0;
  bool clientLeft_ = false;
  std::thread thread_;
};

TEST(ConnectionTimeLimit, AWholeRequestIsBrokenOffAtTheBoundWhenTheServerNeverAnswers) {
  using Manner = UnansweringServer::Manner;
  // A limit on each single read would be enough for the silent server but not for the trickling
  // one, where a byte arrives about every 100 ms. Only a bound on the whole request ends both.
  for (const auto& [manner, name] : {std::pair{Manner::Silent, "silent"}, std::pair{Manner::Trickling, "trickling"}}) {
    UnansweringServer server(manner);
    Connection connection(Endpoint::parse("127.0.0.1:" + std::to_string(server.port())));
    connection.limitTime(std::chrono::seconds(1));
    // The call returns, as a transport failure, while the server is still keeping it waiting.
    EXPECT_EQ(errorOf([&] { connection.callMethod("LogOut", json::array()); }).status(), 0) << name;
    // The connection object is still alive here, so the server can have seen the close only
    // because the broken-off request closed its socket itself.
    EXPECT_TRUE(server.clientLeftFirst()) << name << ": the request lasted until the server gave up";
  }
}

// ---------------------------------------------------------------- addresses

TEST(EndpointParse, ReadsHostPortAndScheme) {
  struct Case {
    const char* address;
    const char* host;
    int port;
    bool tls;
  };
  for (const Case& c :
       {Case{"127.0.0.1:211", "127.0.0.1", 211, false},
        Case{"chamber.example:8443", "chamber.example", 8443, false},
        Case{"https://chamber.example:443", "chamber.example", 443, true},
        Case{"http://10.0.0.5:80/", "10.0.0.5", 80, false}, Case{"[::1]:2110", "::1", 2110, false},
        Case{"chamber.example", "chamber.example", 211, false}}) {
    // The cases fix the defaults: without a port it is 211, only https sets tls, a trailing slash
    // is dropped, and the brackets around an IPv6 address are not part of the host.
    const Endpoint e = Endpoint::parse(c.address);
    EXPECT_EQ(e.host, c.host) << c.address;
    EXPECT_EQ(e.port, c.port) << c.address;
    EXPECT_EQ(e.tls, c.tls) << c.address;
  }
  // A host is required and the port must be a whole number from 1 to 65535, so 0, 65536 and 21x
  // are refused, as are an empty port, an unclosed bracket and a space in the host.
  for (const char* bad :
       {"", ":211", "host:", "host:0", "host:65536", "host:21x", "https://", "[::1", "a b:1"})
    EXPECT_THROW(Endpoint::parse(bad), std::invalid_argument) << bad;
}

}  // namespace
