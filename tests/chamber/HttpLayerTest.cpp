// SPDX-License-Identifier: MIT
// The HTTP layer against hostile clients, over raw sockets: requests beyond the limits or with an
// ambiguous length are refused before any handler sees them; slow clients hold no worker and are cut
// off by time-outs counted from their start; connections are capped in all and per client address; only
// a trusted proxy names the client.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chamber/store/Database.h"
#include "tests/chamber/ChamberFixture.h"
#include "tests/support/RawHttp.h"

namespace chambertest {
namespace {

using testsupport::RawAnswer;
using testsupport::RawConnection;
using testsupport::rawPost;

const std::string kAddItem = "/datasnap/rest/TServerMethods1/AddItem";
const std::string kGetVer = "/datasnap/rest/TServerMethods1/GetVer";
constexpr std::size_t kBodyLimit = 1024 * 1024;
const std::string kHealth = "GET /datasnap/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

/// `body` in chunked coding, in chunks of at most `chunk` bytes.
std::string chunked(const std::string& body, std::size_t chunk = 64 * 1024) {
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += chunk) {
    const std::string part = body.substr(at, chunk);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    out += size + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

std::string itemBody(const std::string& name) {
  return "[" + std::to_string(kDemoId) + ",\"" + name + "\"]";
}

struct Refusal {
  const char* what;
  std::string path;
  std::string extraHeaders;  // each line ending in CRLF
  std::string body;          // sent as given
  bool withLength;           // add a Content-Length of the body
  int status;
  std::string error;
};

void PrintTo(const Refusal& r, std::ostream* os) {
  *os << r.what;
}

std::vector<Refusal> refusals() {
  const std::string item = itemBody("REFUSED");
  std::string filler;
  for (int i = 0; i < 150; ++i) filler += "X-Filler-" + std::to_string(i) + ": v\r\n";
  const std::string overLimit = itemBody(std::string(kBodyLimit, 'x'));
  const std::string tooLarge = "The request body is larger than 1048576 bytes";
  const std::string ambiguous = "The request's length is ambiguous";
  return {
      {"body over the limit by its length", kAddItem, "Content-Length: 1048577\r\n", item, false, 413,
       tooLarge},
      {"body over the limit in chunks", kAddItem, "Transfer-Encoding: chunked\r\n", chunked(overLimit), false,
       413, tooLarge},
      {"compressed body", kAddItem, "Content-Encoding: gzip\r\n", item, true, 415,
       "Compressed request bodies are not accepted"},
      {"body in an identity content coding", kAddItem, "Content-Encoding: identity\r\n", item, true, 415,
       "Compressed request bodies are not accepted"},
      {"transfer coding besides chunked", kAddItem, "Transfer-Encoding: gzip, chunked\r\n", chunked(item),
       false, 415, "Transfer codings other than chunked are not accepted"},
      {"two different lengths", kAddItem,
       "Content-Length: " + std::to_string(item.size()) + "\r\nContent-Length: 3\r\n", item, false, 400,
       ambiguous},
      {"the same length twice", kAddItem, "Content-Length: " + std::to_string(item.size()) + "\r\n", item,
       true, 400, ambiguous},
      {"a list of lengths", kAddItem, "Content-Length: 3, 3\r\n", "[1]", false, 400, ambiguous},
      {"length then chunked", kAddItem, "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n", chunked(item),
       false, 400, ambiguous},
      {"chunked then length", kAddItem, "Transfer-Encoding: chunked\r\nContent-Length: 4\r\n", chunked(item),
       false, 400, ambiguous},
      {"too many headers", kAddItem, filler, item, true, 431, "The request has too many headers"},
      {"headers over the size limit", kAddItem, "X-Large: " + std::string(20'000, 'h') + "\r\n", item, true,
       431, "The request's headers are too large"},
      {"request line over its limit", kAddItem + "?" + std::string(9'000, 'q'), "", item, true, 414,
       "The request line is too long"},
      {"request line over the header limit", kAddItem + "?" + std::string(20'000, 'q'), "", item, true, 414,
       "The request line is too long"},
      {"malformed header", kAddItem, "No colon here\r\n", item, true, 400, "Bad request"},
  };
}

class HttpRefusalTest : public ChamberTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(HttpRefusalTest, IsAnsweredWithAnErrorThenTheConnectionClosedAndNothingWritten) {
  const auto& r = GetParam();
  const auto itemsBefore = demo->open("ItemsPR", {{"OrgID", kDemoId}}).body;
  const std::string extra = "Authorization: Bearer " + demo->token() + "\r\n" + r.extraHeaders;
  RawConnection raw(server().host(), server().port());
  raw.send(rawPost(r.path, r.body, extra, r.withLength));
  RawAnswer answer = raw.readAnswer();
  EXPECT_EQ(answer.status, r.status) << answer.body;
  EXPECT_EQ(json::parse(answer.body, nullptr, false), json({{"error", r.error}})) << answer.body;
  EXPECT_EQ(answer.headers["connection"], "close");
  EXPECT_TRUE(raw.waitForClose()) << "the connection stays open after the refusal";
  EXPECT_EQ(demo->open("ItemsPR", {{"OrgID", kDemoId}}).body, itemsBefore);
}

INSTANTIATE_TEST_SUITE_P(Table, HttpRefusalTest, ::testing::ValuesIn(refusals()), [](const auto& info) {
  std::string name = info.param.what;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

TEST_F(ChamberTest, ABodyJustWithinTheLimitIsTakenInChunksAsByLength) {
  // The refusals above are about the limit, not about chunked coding: a chunked body within it is served.
  const std::string name = "CHUNKED-ITEM";
  RawConnection raw(server().host(), server().port());
  raw.send(rawPost(kAddItem, chunked(itemBody(name), 3),
                   "Authorization: Bearer " + demo->token() + "\r\nTransfer-Encoding: chunked\r\n", false));
  const RawAnswer answer = raw.readAnswer();
  ASSERT_EQ(answer.status, 200) << answer.body;
  const auto rows = rowsOf(demo->open("ItemsPR", {{"OrgID", kDemoId}}));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().at("Description"), name);
  EXPECT_TRUE(raw.quietAndOpen()) << "a served request keeps its connection";
}

/// Options of a server of its own with few workers, so that slow clients would be noticed.
testsupport::ServerOptions fewWorkers(std::vector<std::string> more = {}) {
  testsupport::ServerOptions options;
  options.serveArgs = {"--threads", "2"};
  options.serveArgs.insert(options.serveArgs.end(), more.begin(), more.end());
  return options;
}

TEST(SlowClientTest, ManyStalledRequestsHoldNoWorkerAndAreServedWhenTheyComplete) {
  ServerProcess server(fewWorkers());
  struct Stalled {
    std::string sent;  // what the client sends before it stalls
    std::string rest;  // what completes the request
  };
  const std::string full = rawPost(kGetVer, "[]");
  std::vector<Stalled> stalls;
  for (int i = 0; i < 8; ++i) {
    // Cut in the request line, in the headers, and in the body.
    const std::size_t cut = i % 3 == 0 ? 6 : i % 3 == 1 ? full.find("\r\n\r\n") - 3 : full.size() - 1;
    stalls.push_back({full.substr(0, cut), full.substr(cut)});
  }
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (const auto& s : stalls) {
    slow.push_back(std::make_unique<RawConnection>(server.host(), server.port()));
    ASSERT_TRUE(slow.back()->send(s.sent));
  }
  // Eight stalled requests, two workers: health is answered while all of them are still open.
  HttpTestClient client(server.host(), server.port());
  EXPECT_EQ(client.get("/datasnap/health").status, 200);
  EXPECT_EQ(client.call("GetVer", json::array()).body, json({{"result", {1}}}));
  for (std::size_t i = 0; i < slow.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(slow[i]->quietAndOpen());
    ASSERT_TRUE(slow[i]->send(stalls[i].rest));
    const RawAnswer answer = slow[i]->readAnswer();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"result":[1]})");
  }
}

TEST(SlowClientTest, TimeOutsCountFromTheirStartNotFromTheLastByte) {
  ServerProcess server(fewWorkers(
      {"--headers-timeout-ms", "300", "--request-timeout-ms", "600", "--keep-alive-seconds", "1"}));
  struct Case {
    const char* what;
    std::string first;    // sent at once
    std::string trickle;  // then one byte at a time while the connection lasts (empty: nothing)
    bool answered;        // whether a complete request precedes the wait
  };
  const std::string headersOnly =
      "POST " + kGetVer + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n";
  const std::vector<Case> cases{
      {"nothing sent on a new connection", "", "", false},
      {"headers trickled", "POST " + kGetVer + " HTTP/1.1\r\nX-Slow: ", std::string(100'000, 'a'), false},
      {"body trickled", headersOnly, std::string(100'000, '['), false},
      {"idle after an answer", rawPost(kGetVer, "[]"), "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection raw(server.host(), server.port());
    ASSERT_TRUE(c.first.empty() || raw.send(c.first));
    if (c.answered) {
      EXPECT_EQ(raw.readAnswer().status, 200);
    }
    bool closed = false;
    for (std::size_t i = 0; i < c.trickle.size() && !closed; ++i)
      closed = !raw.send(c.trickle.substr(i, 1)) || raw.closedWithin(std::chrono::milliseconds(20));
    EXPECT_TRUE(closed || raw.waitForClose()) << "the server kept the connection";
    if (!c.trickle.empty()) {
      EXPECT_TRUE(closed) << "the trickle outlasted the time-out";
    }
  }
  HttpTestClient client(server.host(), server.port());
  EXPECT_EQ(client.get("/datasnap/health").status, 200) << "the server serves on";
}

/// A client that takes its answer one byte a second: a small receive buffer, so that the answer waits on
/// the server's side.
class SlowReader {
 public:
  SlowReader(const ServerProcess& server, const std::string& request) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int buffer = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    ::inet_pton(AF_INET, server.host().c_str(), &address.sin_addr);
    connected_ =
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  }
  ~SlowReader() { ::close(fd_); }
  SlowReader(const SlowReader&) = delete;
  SlowReader& operator=(const SlowReader&) = delete;

  /// Takes one byte a second, `seconds` times at most; true when the server ended the connection first
  /// (what the system received before stays readable, so the connection's state tells).
  bool cutOffWithin(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      char byte = 0;
      const auto n = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
      if (n == 1) ++taken_;
      tcp_info info{};
      socklen_t size = sizeof info;
      if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state != TCP_ESTABLISHED)
        return true;
    }
    return false;
  }
  /// Reads until the answer's head is in; what came so far.
  std::string head() {
    std::string bytes;
    while (bytes.find("\r\n\r\n") == std::string::npos && takeSome(bytes)) {
    }
    return bytes;
  }
  /// Takes all that comes, as fast as it comes, until the server ends the connection.
  std::string rest() {
    std::string bytes;
    while (takeSome(bytes)) {
    }
    return bytes;
  }
  bool connected() const { return connected_; }
  int taken() const { return taken_; }

 private:
  bool takeSome(std::string& bytes) {
    constexpr int kGuardMs = 60'000;
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, kGuardMs) <= 0) return false;
    char chunk[16 * 1024];
    const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    bytes.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  int taken_ = 0;
};

// An answer has a deadline as a whole, until the client has taken all of it: a client that takes one byte
// a second is cut off then, whether the answer waits in the server's hands or in the system's buffers,
// and a streamed export likewise, measured from each of its pieces. The other time-outs are long here, so
// that only the answer's deadline can end these connections.
TEST(SlowClientTest, AnAnswerTakenOneByteASecondIsCutOffAtItsDeadline) {
  ServerProcess server(fewWorkers(
      {"--answer-timeout-ms", "2000", "--request-timeout-ms", "600000", "--keep-alive-seconds", "600"}));
  // Items with long names: the company's list is some 300 KB; audit lines with long reasons: the export
  // is some 600 KB, streamed in pieces.
  const std::string filler(1000, 'x');
  const auto db = chamber::openDatabase(server.dbUri());
  db->executeScript(
      "INSERT INTO item (organisation_id, name_ar, name_en) WITH RECURSIVE n(i) AS (SELECT 1 UNION "
      "ALL SELECT i + 1 FROM n WHERE i < 300) SELECT " +
      std::to_string(kDemoId) + ", 'item ' || i || ' " + filler + "', 'item' FROM n");
  db->executeScript(
      "INSERT INTO audit (at, role, actor_id, actor_name, client_address, action, reason) WITH "
      "RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) SELECT "
      "'2026-01-01T00:00:00', 'admin', 0, 'filler', 'local', 'filler', '" +
      filler + "' FROM n");
  ASSERT_EQ(server
                .runCommand({"add-officer", "--login", "slow", "--name", "Slow", "--admin"},
                            "the slow reader's password\n")
                .exitCode,
            0);
  httplib::Client browser(server.host(), server.port());
  const auto login = browser.Post("/chamber/api/login",
                                  json{{"login", "slow"}, {"password", "the slow reader's password"}}.dump(),
                                  "application/json");
  ASSERT_TRUE(login && login->status == 200);
  const std::string cookie =
      login->get_header_value("Set-Cookie").substr(0, login->get_header_value("Set-Cookie").find(';'));
  HttpTestClient company(server.host(), server.port());
  ASSERT_EQ(company.logIn(kDemoRegistration, server.password()), 1);

  const std::string items = json{{"params", {{"OrgID", kDemoId}}}}.dump();
  struct Case {
    const char* what;
    std::string request;
  };
  const std::vector<Case> cases{
      {"a company's list",
       "POST /datasnap/provider/ItemsPR/open HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
           company.token() + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(items.size()) + "\r\n\r\n" + items},
      {"an export, streamed",
       "GET /chamber/api/export/audit.csv HTTP/1.1\r\nHost: x\r\nCookie: " + cookie + "\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SlowReader reader(server, c.request);
    ASSERT_TRUE(reader.connected());
    EXPECT_TRUE(reader.cutOffWithin(20)) << "the slow reader took " << reader.taken() << " bytes and held on";
  }
  EXPECT_EQ(company.get("/datasnap/health").status, 200) << "the server serves on";
}

// An export whose store fails after its head went out: the failure is logged as a line of its own, and the
// answer is cut short (no last chunk), so that the client sees it incomplete. The client holds the first
// piece back until the store has failed.
TEST(SlowClientTest, AnExportFailingAfterItsHeadIsLoggedAndCutShort) {
  ServerProcess server;
  const auto db = chamber::openDatabase(server.dbUri());
  // Three slices of audit lines, each some 1 MB: more than the system buffers while the client waits.
  db->executeScript(
      "INSERT INTO audit (at, role, actor_id, actor_name, client_address, action, reason) WITH RECURSIVE "
      "n(i) "
      "AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) SELECT '2026-01-01T00:00:00', 'admin', 0, "
      "'filler', 'local', 'filler', '" +
      std::string(2000, 'x') + "' FROM n");
  ASSERT_EQ(server
                .runCommand({"add-officer", "--login", "exporter", "--name", "Exporter"},
                            "the exporter's password\n")
                .exitCode,
            0);
  httplib::Client browser(server.host(), server.port());
  const auto login = browser.Post("/chamber/api/login",
                                  json{{"login", "exporter"}, {"password", "the exporter's password"}}.dump(),
                                  "application/json");
  ASSERT_TRUE(login && login->status == 200);
  const std::string setCookie = login->get_header_value("Set-Cookie");
  SlowReader reader(server, "GET /chamber/api/export/audit.csv HTTP/1.1\r\nHost: x\r\nCookie: " +
                                setCookie.substr(0, setCookie.find(';')) + "\r\n\r\n");
  ASSERT_TRUE(reader.connected());
  const std::string head = reader.head();
  ASSERT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head.substr(0, 200);
  db->executeScript("ALTER TABLE audit RENAME TO audit_hidden");
  const std::string rest = reader.rest();
  db->executeScript("ALTER TABLE audit_hidden RENAME TO audit");
  EXPECT_GT(rest.size(), 500'000u) << "the first slice came whole";
  EXPECT_FALSE(rest.ends_with("\r\n0\r\n\r\n")) << "the answer has no end";
  const std::string log = server.log();
  EXPECT_NE(log.find("staff GET /chamber/api/export/audit.csv org=- status=200"), std::string::npos) << log;
  EXPECT_NE(log.find("failure=\"export broken off: database"), std::string::npos) << log;
}

/// A connection from `address` that has been served a health check and is kept open.
std::unique_ptr<RawConnection> heldFrom(const ServerProcess& server, const std::string& address,
                                        const std::string& extraHeaders = {}) {
  auto raw = std::make_unique<RawConnection>(server.host(), server.port(), address);
  raw->send("GET /datasnap/health HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n");
  if (raw->readAnswer().status != 200) return nullptr;
  return raw;
}

/// Like heldFrom, trying again while the server has not yet seen an earlier connection of the test end.
std::unique_ptr<RawConnection> admittedFrom(const ServerProcess& server, const std::string& address) {
  constexpr int kAttempts = 10'000;
  for (int i = 0; i < kAttempts; ++i)
    if (auto raw = heldFrom(server, address)) return raw;
  return nullptr;
}

/// True when a connection from `address` is closed at once, before any answer.
bool refusedFrom(const ServerProcess& server, const std::string& address,
                 const std::string& extraHeaders = {}) {
  RawConnection raw(server.host(), server.port(), address);
  raw.send("GET /datasnap/health HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n");
  return raw.readAnswer().status == 0;
}

TEST(ConnectionCapTest, ConnectionsBeyondTheShareOfAnAddressOrTheCapAreClosedAtOnce) {
  ServerProcess server(fewWorkers({"--max-connections", "5", "--max-connections-per-address", "2"}));
  // The server may still count the connection of its start-up check for a moment: the held connections
  // are tried again until admitted, the refused ones are beyond the caps whatever it counts.
  std::vector<std::unique_ptr<RawConnection>> held;
  for (const char* address : {"127.0.0.2", "127.0.0.2"}) held.push_back(admittedFrom(server, address));
  EXPECT_TRUE(refusedFrom(server, "127.0.0.2")) << "a third connection of one address";
  for (const char* address : {"127.0.0.3", "127.0.0.3", "127.0.0.4"})
    held.push_back(admittedFrom(server, address));
  for (const auto& h : held) ASSERT_TRUE(h) << "a connection within the caps was refused";
  EXPECT_TRUE(refusedFrom(server, "127.0.0.5")) << "a sixth connection in all";
  for (const auto& h : held) EXPECT_TRUE(h->quietAndOpen());
  // A place given back is taken again once the server has seen the connection end.
  held.pop_back();
  EXPECT_TRUE(admittedFrom(server, "127.0.0.5"));
}

TEST(TrustedProxyTest, OnlyATrustedProxyNamesTheClientAndItsScheme) {
  ServerProcess server(fewWorkers({"--trusted-proxy", "127.0.0.2", "--max-connections-per-address", "1"}));
  const std::string forwarded = "X-Forwarded-For: 198.51.100.7, 203.0.113.9\r\nX-Forwarded-Proto: https\r\n";
  struct Case {
    const char* proxy;
    const char* logged;
  };
  const std::vector<Case> cases{
      {"127.0.0.2", "health org=- status=200 client=203.0.113.9 scheme=https"},
      {"127.0.0.3", "health org=- status=200 client=127.0.0.3 scheme=http"},
  };
  std::vector<std::unique_ptr<RawConnection>> held;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy);
    held.push_back(heldFrom(server, c.proxy, forwarded));
    ASSERT_TRUE(held.back());
    EXPECT_NE(server.log().find(c.logged), std::string::npos) << server.log();
  }
  // The share of an address holds for the client a trusted proxy names, not for the proxy itself.
  EXPECT_TRUE(refusedFrom(server, "127.0.0.2", forwarded)) << "a second connection for 203.0.113.9";
  EXPECT_TRUE(heldFrom(server, "127.0.0.2", "X-Forwarded-For: 203.0.113.10\r\n"));
  EXPECT_TRUE(refusedFrom(server, "127.0.0.3", "X-Forwarded-For: 203.0.113.11\r\n"))
      << "an untrusted peer is counted as itself";
  RawConnection garbage(server.host(), server.port(), "127.0.0.2");
  garbage.send(
      "GET /datasnap/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Forwarded-For: 10.0.0.1, "
      "not-an-address\r\n\r\n");
  EXPECT_EQ(garbage.readAnswer().status, 400);
}

}  // namespace
}  // namespace chambertest
