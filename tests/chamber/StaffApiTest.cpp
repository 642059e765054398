// SPDX-License-Identifier: MIT
// The staff API against a real server (SQLite, or PostgreSQL when the run has a cluster): the table of
// transitions with the audit line each leaves, refusals as a table, sessions that never cross roles,
// cookie flags, the queue's filters and search, CSV exports, and issues on two instances at once.
#include <gtest/gtest.h>

#include <httplib.h>
#include <unistd.h>

#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <future>
#include <latch>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "chamber/store/Database.h"
#include "chamber/office/Signing.h"
#include "chamber/staff/StaffApi.h"
#include "server/Contract.h"
#include "tests/chamber/ChamberFixture.h"

namespace chambertest {
namespace {

// Drives the staff API over HTTP against running servers and checks the answers against the
// database and its audit table. StaffClient carries one login's cookie and CSRF token; EventStream
// reads the change stream on its own thread. The StaffApiTest cases share one server, one company
// client and three staff logins, so what earlier tests stored stays: they take fresh invoice
// numbers and compare counts before and after. A typical case inserts a certificate as the
// company, acts on it as an officer and reads the outcome back. The StaffInstancesTest cases start
// servers of their own, some in pairs on one database.
constexpr const char* kOfficerPassword = "officer password";
constexpr const char* kAdminPassword = "the admins password";

// `status` stays 0 when the request got no answer, so a comparison with the expected status fails
// instead of the client throwing. `text` keeps the raw bytes, and `body` is the same text parsed;
// for text that is no JSON, such as a CSV export, `body` is nlohmann's discarded value.
struct StaffAnswer {
  int status = 0;
  json body;
  std::string text;
  httplib::Headers headers;
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

/// A browser as the console drives it: the session cookie and the CSRF token, sent with every request.
class StaffClient {
 public:
  StaffClient(const std::string& host, int port) : http_(host, port) { http_.set_read_timeout(60); }

  // Goes through send(), so a client that is already logged in sends its old session along. The
  // stored cookie and token are replaced on a 200; a refused login leaves them as they were.
  StaffAnswer logIn(const std::string& login, const std::string& password, httplib::Headers extra = {}) {
    auto a = send("POST", "/chamber/api/login", json{{"login", login}, {"password", password}}.dump(), extra);
    const std::string cookie = a.header("Set-Cookie");
    if (a.status == 200) {
      // A Cookie header takes the bare pair, without the flags: "origin_staff=abc; Path=/chamber/;
      // HttpOnly" is cut to "origin_staff=abc". With no semicolon find gives npos and the text is
      // kept whole.
      cookie_ = cookie.substr(0, cookie.find(';'));
      csrf_ = a.body.at("csrf").get<std::string>();
    }
    return a;
  }
  StaffAnswer get(const std::string& path, httplib::Headers extra = {}) {
    return send("GET", path, {}, extra);
  }
  StaffAnswer post(const std::string& path, const json& body = json::object(), httplib::Headers extra = {}) {
    return send("POST", path, body.dump(), extra);
  }
  // Without a reason the body is an empty object rather than one with an empty text. A reason of
  // blanks is sent as it stands, so the server's own check of it can be tested.
  StaffAnswer act(int certificate, const std::string& action, const std::string& reason = {}) {
    return post("/chamber/api/certificates/" + std::to_string(certificate) + "/" + action,
                reason.empty() ? json::object() : json{{"reason", reason}});
  }

  // Every call of this client ends here. The session's headers are set first and `extra` is laid
  // over them, so a test can bend one header and keep the rest of a valid request.
  StaffAnswer send(const std::string& method, const std::string& path, const std::string& body,
                   httplib::Headers extra) {
    httplib::Headers headers{{"Content-Type", "application/json"}};
    if (!cookie_.empty()) headers.emplace("Cookie", cookie_);
    if (!csrf_.empty()) headers.emplace("X-CSRF-Token", csrf_);
    for (const auto& [name, value] : extra) {
      // Headers is a multimap, so the old value has to go before the new one is added, or both
      // would be sent. An empty value just removes the header: {"X-CSRF-Token", ""} sends the
      // request without a token.
      headers.erase(name);
      if (!value.empty()) headers.emplace(name, value);
    }
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = headers;
    req.body = body;
    auto res = http_.send(req);
    StaffAnswer a;
    if (!res) return a;
    a.status = res->status;
    a.text = res->body;
    a.headers = res->headers;
    // The two last arguments mean no callback and no exceptions: text that is no JSON gives a
    // discarded value, on which is_object() is false.
    a.body = json::parse(res->body, nullptr, false);
    return a;
  }

  const std::string& cookie() const { return cookie_; }
  const std::string& csrf() const { return csrf_; }

 private:
  httplib::Client http_;
  std::string cookie_;
  std::string csrf_;
};

/// A stream of server-sent events read as a browser's EventSource reads it, on a thread of its own.
class EventStream {
 public:
  struct Event {
    std::string name;  ///< "change", "ready", ...; "retry" for a retry line
    std::string id;
    json data;
  };

  // Returns at once, before the connection is made. Whoever needs the answer's head calls
  // status(), which waits for it; a refused stream shows there as its error status.
  EventStream(const std::string& host, int port, const std::string& path, httplib::Headers headers)
      : http_(host, port) {
    http_.set_read_timeout(120);
    // The thread is started in the body, not in the initialiser list: its callbacks use mutex_,
    // changed_ and text_, which are declared after thread_ and would not be constructed yet.
    thread_ = std::thread([this, path, headers] {
      http_.Get(
          path, headers,
          [this](const httplib::Response& r) {
            std::lock_guard lock(mutex_);
            status_ = r.status;
            contentType_ = r.get_header_value("Content-Type");
            changed_.notify_all();
            return true;
          },
          [this](const char* data, std::size_t size) {
            // A chunk may end in the middle of an event or hold several. It is therefore appended
            // to text_, and parse() takes out what is complete, under the lock that next() takes
            // as well.
            std::lock_guard lock(mutex_);
            text_.append(data, size);
            parse();
            changed_.notify_all();
            return true;
          });
      // Reached when Get returns for whatever reason: the server ended the answer, the connection
      // failed, or the destructor called stop(). Setting closed_ wakes the waiting methods, which
      // would otherwise sit out their full bound.
      std::lock_guard lock(mutex_);
      closed_ = true;
      changed_.notify_all();
    });
  }
  ~EventStream() {
    // stop() comes first because it ends the blocking Get; without it join() could wait as long as
    // the stream stays open. The join must be over before the members that the thread uses are
    // destroyed.
    http_.stop();
    thread_.join();
  }
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  /// The answer's status once its head is in (0 when none came).
  int status() {
    std::unique_lock lock(mutex_);
    // closed_ is part of the condition so that a failed connection answers 0 at once instead of
    // after the whole bound.
    changed_.wait_for(lock, kBound, [this] { return status_ != 0 || closed_; });
    return status_;
  }
  std::string contentType() {
    // Called for its waiting, with the result dropped. It has to return before the lock below is
    // taken, since std::mutex cannot be locked twice by one thread.
    status();
    std::lock_guard lock(mutex_);
    return contentType_;
  }
  /// The next event (comment lines skipped); nullopt when the stream ended first or nothing came in time.
  std::optional<Event> next() {
    std::unique_lock lock(mutex_);
    // Events that arrived before the stream closed are still handed out: closed_ ends the waiting,
    // but nullopt is answered only when the queue is empty as well.
    changed_.wait_for(lock, kBound, [this] { return !events_.empty() || closed_; });
    if (events_.empty()) return std::nullopt;
    Event e = std::move(events_.front());
    events_.pop_front();
    return e;
  }
  /// The names of the next events, up to and with one named `last`.
  std::vector<std::string> namesUntil(const std::string& last) {
    std::vector<std::string> names;
    while (auto e = next()) {
      // A change is listed with its action, for example "change take", while `last` is compared
      // with the bare event name. The loop also ends when next() gives nothing, so a missing
      // `last` shows as a shorter list.
      names.push_back(e->name == "change" ? e->name + " " + e->data.at("action").get<std::string>() : e->name);
      if (e->name == last) break;
    }
    return names;
  }
  /// Whether the server closed the stream, waiting for it a while.
  bool closedByServer() {
    std::unique_lock lock(mutex_);
    // wait_for with a condition answers the condition's value at the end, so this is false when
    // the stream is still open after the bound.
    return changed_.wait_for(lock, kBound, [this] { return closed_; });
  }

 private:
  // The longest any one wait lasts. It is spent in full only when something expected does not
  // come, so a generous value costs a passing run nothing.
  static constexpr std::chrono::seconds kBound{30};

  // Expects mutex_ to be held by the caller. An event ends at a blank line: from "event:
  // ready\nid: 7\n\nevent: ch" it queues one event named "ready" with id 7 and leaves "event: ch"
  // in text_ for the next chunk to complete.
  void parse() {
    for (auto end = text_.find("\n\n"); end != std::string::npos; end = text_.find("\n\n")) {
      const std::string block = text_.substr(0, end);
      text_.erase(0, end + 2);
      Event e;
      std::string data;
      std::istringstream lines(block);
      for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(":")) continue;
        // Splits at a colon followed by a blank. A line without that pair counts as a field name
        // with an empty value.
        const auto colon = line.find(": ");
        const std::string field = line.substr(0, colon);
        const std::string value = colon == std::string::npos ? "" : line.substr(colon + 2);
        if (field == "event") e.name = value;
        if (field == "id") e.id = value;
        if (field == "data") data += value;
        // A retry line has no event name of its own; giving it one puts it in the queue, so tests
        // can check that it comes before the changes. Its number is not kept.
        if (field == "retry") e.name = "retry";
      }
      if (e.name.empty() && data.empty()) continue;  // a comment line
      // An event without data gets JSON null, and data that cannot be parsed a discarded value, so
      // nothing is thrown on the reading thread, where an uncaught exception would end the whole
      // test program.
      e.data = json::parse(data.empty() ? "null" : data, nullptr, false);
      events_.push_back(std::move(e));
    }
  }

  httplib::Client http_;
  std::thread thread_;
  // Guards everything below that the reading thread and the test share: status_, contentType_,
  // text_, events_ and closed_. Each change to them is followed by a notify on changed_.
  std::mutex mutex_;
  std::condition_variable changed_;
  int status_ = 0;
  std::string contentType_;
  std::string text_;
  std::deque<Event> events_;
  bool closed_ = false;
};

/// Every byte but letters and digits as %XX, as a query's value.
std::string escaped(const std::string& text) {
  std::string out;
  // The bytes are taken as unsigned because isalnum is undefined for negative values, which the
  // bytes of Arabic text would be where char is signed. "+A1" becomes "%2BA1", and a two-byte
  // UTF-8 letter becomes two escapes.
  for (const unsigned char c : text) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
      continue;
    }
    // Room for the percent sign, two digits and the terminating zero.
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    out += hex;
  }
  return out;
}

// Writes a new signing key and answers its path. The directory is made first, because scratchDir()
// only thinks of a name and creates nothing.
std::string makeKey(const std::filesystem::path& dir, const std::string& name) {
  std::filesystem::create_directories(dir);
  const auto path = (dir / name).string();
  chamber::SigningKey::create(path);
  return path;
}

// The random number keeps test programs that run side by side out of each other's directories.
// Whoever calls this removes the directory at the end.
std::filesystem::path scratchDir(const char* what) {
  std::random_device random;
  return std::filesystem::temp_directory_path() / (std::string(what) + std::to_string(random()));
}

// The prefix given here is the one the tests look for in issued numbers, such as
// "HCC-2026-000001"; change both together.
testsupport::ServerOptions staffOptions(const std::string& key) {
  testsupport::ServerOptions options;
  // Every test client connects from 127.0.0.1, which is trusted here as a proxy: what it forwards names
  // the client and the scheme.
  options.serveArgs = {"--signing-key", key,           "--number-prefix", "HCC",
                       "--time-zone",   "Asia/Hebron", "--trusted-proxy", "127.0.0.1"};
  return options;
}

// Creates the account through the server's command line, with the password on standard input. The
// role decides the password, so logins must use kAdminPassword for admins and kOfficerPassword for
// the others. A failed ASSERT leaves only this helper; the caller goes on and fails at its login.
void addStaff(const ServerProcess& server, const std::string& login, bool admin) {
  std::vector<std::string> args{"add-officer", "--login", login, "--name", "Name of " + login};
  if (admin) args.emplace_back("--admin");
  const auto ran = server.runCommand(args, std::string(admin ? kAdminPassword : kOfficerPassword) + "\n");
  ASSERT_EQ(ran.exitCode, 0) << ran.err;
}

/// Inserts a certificate of `companyId` and answers its KARVENID.
int insertCertificate(HttpTestClient& company, int companyId, const std::string& invoice, json changes = {}) {
  // A complete valid row comes first and `changes` replaces single columns in it, so a test names
  // just the columns it cares about.
  json row = certificateRow(companyId, invoice);
  for (const auto& [name, value] : changes.items()) row[name] = value;
  const auto a =
      company.apply(kCertificate, applyBody(companyId, json::array({{{"op", "insert"}, {"new", row}}})));
  EXPECT_EQ(a.status, 200) << a.body;
  // The id is looked up in the company's list by invoice number, and the first match is taken. The
  // answer is right only while the company has no other certificate with that number, hence
  // uniqueInvoice(). After a failure 0 is returned, which callers may check.
  for (const auto& r : rowsOf(company.open("CertListPR", {{"OrgID", companyId}})))
    if (r.at("BILLSERIAL") == invoice) return r.at("KARVENID").get<int>();
  ADD_FAILURE() << "not stored: " << invoice;
  return 0;
}

// The server, the company client and the staff logins are static and last for the whole suite.
// Tests must therefore leave the three accounts active and their sessions open: a test that logs
// out or deactivates someone makes its own client or account for it.
class StaffApiTest : public ::testing::Test {
 protected:
  // One login per account for the suite: each costs a password check.
  static void SetUpTestSuite() {
    dir_ = scratchDir("origin-staff-api-");
    server_ = std::make_unique<ServerProcess>(staffOptions(makeKey(dir_, "signing.key")));
    addStaff(*server_, "amal", false);
    addStaff(*server_, "basel", false);
    addStaff(*server_, "root", true);
    company_ = std::make_unique<HttpTestClient>(server_->host(), server_->port());
    ASSERT_EQ(company_->logIn(kDemoRegistration, server_->password()), 1);
    for (const auto& [login, password] :
         {std::pair{"amal", kOfficerPassword}, std::pair{"basel", kOfficerPassword},
          std::pair{"root", kAdminPassword}}) {
      staff_[login] = std::make_unique<StaffClient>(server_->host(), server_->port());
      ASSERT_EQ(staff_[login]->logIn(login, password).status, 200) << login;
    }
  }
  static void TearDownTestSuite() {
    // The clients go before the server they are connected to, and the directory goes last because
    // the server was started with the key file in it.
    staff_.clear();
    company_.reset();
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  void SetUp() override {
    // A failed ASSERT in SetUpTestSuite only returns from it, and the tests would still run. This
    // check stops each of them before it dereferences a server or client that was not made.
    ASSERT_TRUE(server_ && company_ && staff_.size() == 3) << "the server did not start";
    company = company_.get();
  }

  static ServerProcess& server() { return *server_; }
  // An unknown login makes at() throw, where operator[] would add an empty entry and hand out a
  // null pointer.
  StaffClient& as(const std::string& login) { return *staff_.at(login); }
  // The counter is shared by the suite, so numbers differ between tests even with the same prefix:
  // "T-1", "T-2", then "RACE-3".
  std::string uniqueInvoice(const std::string& prefix) { return prefix + std::to_string(++invoices_); }

  // Read as root on purpose: opening a certificate counts as having seen it, and these checks must
  // not touch the marks of amal and basel, which the test of resent certificates relies on.
  json certificate(int id) { return as("root").get("/chamber/api/certificates/" + std::to_string(id)).body; }
  /// The stored certificate as its company reads it.
  json readCertificateRow(int id) {
    // Both columns are needed to name the row. A certificate that is not there gives JSON null.
    const auto rows = rowsOf(company->open(kCertificate, {{"COMID", kDemoId}, {"KARVENID", id}}));
    return rows.empty() ? json() : rows.front();
  }

  // Borrowed from company_ and set again before each test; the suite keeps the ownership.
  HttpTestClient* company = nullptr;

 private:
  static inline std::filesystem::path dir_;
  static inline std::unique_ptr<ServerProcess> server_;
  static inline std::unique_ptr<HttpTestClient> company_;
  static inline std::map<std::string, std::unique_ptr<StaffClient>> staff_;
  static inline int invoices_ = 0;
};

TEST_F(StaffApiTest, EachTransitionAsTheTableSaysWithItsAuditLine) {
  // One action and what must hold after it. `status` is compared for staff steps; for a company's
  // step the outcome is judged by the state the certificate was in before.
  struct Step {
    const char* who;  // a login, or "company" for its modify or delete
    const char* action;
    std::string reason;
    int status;
    int state;  // after the step; 0: deleted
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // Each case starts with a new certificate in state 1 and its steps build on one another. In the
  // first, take leads to 2, issue to 5 and revoke to 6, after which another take is refused with
  // 409 and the state stays 6.
  const std::vector<Case> cases{
      {"issue, then revoke by another officer",
       {{"amal", "take", "", 200, 2},
        {"amal", "issue", "", 200, 5},
        {"basel", "revoke", "forged stamp", 200, 6},
        {"amal", "take", "", 409, 6},
        {"company", "modify", "", 200, 6}}},
      {"return, corrected, taken again and rejected",
       {{"amal", "take", "", 200, 2},
        {"amal", "return", "fix the net weight", 200, 3},
        {"company", "modify", "", 200, 1},
        {"basel", "take", "", 200, 2},
        {"basel", "reject", "not of local origin", 200, 4},
        {"basel", "release", "", 409, 4},
        {"company", "delete", "", 200, 4}}},
      {"only the holder or an admin decides",
       {{"amal", "take", "", 200, 2},
        {"basel", "issue", "", 403, 2},
        {"basel", "release", "", 403, 2},
        {"basel", "take", "", 409, 2},
        {"root", "release", "", 200, 1}}},
      {"a reason is needed, and states must allow the action",
       {{"amal", "issue", "", 409, 1},
        {"amal", "revoke", "too early", 409, 1},
        {"amal", "take", "", 200, 2},
        {"amal", "reject", "", 400, 2},
        {"amal", "return", "   ", 400, 2},
        {"amal", "return", std::string(501, 'x'), 400, 2},
        {"amal", "return", "stamp missing", 200, 3},
        {"company", "delete", "", 200, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string invoice = uniqueInvoice("T-");
    const int id = insertCertificate(*company, kDemoId, invoice);
    ASSERT_GT(id, 0);
    // The number of audit lines so far. It grows by one with each accepted step, so a missing line
    // and a doubled one both show up at the step that caused them.
    std::size_t lines = certificate(id).at("history").size();
    ASSERT_EQ(lines, 1u) << "the company's insert";
    for (const auto& s : c.steps) {
      SCOPED_TRACE(std::string(s.who) + " " + s.action);
      const bool byCompany = std::string(s.who) == "company";
      int status = 0;
      // Has to be read before the action, since the audit line names the state the certificate
      // came from.
      int from = certificate(id).at("state").get<int>();
      if (byCompany) {
        // `old` names the row by its key. A modify adds a `new` with the changed column; a delete
        // has nothing more to say.
        const json old{{"KARVENID", id}, {"COMID", kDemoId}};
        const json change =
            std::string(s.action) == "delete"
                ? json{{"op", "delete"}, {"old", old}}
                : json{{"op", "modify"}, {"old", old}, {"new", {{"CERTIFICATENOTE", "corrected"}}}};
        const auto a = company->apply(kCertificate, applyBody(kDemoId, json::array({change})));
        status = a.status;
        // A change can be answered with 200 and still be turned down, with the refusal counted in
        // errorCount. Both are looked at, and a refusal is treated as 409 from here on.
        const bool accepted = a.status == 200 && a.body.at("errorCount") == 0;
        if (!accepted) status = 409;
        // A company may change its certificate in state 1 or 3 and in no other. The test works
        // that out from the state before: a modify in 3 must be accepted, a modify in 6 or a
        // delete in 4 must not.
        if ((from == 1 || from == 3) != accepted) ADD_FAILURE() << a.body;
        if (!accepted) continue;
      } else {
        const auto a = as(s.who).act(id, s.action, s.reason);
        status = a.status;
        EXPECT_EQ(a.status, s.status) << a.text;
        if (a.status == 200) {
          EXPECT_EQ(a.body.at("state"), s.state);
        } else {
          EXPECT_TRUE(a.body.contains("error")) << a.text;
        }
      }
      // The certificate's history is read through the API, also after a delete (the audit is kept).
      const auto after = certificate(id);
      // Taken from the table itself, because after a delete there is no certificate left to ask
      // the API for. COALESCE is needed since one NULL would turn the whole joined text into NULL;
      // "-" stands for a state that is absent.
      const auto history = server().query(
          "SELECT action || '|' || role || '|' || actor_name || '|' || "
          "COALESCE(CAST(from_state AS TEXT), '-') || '|' || "
          "COALESCE(CAST(to_state AS TEXT), '-') || '|' || reason || '|' || "
          "client_address FROM audit WHERE certificate = " +
          std::to_string(id) + " ORDER BY id");
      if (s.state == 0) {
        EXPECT_EQ(server().query("SELECT COUNT(*) FROM CERTIFICATE WHERE KARVENID = " + std::to_string(id)),
                  std::vector<std::string>{"0"});
      } else {
        EXPECT_EQ(after.at("state"), s.state);
      }
      if (status != 200) {
        // `lines` is left alone here, so the next accepted step is still compared with the count
        // from before the refusal.
        EXPECT_EQ(history.size(), lines) << "a refusal leaves no audit line";
        continue;
      }
      ASSERT_EQ(history.size(), lines + 1);
      lines = history.size();
      const std::string role = byCompany ? "company" : (std::string(s.who) == "root" ? "admin" : "officer");
      // The company appears in the audit by its English name, staff by their login and not by the
      // "Name of ..." that addStaff() gives them.
      const std::string actor = byCompany ? "Hebron Food Industries Co." : s.who;
      const std::string to = s.state == 0 ? "-" : std::to_string(s.state);
      EXPECT_EQ(history.back(), std::string(s.action) + "|" + role + "|" + actor + "|" +
                                    std::to_string(from) + "|" + to + "|" + s.reason + "|127.0.0.1");
      // The same line must come back through the API, which is possible only while the certificate
      // exists.
      if (s.state != 0) {
        const auto& last = after.at("history").back();
        EXPECT_EQ(last.at("action"), s.action);
        EXPECT_EQ(last.at("from"), from);
      }
    }
  }
}

TEST_F(StaffApiTest, AnIssueIsNumberedSignedAndShownWithItsNamesResolved) {
  const int id =
      insertCertificate(*company, kDemoId, uniqueInvoice("SIGNED-"),
                        {{"CERTLANG", contract::kEnglishForm}, {"OPERATIONTOTALAMOUNT", 15750.25}});
  ASSERT_EQ(as("amal").act(id, "take").status, 200);
  const auto issued = as("amal").act(id, "issue");
  ASSERT_EQ(issued.status, 200) << issued.text;
  const std::string number = issued.body.at("issuedNumber");
  EXPECT_TRUE(number.starts_with("HCC-20")) << number;
  // The year and the running number depend on the day and on earlier tests, so the prefix and the
  // length are checked: "HCC-2026-000001" has 15 characters.
  EXPECT_EQ(number.size(), std::string("HCC-2026-000001").size());
  EXPECT_GE(issued.body.at("verificationCode").get<std::string>().size(), 22u);

  const auto shown = certificate(id);
  EXPECT_EQ(shown.at("issuedNumber"), number);
  EXPECT_EQ(shown.at("stateWord").at("ar"), "صادرة");
  // Once issued, a certificate can only be revoked, and the page is told so by this list.
  EXPECT_EQ(shown.at("actions"), json::array({"revoke"}));
  // Turns the list of boxes into a map by column name, so the checks below do not depend on the
  // order of the boxes. at() throws for a box that is missing.
  std::map<std::string, std::string> fields;
  for (const auto& f : shown.at("fields")) fields[f.at("name")] = f.at("text");
  EXPECT_EQ(fields.at("COMID"), "Hebron Food Industries Co.") << "an English certificate shows English names";
  EXPECT_EQ(fields.at("SERIALNUMBER"), number);
  EXPECT_EQ(fields.at("OPERATIONTOTALAMOUNT"), "15,750.25") << "as the printed certificate shows it";
  EXPECT_FALSE(shown.at("lines").empty());

  const auto stored = server().query(
      "SELECT d.document || '\n' || d.signature || '\n' || k.public_key FROM issued_document d JOIN "
      "signing_key k "
      "ON k.key_id = d.key_id WHERE d.certificate = " +
      std::to_string(id));
  ASSERT_EQ(stored.size(), 1u);
  // The query joins document, signature and public key with line breaks. The first two breaks are
  // the seams, so the document and the signature must hold none themselves, while the key, being
  // last, may.
  const auto first = stored[0].find('\n');
  const auto second = stored[0].find('\n', first + 1);
  const std::string document = stored[0].substr(0, first);
  EXPECT_TRUE(chamber::verifySignature(stored[0].substr(second + 1), document,
                                       stored[0].substr(first + 1, second - first - 1)));
  // The signature above covers this text, so finding the number in it shows that the number was
  // fixed before signing and is protected along with the rest.
  EXPECT_NE(document.find(number), std::string::npos);
}

TEST_F(StaffApiTest, OfTwoOfficersTakingOneCertificateAtOnceOneWins) {
  // Two requests may by chance run one after the other, which would prove little; several rounds
  // make a real overlap likelier.
  for (int round = 0; round < 5; ++round) {
    const int id = insertCertificate(*company, kDemoId, uniqueInvoice("RACE-"));
    // Both threads wait here until the other has arrived, so neither request gets a head start
    // from its thread starting earlier.
    std::latch start(2);
    auto take = [&](const char* who) {
      start.arrive_and_wait();
      return as(who).act(id, "take").status;
    };
    auto a = std::async(std::launch::async, take, "amal");
    auto b = std::async(std::launch::async, take, "basel");
    // Who wins is not fixed, so the two answers are compared as a multiset: one 200 and one 409,
    // in whichever order.
    const std::multiset<int> statuses{a.get(), b.get()};
    EXPECT_EQ(statuses, (std::multiset<int>{200, 409})) << "round " << round;
    // The loser must leave nothing behind: two audit lines would mean that both had changed the
    // state.
    EXPECT_EQ(server().query("SELECT COUNT(*) FROM audit WHERE action = 'take' AND certificate = " +
                             std::to_string(id)),
              std::vector<std::string>{"1"});
  }
}

TEST_F(StaffApiTest, RefusalsSayWhyWithTheirStatus) {
  const int id = insertCertificate(*company, kDemoId, uniqueInvoice("REFUSED-"));
  const std::string take = "/chamber/api/certificates/" + std::to_string(id) + "/take";
  // A client that has not logged in sends neither a cookie nor a CSRF token.
  StaffClient anonymous(server().host(), server().port());
  // A staff cookie on a company call, and a company's bearer token on a staff call.
  StaffClient bearer(server().host(), server().port());
  const httplib::Headers withBearer{{"Authorization", "Bearer " + company->token()}};
  struct Case {
    const char* what;
    StaffClient* client;
    const char* method;
    std::string path;
    std::string body;
    httplib::Headers extra;
    int status;
  };
  StaffClient& amal = as("amal");
  // Apart from the rows without a staff session, the requests carry amal's valid cookie and token
  // unless the row replaces one. What is wrong in a row is thus the one thing its name says. Reads
  // need no CSRF token, yet a foreign Origin is refused for them too.
  const std::vector<Case> cases{
      {"no session", &anonymous, "GET", "/chamber/api/certificates", "", {}, 401},
      {"no session, a change", &anonymous, "POST", take, "{}", {}, 401},
      {"a company's token", &bearer, "GET", "/chamber/api/me", "", withBearer, 401},
      {"a company's token as the cookie",
       &bearer,
       "GET",
       "/chamber/api/me",
       "",
       {{"Cookie", "origin_staff=" + company->token()}},
       401},
      {"no CSRF token", &amal, "POST", take, "{}", {{"X-CSRF-Token", ""}}, 403},
      {"a wrong CSRF token", &amal, "POST", take, "{}", {{"X-CSRF-Token", std::string(64, 'a')}}, 403},
      {"another origin", &amal, "POST", take, "{}", {{"Origin", "https://evil.example"}}, 403},
      {"another origin, a read",
       &amal,
       "GET",
       "/chamber/api/me",
       "",
       {{"Origin", "http://evil.example"}},
       403},
      {"a cross-site fetch", &amal, "POST", take, "{}", {{"Sec-Fetch-Site", "cross-site"}}, 403},
      {"not JSON", &amal, "POST", take, "{}", {{"Content-Type", "text/plain"}}, 415},
      {"a body that is no object", &amal, "POST", take, "[1]", {}, 400},
      {"an officer adding staff",
       &amal,
       "POST",
       "/chamber/api/staff",
       R"({"login":"eve","name":"Eve","password":"long enough pw"})",
       {},
       403},
      {"an officer listing the staff", &amal, "GET", "/chamber/api/staff", "", {}, 403},
      {"an officer listing the companies", &amal, "GET", "/chamber/api/companies", "", {}, 403},
      {"an officer adding a company",
       &amal,
       "POST",
       "/chamber/api/companies",
       R"({"registration":"3001","nameAr":"x","nameEn":"x","password":"x"})",
       {},
       403},
      {"an unknown action",
       &amal,
       "POST",
       "/chamber/api/certificates/" + std::to_string(id) + "/approve",
       "{}",
       {},
       404},
      {"the company's own action",
       &amal,
       "POST",
       "/chamber/api/certificates/" + std::to_string(id) + "/delete",
       "{}",
       {},
       404},
      {"an unknown certificate", &amal, "POST", "/chamber/api/certificates/99999999/take", "{}", {}, 404},
      {"a certificate id that is no number",
       &amal,
       "GET",
       "/chamber/api/certificates/1%20OR%201=1",
       "",
       {},
       404},
      {"an unknown filter", &amal, "GET", "/chamber/api/certificates?sort=id", "", {}, 400},
      {"a state out of range", &amal, "GET", "/chamber/api/certificates?state=7", "", {}, 400},
      {"a bad date", &amal, "GET", "/chamber/api/certificates?from=2026-13-01", "", {}, 400},
      {"a page size too large", &amal, "GET", "/chamber/api/certificates?size=201", "", {}, 400},
      {"a broken escape", &amal, "GET", "/chamber/api/certificates?invoice=%G1", "", {}, 400},
      {"a parameter twice", &amal, "GET", "/chamber/api/certificates?state=1&state=2", "", {}, 400},
      {"a reason that is no text",
       &amal,
       "POST",
       "/chamber/api/certificates/" + std::to_string(id) + "/return",
       R"({"reason":5})",
       {},
       400},
      {"an unknown address", &amal, "GET", "/chamber/api/nothing", "", {}, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto a = c.client->send(c.method, c.path, c.body, c.extra);
    EXPECT_EQ(a.status, c.status) << a.text;
    // Refusals from different layers (session, CSRF, routing, parameters) share one shape, an
    // object with "error", which is what a page can rely on.
    EXPECT_TRUE(a.body.is_object() && a.body.contains("error")) << a.text;
  }
  // Many of the rows aim a take at this certificate. Any of them getting through would have moved
  // it to state 2.
  EXPECT_EQ(certificate(id).at("state"), 1) << "no refusal changed anything";

  // The staff cookie opens no company call.
  const auto cookieOnly =
      httplib::Client(server().host(), server().port())
          .Post("/datasnap/rest/TServerMethods1/ComID", httplib::Headers{{"Cookie", as("amal").cookie()}},
                "[1001]", "application/json");
  // httplib's result is false when no answer came at all, and reading a status from it would be
  // invalid.
  ASSERT_TRUE(cookieOnly);
  EXPECT_EQ(cookieOnly->status, 401);
}

TEST_F(StaffApiTest, LoginsAnswerAlikeAndCookiesCarryTheirFlags) {
  struct Case {
    const char* what;
    std::string login;
    std::string password;
    int status;
  };
  const std::vector<Case> refused{
      {"a wrong password", "amal", "not the password", 401},
      {"an unknown login", "nobody", kOfficerPassword, 401},
      {"a company's registration", std::to_string(kDemoRegistration), server().password(), 401},
  };
  // Collects the bodies of the three refusals. One distinct text means that the answer does not
  // tell whether the login exists or just the password was wrong.
  std::set<std::string> texts;
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    // A new client for each try, so that no earlier session is sent along.
    StaffClient client(server().host(), server().port());
    const auto a = client.logIn(c.login, c.password);
    EXPECT_EQ(a.status, c.status) << a.text;
    EXPECT_TRUE(a.header("Set-Cookie").empty());
    texts.insert(a.text);
  }
  EXPECT_EQ(texts.size(), 1u) << "the same answer whatever was wrong";

  struct Flags {
    const char* what;
    httplib::Headers extra;
    bool secure;
  };
  const std::vector<Flags> flags{
      {"plain HTTP", {}, false},
      {"a trusted proxy's https", {{"X-Forwarded-Proto", "https"}, {"X-Forwarded-For", "203.0.113.9"}}, true},
  };
  for (const auto& f : flags) {
    SCOPED_TRACE(f.what);
    StaffClient client(server().host(), server().port());
    const auto a = client.logIn("basel", kOfficerPassword, f.extra);
    ASSERT_EQ(a.status, 200) << a.text;
    const std::string cookie = a.header("Set-Cookie");
    EXPECT_TRUE(cookie.starts_with("origin_staff=")) << cookie;
    EXPECT_NE(cookie.find("; Path=/chamber/"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos) << cookie;
    // Compared in both directions: the flag must be there behind https and absent on plain HTTP,
    // where a browser would generally not send a Secure cookie back.
    EXPECT_EQ(cookie.find("; Secure") != std::string::npos, f.secure) << cookie;
    // /me gives the token of the session again, so a page that was reloaded can go on sending
    // changes without a new login.
    EXPECT_EQ(client.get("/chamber/api/me").body.at("csrf"), a.body.at("csrf"));
    // "origin_staff=" has 13 characters; what follows is the session token itself, and that is
    // what must not appear in the log.
    EXPECT_EQ(server().log().find(client.cookie().substr(13)), std::string::npos) << "no token in the log";
    EXPECT_EQ(server().log().find(client.csrf()), std::string::npos) << "no CSRF token in the log";
  }

  // Logging out ends the session; the cookie no longer opens anything.
  StaffClient leaving(server().host(), server().port());
  // A second session of basel, ended here without harm to the one the suite shares.
  ASSERT_EQ(leaving.logIn("basel", kOfficerPassword).status, 200);
  EXPECT_EQ(leaving.post("/chamber/api/logout").status, 200);
  EXPECT_EQ(leaving.get("/chamber/api/me").status, 401);
}

TEST_F(StaffApiTest, TheQueueFiltersSearchesAndPages) {
  // Importers whose names differ from the search only in Arabic letter variants and Latin case.
  ASSERT_EQ(company->call("AddImp", json::array({kDemoId, "مؤسسة الأمل للتجارة", 400, "عمان"})).status, 200);
  ASSERT_EQ(company->call("AddImp", json::array({kDemoId, "Olive GROVE Trading", 400, "Amman"})).status, 200);
  // The importers' ids are given by the server, so they are looked up by name and used below to
  // tie each certificate to its importer.
  std::map<std::string, int> importers;
  for (const auto& r : rowsOf(company->open("ImporterPR", {{"OrgID", kDemoId}})))
    importers[r.at("Description")] = r.at("AgentOrganizationID");
  // The closing dash matters for the prefix searches: "Q1-" cannot match the numbers of a tag
  // "Q12-", while a bare "Q1" would.
  const std::string tag = uniqueInvoice("Q") + "-";
  const int hope = insertCertificate(*company, kDemoId, tag + "A1",
                                     {{"IMPORTERAGENTORGANIZATION", importers.at("مؤسسة الأمل للتجارة")},
                                      {"CERTLANG", contract::kArabicForm}});
  const int olive = insertCertificate(*company, kDemoId, tag + "A2",
                                      {{"IMPORTERAGENTORGANIZATION", importers.at("Olive GROVE Trading")}});
  const int third = insertCertificate(*company, kDemoId, tag + "B1");
  ASSERT_EQ(as("amal").act(third, "take").status, 200);
  const auto issued = as("amal").act(third, "issue");
  ASSERT_EQ(issued.status, 200);
  const std::string number = issued.body.at("issuedNumber");

  // Asks as basel and answers the ids in the order of the rows, so the cases check the sorting as
  // well as the filtering.
  const auto ids = [&](const std::string& query) {
    const auto a = as("basel").get("/chamber/api/certificates?" + query);
    EXPECT_EQ(a.status, 200) << query << a.text;
    std::vector<int> out;
    for (const auto& r : a.body.at("rows")) out.push_back(r.at("id"));
    return out;
  };
  const auto esc = escaped;
  struct Case {
    std::string query;
    std::vector<int> ids;
  };
  // The newest certificate comes first, so olive stands before hope. The number of a certificate
  // is matched whole unless match=prefix is given: "...A" alone finds nothing. The importer is
  // found by any part of the name, with alef variants, final teh marbuta and Latin case treated
  // alike, and a percent sign is an ordinary character. Page 2 of size 2 over third, olive, hope
  // holds just hope. "mine" is empty because basel took none of them.
  const std::vector<Case> cases{
      {"invoice=" + tag + "A&match=prefix", {olive, hope}},
      {"invoice=" + tag + "A", {}},
      {"invoice=" + tag + "A1", {hope}},
      {"invoice=" + tag + "&match=prefix&state=5", {third}},
      {"invoice=" + tag + "&match=prefix&state=1,3", {olive, hope}},
      {"number=" + number, {third}},
      {"number=" + number.substr(0, number.size() - 1) + "&match=prefix&invoice=" + tag + "B", {third}},
      {"importer=" + esc("الامل"), {hope}},
      {"importer=" + esc("آمل"), {hope}},
      {"importer=" + esc("الأمل للتجاره"), {hope}},
      {"importer=olive%20grove", {olive}},
      {"importer=GR", {olive}},
      {"importer=" + esc("%") + "&invoice=" + tag + "&match=prefix", {}},
      {"mine=1&invoice=" + tag + "&match=prefix", {}},
      {"company=" + std::to_string(kOtherId) + "&invoice=" + tag + "&match=prefix", {}},
      {"from=2000-01-01&to=2000-12-31", {}},
      {"invoice=" + tag + "&match=prefix&page=2&size=2", {hope}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(ids(c.query), c.ids);
  }
  const auto page = as("basel").get("/chamber/api/certificates?invoice=" + tag + "&match=prefix&size=2");
  // The total counts all matches, not the rows on this page: three, although size=2 lets two
  // through.
  EXPECT_EQ(page.body.at("total"), 3);
  const auto& row = page.body.at("rows").at(0);
  EXPECT_EQ(row.at("company").at("registration"), std::to_string(kDemoRegistration));
  EXPECT_TRUE(row.at("submittedAt").get<std::string>().ends_with("Z"));
}

TEST_F(StaffApiTest, ExportsAreCsvWithFormulasDefused) {
  ASSERT_EQ(company->call("AddImp", json::array({kDemoId, "=HYPERLINK(\"http://x\")", 400, "x"})).status,
            200);
  int formula = 0;
  for (const auto& r : rowsOf(company->open("ImporterPR", {{"OrgID", kDemoId}})))
    if (r.at("Description") == "=HYPERLINK(\"http://x\")") formula = r.at("AgentOrganizationID");
  // A leading plus is one of the characters that make a spreadsheet read a cell as a formula, like
  // the equals sign of the importer and the minus of the reason below.
  const std::string invoice = "+" + uniqueInvoice("CSV");
  const int id = insertCertificate(*company, kDemoId, invoice, {{"IMPORTERAGENTORGANIZATION", formula}});
  ASSERT_EQ(as("amal").act(id, "take").status, 200);
  // One reason with everything that CSV has to treat specially: a leading minus, a comma, a line
  // break and quotes.
  ASSERT_EQ(as("amal").act(id, "return", "-1 line,\r\n\"quoted\"").status, 200);

  const auto queue = as("basel").get("/chamber/api/export/certificates.csv?invoice=" + escaped(invoice));
  ASSERT_EQ(queue.status, 200) << queue.text;
  EXPECT_EQ(queue.header("Content-Type"), "text/csv; charset=utf-8");
  // A chunked answer has no length announced in advance, which shows that the rows are sent as
  // they are read.
  EXPECT_EQ(queue.header("Transfer-Encoding"), "chunked") << "streamed";
  // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
  // encoding of the Arabic text.
  EXPECT_TRUE(queue.text.starts_with("\xEF\xBB\xBFid,state,")) << queue.text;
  // An apostrophe before the value makes a spreadsheet show it as text. The invoice holds nothing
  // that needs quoting and stays bare: ,'+CSV9, for instance. The importer has quotes in it, so it
  // is quoted as a whole and its own quotes are doubled.
  EXPECT_NE(queue.text.find(",'" + invoice + ",\"'=HYPERLINK(\"\"http://x\"\")\","), std::string::npos)
      << queue.text;
  // The line break stays inside the quoted value as it is; a reader must not take it for the end
  // of the row. The last CRLF is the real one.
  EXPECT_NE(queue.text.find(",\"'-1 line,\r\n\"\"quoted\"\"\"\r\n"), std::string::npos) << queue.text;

  const auto audit = as("basel").get("/chamber/api/export/audit.csv");
  ASSERT_EQ(audit.status, 200);
  EXPECT_NE(audit.text.find(",return," + std::to_string(id) + ","), std::string::npos) << audit.text;
  // A range without entries still gives the head line, so the columns are known even for an empty
  // file.
  EXPECT_EQ(as("basel").get("/chamber/api/export/audit.csv?from=2000-01-01&to=2000-01-02").text,
            "\xEF\xBB\xBFid,at,role,actor,address,action,certificate,company,from,to,reason\r\n");

  // In Arabic: the head line and the state words; the values as they are. Another language is refused.
  const auto arabic =
      as("basel").get("/chamber/api/export/certificates.csv?lang=ar&invoice=" + escaped(invoice));
  ASSERT_EQ(arabic.status, 200) << arabic.text;
  EXPECT_TRUE(arabic.text.starts_with("\xEF\xBB\xBFرقم الشهادة,الحالة,رقم الإصدار,")) << arabic.text;
  // The two commas at the end enclose the issued number, which is empty because this certificate
  // was returned and not issued.
  EXPECT_NE(arabic.text.find(std::to_string(id) + ",معادة للتصحيح,,"), std::string::npos) << arabic.text;
  EXPECT_NE(arabic.text.find(",'" + invoice + ","), std::string::npos) << arabic.text;
  EXPECT_NE(queue.text.find(std::to_string(id) + ",Returned for correction,,"), std::string::npos)
      << queue.text;
  EXPECT_TRUE(as("basel")
                  .get("/chamber/api/export/audit.csv?lang=ar&from=2000-01-01&to=2000-01-02")
                  .text.starts_with("\xEF\xBB\xBFالرقم,الوقت,"));
  for (const char* path :
       {"/chamber/api/export/certificates.csv?lang=fr", "/chamber/api/export/audit.csv?lang=x"})
    EXPECT_EQ(as("basel").get(path).status, 400) << path;

  // More rows than one slice of the export.
  const auto all = as("basel").get("/chamber/api/export/certificates.csv");
  ASSERT_EQ(all.status, 200);
  const auto stored = server().query("SELECT COUNT(*) FROM CERTIFICATE");
  std::size_t lines = 0;
  for (const char c : all.text) lines += c == '\n';
  // At least, not exactly: the reason stored above holds a line break inside quotes, so the file
  // may have more line ends than rows.
  EXPECT_GE(lines, std::stoul(stored.at(0)) + 1) << "every certificate and the header";
}

// A control character in any filter, of the queue or of an export, is refused before any query: a NUL
// would otherwise end the text early on its way to the store.
TEST_F(StaffApiTest, AControlCharacterInAnyFilterIsRefused) {
  // The edges of the ranges are covered: NUL to 1F, then 7F, and as UTF-8 pairs U+0080 and U+009F,
  // the first and last of the second block of control characters.
  const std::vector<std::string> controls{"%00", "%01", "%09", "%0A",    "%0D",
                                          "%1B", "%1F", "%7F", "%C2%80", "%C2%9F"};
  // Each value is valid as it stands, which the second loop proves by expecting 200. A 400 in the
  // first loop is thus due to the control character.
  const std::vector<std::pair<std::string, std::string>> filters{
      {"importer", "abc"}, {"importer", "a"},      {"invoice", "INV"},   {"number", "HCC"},   {"state", "1"},
      {"company", "7"},    {"from", "2026-01-01"}, {"to", "2026-01-01"}, {"match", "prefix"}, {"mine", "1"},
  };
  // Counts the marks of failed queries in the server's log. The count is compared before and
  // after, since earlier tests of the suite write to the same log.
  const auto failures = [&] {
    const std::string log = server().log();
    std::size_t n = 0;
    for (auto at = log.find("failure="); at != std::string::npos; at = log.find("failure=", at + 1)) ++n;
    return n;
  };
  const std::size_t failuresBefore = failures();
  struct Address {
    std::string path;
    std::vector<std::pair<std::string, std::string>> filters;
  };
  // The queue knows two parameters more than its export, which is not divided into pages.
  std::vector<std::pair<std::string, std::string>> queueOnly = filters;
  queueOnly.emplace_back("page", "1");
  queueOnly.emplace_back("size", "10");
  const std::vector<Address> addresses{
      {"/chamber/api/certificates", queueOnly},
      {"/chamber/api/export/certificates.csv", filters},
      {"/chamber/api/export/audit.csv", {{"from", "2026-01-01"}, {"to", "2026-01-01"}}},
  };
  for (const auto& address : addresses)
    for (const auto& [name, value] : address.filters)
      for (const auto& control : controls)
        for (const bool inName : {false, true}) {
          // The character is tried after the name and after the value: "state%00=1" as well as
          // "state=1%00".
          const std::string query = inName ? name + control + "=" + value : name + "=" + value + control;
          SCOPED_TRACE(address.path + "?" + query);
          const auto a = as("amal").get(address.path + "?" + query);
          EXPECT_EQ(a.status, 400) << a.text;
          // The status alone would not do: "state=1%00" could also be refused as a bad number. The
          // text shows that it was the control character that was noticed.
          EXPECT_NE(a.text.find("control character"), std::string::npos) << a.text;
        }
  // Without the control character each of them is answered.
  for (const auto& address : addresses)
    for (const auto& [name, value] : address.filters) {
      SCOPED_TRACE(address.path + "?" + name + "=" + value);
      EXPECT_EQ(as("amal").get(address.path + "?" + name + "=" + value).status, 200);
    }
  EXPECT_EQ(failures(), failuresBefore) << "no query failed";
}

// An export makes its first slice before it sends its head: a store that fails then gets an answer of its
// own, not a CSV cut short.
TEST_F(StaffApiTest, AnExportWhoseFirstSliceFailsIsAnsweredAsAnError) {
  // Makes reads of the audit fail by renaming its table through a connection of its own, and puts
  // the name back in the destructor, so the other tests of the suite find the table again even if
  // the request throws.
  struct Hidden {
    explicit Hidden(ServerProcess& s) : db(chamber::openDatabase(s.dbUri())) {
      db->executeScript("ALTER TABLE audit RENAME TO audit_hidden");
    }
    ~Hidden() { db->executeScript("ALTER TABLE audit_hidden RENAME TO audit"); }
    std::unique_ptr<chamber::Database> db;
  };
  // Declared outside the block so that it can be examined after the table has its name back.
  StaffAnswer refused;
  {
    const Hidden hidden(server());
    refused = as("basel").get("/chamber/api/export/audit.csv");
  }
  EXPECT_EQ(refused.status, 500) << refused.text;
  // The whole body is compared: a JSON error and no trace of a CSV head line, which would mean
  // that the answer had begun before the query failed.
  EXPECT_EQ(refused.body, json({{"error", "The server's database failed"}})) << refused.text;
  EXPECT_EQ(as("basel").get("/chamber/api/export/audit.csv").status, 200) << "answered again once it is back";
}

TEST_F(StaffApiTest, AccountsAreManagedByAdminsAndSessionsEndWithThem) {
  // The accounts changed below are made in this test; root only gives the orders, so the suite's
  // shared sessions are not affected.
  auto& root = as("root");
  const auto added =
      root.post("/chamber/api/staff",
                {{"login", "dana"}, {"name", "Dana"}, {"admin", false}, {"password", "dana's password"}});
  ASSERT_EQ(added.status, 200) << added.text;
  const int dana = added.body.at("id");
  EXPECT_EQ(
      root.post("/chamber/api/staff", {{"login", "dana"}, {"name", "D"}, {"password", "another password"}})
          .status,
      409);
  // "eleven char" has 11 characters and is refused as too short.
  EXPECT_EQ(root.post("/chamber/api/staff", {{"login", "short"}, {"name", "S"}, {"password", "eleven char"}})
                .status,
            400);
  StaffClient danaClient(server().host(), server().port());
  ASSERT_EQ(danaClient.logIn("dana", "dana's password").status, 200);
  // A certificate held by dana at the time of the deactivation, to see what becomes of it.
  const int held = insertCertificate(*company, kDemoId, uniqueInvoice("HELD-"));
  ASSERT_EQ(danaClient.act(held, "take").status, 200);

  EXPECT_EQ(
      root.post("/chamber/api/staff/" + std::to_string(dana) + "/password", {{"password", "a new password!"}})
          .status,
      200);
  // The client still sends the old cookie. The password change must have ended that session, and
  // the new login below shows that the account itself is still usable.
  EXPECT_EQ(danaClient.get("/chamber/api/me").status, 401) << "a new password ends the sessions";
  ASSERT_EQ(danaClient.logIn("dana", "a new password!").status, 200);
  EXPECT_EQ(root.post("/chamber/api/staff/" + std::to_string(dana) + "/deactivate").status, 200);
  EXPECT_EQ(danaClient.get("/chamber/api/me").status, 401) << "deactivation ends the sessions";
  EXPECT_EQ(danaClient.logIn("dana", "a new password!").status, 401);
  // Taken put it in state 2 under dana, whose account is now closed. State 1 lets another officer
  // take it.
  EXPECT_EQ(certificate(held).at("state"), 1) << "what it held is back in the queue";

  const auto company3 = root.post("/chamber/api/companies", {{"registration", "3001"},
                                                             {"nameAr", "شركة الاختبار"},
                                                             {"nameEn", "Test Co."},
                                                             {"password", "company pw"}});
  ASSERT_EQ(company3.status, 200) << company3.text;
  const int id = company3.body.at("id");
  EXPECT_EQ(root.post("/chamber/api/companies",
                      {{"registration", "3001"}, {"nameAr", "x"}, {"nameEn", "x"}, {"password", "x"}})
                .status,
            409);
  // A company's client speaks the other API, where logIn() gives 1 for success and 0 for a
  // refusal.
  HttpTestClient newCompany(server().host(), server().port());
  ASSERT_EQ(newCompany.logIn(3001, "company pw"), 1);
  EXPECT_EQ(
      root.post("/chamber/api/companies/" + std::to_string(id) + "/password", {{"password", "changed pw"}})
          .status,
      200);
  // The call is sent with the token from before the password change.
  EXPECT_EQ(newCompany.call("ComID", json::array({3001})).status, 401) << "its sessions ended";
  ASSERT_EQ(newCompany.logIn(3001, "changed pw"), 1);
  EXPECT_EQ(root.post("/chamber/api/companies/" + std::to_string(id) + "/deactivate").status, 200);
  EXPECT_EQ(newCompany.call("ComID", json::array({3001})).status, 401);
  EXPECT_EQ(newCompany.logIn(3001, "changed pw"), 0) << "a deactivated company cannot log in";
  bool listed = false;
  const auto companies = root.get("/chamber/api/companies");
  for (const auto& c : companies.body.at("rows"))
    if (c.at("id") == id) listed = c.at("active") == false;
  EXPECT_TRUE(listed);
  // An officer gets the companies' names for the queue's filter, and nothing more of their accounts.
  const auto names = as("amal").get("/chamber/api/companies/names");
  ASSERT_EQ(names.status, 200) << names.text;
  bool named = false;
  for (const auto& c : names.body.at("rows")) {
    // The exact number of fields is checked, so one that is added to this answer later, an
    // account's state or e-mail addresses for example, fails the test.
    EXPECT_EQ(c.size(), 4U) << c;
    if (c.at("id") == id) named = c.at("nameAr") == "شركة الاختبار" && c.at("registration") == "3001";
  }
  EXPECT_TRUE(named);
  // One line each for adding, the new password and the deactivation.
  EXPECT_EQ(
      server().query("SELECT COUNT(*) FROM audit WHERE action IN ('add-company', 'set-company-password', "
                     "'deactivate-company') AND company = " +
                     std::to_string(id)),
      std::vector<std::string>{"3"});
}

TEST_F(StaffApiTest, DecisionAddressesAreSetByAdminsAndEachDecisionQueuesItsMessages) {
  auto& root = as("root");
  const std::string demo = "/chamber/api/companies/" + std::to_string(kDemoId) + "/emails";
  // Reads the list from the server afresh each time, so the comparison is with what is stored and
  // not with what was sent.
  const auto stored = [&] {
    const auto companies = as("root").get("/chamber/api/companies");
    for (const auto& c : companies.body.at("rows"))
      if (c.at("id") == kDemoId) return c.at("emails");
    return json();
  };
  // Two addresses are stored before the refusals are tried, so that a refusal which cleared or
  // replaced the list would be noticed.
  const json kept = json::array({"clerk@company.example", "owner@company.example"});
  ASSERT_EQ(root.post(demo, {{"emails", kept}}).status, 200);
  json eleven = json::array();
  for (int i = 0; i < 11; ++i) eleven.push_back("clerk" + std::to_string(i) + "@company.example");
  struct Case {
    const char* what;
    const char* who;
    std::string path;
    json body;
    int status;
  };
  // Several rows hold text that would act as more than one address, or as a further header, if it
  // were put into a mail unchecked. Addresses that differ only in case count as the same one, and
  // ten is exceeded by one in the row of eleven.
  const std::vector<Case> refused{
      {"a header after a line break", "root", demo, {{"emails", {"a@b.example\r\nBcc: spy@evil.example"}}}, 400},
      {"a list in one", "root", demo, {{"emails", {"a@b.example, spy@evil.example"}}}, 400},
      {"a blank", "root", demo, {{"emails", {"a @b.example"}}}, 400},
      {"quotes", "root", demo, {{"emails", {"\"a\"@b.example"}}}, 400},
      {"a display name", "root", demo, {{"emails", {"Clerk <a@b.example>"}}}, 400},
      {"one address twice", "root", demo, {{"emails", {"a@b.example", "A@b.example"}}}, 400},
      {"eleven addresses", "root", demo, {{"emails", eleven}}, 400},
      {"a number", "root", demo, {{"emails", {5}}}, 400},
      {"a text for a list", "root", demo, {{"emails", "a@b.example"}}, 400},
      {"no list", "root", demo, json::object(), 400},
      {"an officer", "amal", demo, {{"emails", json::array()}}, 403},
      {"no such company", "root", "/chamber/api/companies/99999/emails", {{"emails", json::array()}}, 404},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(as(c.who).post(c.path, c.body).status, c.status);
    EXPECT_EQ(stored(), kept) << "a refusal changes nothing";
  }
  // The single line is that of the accepted list above. The count relies on no other test of the
  // suite setting this company's addresses.
  EXPECT_EQ(server().query("SELECT COUNT(*) FROM audit WHERE action = 'set-company-emails' AND company = " +
                           std::to_string(kDemoId)),
            std::vector<std::string>{"1"});

  // This server has no SMTP URL: each decision's messages wait in the outbox, one per address.
  const int id = insertCertificate(*company, kDemoId, uniqueInvoice("MAIL-"));
  // Reads the messages that wait for this certificate, oldest first. Nothing is sent from this
  // server, so they pile up here and can be counted.
  const auto queued = [&] {
    return server().query("SELECT recipient FROM mail_outbox WHERE sent_at IS NULL AND certificate = " +
                          std::to_string(id) + " ORDER BY id");
  };
  ASSERT_EQ(as("amal").act(id, "take").status, 200);
  ASSERT_EQ(as("amal").act(id, "release").status, 200);
  EXPECT_TRUE(queued().empty()) << "taking and releasing tell the company nothing";
  ASSERT_EQ(as("amal").act(id, "take").status, 200);
  ASSERT_EQ(as("amal").act(id, "issue").status, 200);
  // The addresses are taken from the company's list when the decision is made, one message for
  // each, in the order of the list.
  EXPECT_EQ(queued(), (std::vector<std::string>{"clerk@company.example", "owner@company.example"}));
  ASSERT_EQ(root.post(demo, {{"emails", json::array()}}).status, 200);
  EXPECT_EQ(stored(), json::array());
  ASSERT_EQ(as("basel").act(id, "revoke", "forged stamp").status, 200);
  // Still the two from the issue: the list was emptied before the revocation, which added none,
  // and the messages already queued were not withdrawn.
  EXPECT_EQ(queued().size(), 2u) << "without addresses, no message";
}

/// The header names of an answer, in lower case.
std::set<std::string> headerNames(const StaffAnswer& a) {
  std::set<std::string> names;
  for (const auto& [name, value] : a.headers) {
    std::string lower;
    // Header names do not depend on case, so they are compared in one. tolower, too, needs an
    // unsigned value.
    for (const unsigned char c : name) lower += static_cast<char>(std::tolower(c));
    names.insert(lower);
  }
  return names;
}

/// The methods an Allow header names.
std::set<std::string> allowed(const std::string& header) {
  // Splits at commas, trims blanks and drops empty items: "GET, HEAD,POST" gives three names. The
  // set makes the order in the header irrelevant.
  std::set<std::string> out;
  std::string_view rest = header;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) out.emplace(item);
    // Without a further comma the rest becomes empty, which ends the loop.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return out;
}

// Every address of the route table against every method, with ids that name real accounts and a real
// certificate: a method the table does not name for the address would change them if it got through.
TEST_F(StaffApiTest, EachAddressAnswersOnlyTheMethodsOfItsRoutes) {
  auto& root = as("root");
  // An account and a company made to be aimed at, so that the suite's own logins are not what a
  // wrongly admitted request would change.
  const auto staffTarget = root.post(
      "/chamber/api/staff", {{"login", "target"}, {"name", "Target"}, {"password", "the target's password"}});
  ASSERT_EQ(staffTarget.status, 200) << staffTarget.text;
  const auto companyTarget = root.post("/chamber/api/companies", {{"registration", "4001"},
                                                                  {"nameAr", "شركة الهدف"},
                                                                  {"nameEn", "Target Co."},
                                                                  {"password", "target pw"}});
  ASSERT_EQ(companyTarget.status, 200) << companyTarget.text;
  const int certificateId = insertCertificate(*company, kDemoId, uniqueInvoice("ROUTE-"));
  // Keyed by the first part of a route's pattern, which is how pathOf() finds the right id. A new
  // kind of route with an {id} needs an entry here, or at() throws.
  const std::map<std::string, int> idOf{{"certificates", certificateId},
                                        {"companies", companyTarget.body.at("id").get<int>()},
                                        {"staff", staffTarget.body.at("id").get<int>()}};
  // A pattern such as "staff/{id}/password" becomes "/chamber/api/staff/12/password" when the
  // account made above has id 12. Patterns without {id} are used as they are.
  const auto pathOf = [&](std::string_view pattern) {
    const std::string first(pattern.substr(0, pattern.find('/')));
    std::string path = "/chamber/api/" + std::string(pattern);
    if (const auto at = path.find("{id}"); at != std::string::npos)
      path.replace(at, 4, std::to_string(idOf.at(first)));
    return path;
  };
  const auto auditLines = [&] { return server().query("SELECT COUNT(*) FROM audit"); };
  // Counted after the targets have been made, whose creation writes audit lines of its own.
  const auto auditBefore = auditLines();

  // The test follows the server's own table, so a new route is covered without an entry here.
  const auto routes = chamber::StaffApi::routes();
  ASSERT_FALSE(routes.empty());
  std::map<std::string, std::set<std::string>> methodsOf;
  std::map<std::string, chamber::StaffAccess> accessOf;
  for (const auto& r : routes) {
    const std::string key = std::string(r.method) + " " + std::string(r.pattern);
    ASSERT_FALSE(accessOf.count(key)) << "a route twice: " << key;
    accessOf[key] = r.access;
    auto& methods = methodsOf[std::string(r.pattern)];
    methods.emplace(r.method);
    // HEAD is not in the table; it belongs to an address wherever GET does, and the Allow header
    // has to name it.
    if (r.method == "GET") methods.emplace("HEAD");
  }
  const std::vector<std::string> everyMethod{"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
  StaffClient anonymous(server().host(), server().port());
  for (const auto& [pattern, methods] : methodsOf) {
    const std::string path = pathOf(pattern);
    for (const auto& method : everyMethod) {
      SCOPED_TRACE(method + " " + path);
      const bool reads = method == "GET" || method == "HEAD";
      const std::string body = reads ? "" : "{}";
      if (!methods.count(method)) {
        // With the admin's cookie and CSRF token: nothing but the method holds it back.
        const auto a = root.send(method, path, body, {});
        EXPECT_EQ(a.status, 405) << a.text;
        // Compared for equality, so a method too many in the header fails just as a missing one
        // does.
        EXPECT_EQ(allowed(a.header("Allow")), methods) << a.header("Allow");
        // An answer to HEAD has no body by the rules of HTTP, so there is no error text to look
        // at.
        if (method != "HEAD") {
          EXPECT_TRUE(a.body.is_object() && a.body.contains("error")) << a.text;
        }
        continue;
      }
      // HEAD has no access rule of its own and is looked up under the GET of its address.
      const auto access = accessOf.at((method == "HEAD" ? std::string("GET") : method) + " " + pattern);
      if (method == "GET") {
        // HEAD is asked first to find out whether the address is a stream. A plain GET of a stream
        // would keep send() waiting, as its body does not end.
        const auto head = root.send("HEAD", path, "", {});
        if (head.header("Content-Type") == "text/event-stream") {
          // A stream does not end: what its GET answers at once is its head.
          EventStream stream(server().host(), server().port(), path, {{"Cookie", root.cookie()}});
          EXPECT_EQ(stream.status(), 200);
          EXPECT_EQ(head.status, 200);
        } else {
          const auto get = root.send("GET", path, "", {});
          EXPECT_EQ(get.status, 200) << get.text;
          EXPECT_EQ(head.status, get.status);
          EXPECT_EQ(head.header("Content-Type"), get.header("Content-Type"));
          // Names only, since values such as the date may differ between two requests.
          EXPECT_EQ(headerNames(head), headerNames(get)) << "HEAD answers with the GET's headers";
        }
      }
      if (access == chamber::StaffAccess::Anyone) {
        // The route open to anyone is tried with a login that does not exist: it answers 401 for
        // the credentials, not for a missing session, and opens nothing.
        EXPECT_EQ(anonymous.send(method, path, R"({"login":"nobody","password":"not it"})", {}).status, 401);
        continue;
      }
      // From here on the requests lack one thing each: a session, the admin's role, or the CSRF
      // token. With the other two in place root's request would go through, which is why only the
      // token is left out for it.
      EXPECT_EQ(anonymous.send(method, path, body, {}).status, 401) << "no session";
      if (access == chamber::StaffAccess::Admin) {
        EXPECT_EQ(as("amal").send(method, path, body, {}).status, 403) << "an officer";
      }
      if (reads) continue;
      EXPECT_EQ(root.send(method, path, body, {{"X-CSRF-Token", ""}}).status, 403) << "no CSRF token";
    }
  }
  EXPECT_EQ(auditLines(), auditBefore) << "no refusal wrote an audit line";
  EXPECT_EQ(certificate(certificateId).at("state"), 1);
  for (const char* list : {"/chamber/api/staff", "/chamber/api/companies"}) {
    const auto rows = root.get(list).body.at("rows");
    for (const auto& row : rows) {
      // "/chamber/api/" has 13 characters, so the rest, "staff" or "companies", is the key in
      // idOf. A deactivate that slipped through would show here.
      if (row.at("id") == idOf.at(std::string(list).substr(13))) {
        EXPECT_EQ(row.at("active"), true) << list << " " << row;
      }
    }
  }
  // A logout is among the routes. An open session at the end shows that it was refused as well.
  EXPECT_EQ(root.get("/chamber/api/me").status, 200) << "the admin's session is still open";
  EXPECT_EQ(as("amal").get("/chamber/api/me").status, 200) << "and the officer's";
}

TEST_F(StaffApiTest, TheChangeStreamRefusesWhatItMay) {
  const std::string path = "/chamber/api/changes";
  auto& amal = as("amal");
  // A session of its own that is logged out, to have a cookie that was once valid.
  StaffClient ended(server().host(), server().port());
  ASSERT_EQ(ended.logIn("basel", kOfficerPassword).status, 200);
  const std::string endedCookie = ended.cookie();
  ASSERT_EQ(ended.post("/chamber/api/logout").status, 200);
  // The streams a session may have open, all but one.
  std::vector<std::unique_ptr<EventStream>> open;
  StaffClient many(server().host(), server().port());
  ASSERT_EQ(many.logIn("basel", kOfficerPassword).status, 200);
  // Opens sixteen streams with one cookie and keeps them in `open` until the test ends. Waiting
  // for each status makes sure that the server has taken the stream before the next one is asked
  // for; the last case then asks for a seventeenth.
  for (int i = 1; i <= 16; ++i) {
    open.push_back(std::make_unique<EventStream>(server().host(), server().port(), path,
                                                 httplib::Headers{{"Cookie", many.cookie()}}));
    ASSERT_EQ(open.back()->status(), 200);
  }
  struct Case {
    const char* what;
    std::string query;
    httplib::Headers headers;
    int status;
  };
  const std::string cookie = amal.cookie();
  // A stream can be resumed by the parameter `after` or by the Last-Event-ID header, and both must
  // be plain numbers. The stream limit belongs to the session: amal's cookie is not affected by
  // the sixteen streams of `many`.
  const std::vector<Case> cases{
      {"no session", "", {}, 401},
      {"a session that ended", "", {{"Cookie", endedCookie}}, 401},
      {"a company's token", "", {{"Authorization", "Bearer " + company->token()}}, 401},
      {"a cookie of no session", "", {{"Cookie", "origin_staff=" + std::string(64, 'a')}}, 401},
      {"a number that is none", "?after=12x", {{"Cookie", cookie}}, 400},
      {"a negative number", "?after=-1", {{"Cookie", cookie}}, 400},
      {"a number too long", "?after=12345678901", {{"Cookie", cookie}}, 400},
      {"an event id that is no number", "", {{"Cookie", cookie}, {"Last-Event-ID", "7; DROP"}}, 400},
      {"a parameter it does not know", "?since=3", {{"Cookie", cookie}}, 400},
      {"a parameter twice", "?after=1&after=2", {{"Cookie", cookie}}, 400},
      {"another site", "", {{"Cookie", cookie}, {"Sec-Fetch-Site", "cross-site"}}, 403},
      {"a seventeenth stream of one session", "", {{"Cookie", many.cookie()}}, 429},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EventStream stream(server().host(), server().port(), path + c.query, c.headers);
    EXPECT_EQ(stream.status(), c.status);
    // A refusal must not look like a stream, or a reader would wait for events in it.
    EXPECT_NE(stream.contentType(), "text/event-stream");
  }
  EXPECT_EQ(amal.post(path).status, 405);
}

TEST_F(StaffApiTest, TheChangeStreamTellsEachChangeAndAResumeWhatWasMissed) {
  auto& amal = as("amal");
  const std::string path = "/chamber/api/changes";
  const httplib::Headers cookie{{"Cookie", amal.cookie()}};
  std::string lastId;
  int first = 0;
  {
    EventStream stream(server().host(), server().port(), path, cookie);
    ASSERT_EQ(stream.status(), 200);
    EXPECT_EQ(stream.contentType(), "text/event-stream");
    // A new stream starts with "ready" and without the changes that earlier tests made; they are
    // sent only to a reader that names the last one it saw.
    EXPECT_EQ(stream.namesUntil("ready"), (std::vector<std::string>{"retry", "ready"}));
    const std::string invoice = uniqueInvoice("LIVE-");
    first = insertCertificate(*company, kDemoId, invoice);
    auto inserted = stream.next();
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->name, "change");
    EXPECT_EQ(inserted->data.at("action"), "insert");
    EXPECT_EQ(inserted->data.at("certificate"), first);
    EXPECT_EQ(inserted->data.at("company"), kDemoId);
    EXPECT_EQ(inserted->data.at("state"), 1);
    EXPECT_EQ(inserted->data.at("invoiceNumber"), invoice);
    // The event's id is the change's sequence number as text, the value a reader gives back when
    // it resumes.
    EXPECT_EQ(inserted->id, std::to_string(inserted->data.at("sequence").get<int>()));
    ASSERT_EQ(as("basel").act(first, "take").status, 200);
    auto taken = stream.next();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->data.at("action"), "take");
    EXPECT_EQ(taken->data.at("state"), 2);
    // Exactly one more, as nothing else writes to the database between the insert and the take.
    EXPECT_EQ(std::stoi(taken->id), std::stoi(inserted->id) + 1);
    // The last change this reader saw. The block ends here and the stream with it, so what follows
    // happens unseen.
    lastId = taken->id;
  }
  // While no stream is open: a return, and a certificate sent.
  ASSERT_EQ(as("basel").act(first, "return", "box 7").status, 200);
  const int second = insertCertificate(*company, kDemoId, uniqueInvoice("LIVE-"));
  struct Resume {
    const char* how;
    std::string query;
    httplib::Headers headers;
  };
  // Both ways of resuming must give the same: the return and the insert that were missed, in
  // order, and nothing that came before lastId.
  const std::vector<Resume> resumes{
      {"a browser's Last-Event-ID", "", {{"Cookie", amal.cookie()}, {"Last-Event-ID", lastId}}},
      {"a page's after=", "?after=" + lastId, cookie},
  };
  for (const auto& r : resumes) {
    SCOPED_TRACE(r.how);
    EventStream stream(server().host(), server().port(), path + r.query, r.headers);
    const auto retry = stream.next();
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->name, "retry");
    const auto returned = stream.next();
    ASSERT_TRUE(returned);
    // value() with a default turns a missing key into a failed comparison; at() would throw and
    // end the test there.
    EXPECT_EQ(returned->data.value("action", ""), "return");
    EXPECT_EQ(returned->data.value("reason", ""), "box 7");
    EXPECT_EQ(returned->data.value("certificate", 0), first);
    const auto sent = stream.next();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->data.value("action", ""), "insert");
    EXPECT_EQ(sent->data.value("certificate", 0), second);
    const auto ready = stream.next();
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->name, "ready");
    // "ready" carries the id of the last change sent, so a reader that loses the connection
    // straight afterwards resumes from the right place.
    EXPECT_EQ(ready->id, sent->id);
  }
}

TEST_F(StaffApiTest, TheChangeStreamEndsWithItsSession) {
  auto& root = as("root");
  // `end` is the way in which the session is closed. It gets the officer's own client and the
  // account's id, uses whichever it needs and answers the request's status.
  struct Case {
    const char* what;
    std::function<int(StaffClient& self, int id)> end;
  };
  const std::vector<Case> cases{
      {"logout", [](StaffClient& self, int) { return self.post("/chamber/api/logout").status; }},
      {"a new password",
       [&](StaffClient&, int id) {
         return root.post("/chamber/api/staff/" + std::to_string(id) + "/password",
                          {{"password", "a brand new password"}})
             .status;
       }},
      {"deactivation",
       [&](StaffClient&, int id) {
         return root.post("/chamber/api/staff/" + std::to_string(id) + "/deactivate").status;
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new account for each case, "stream1" to "stream3", because every case makes the session
    // unusable and the last one the account as well.
    const std::string login = "stream" + std::to_string(++n);
    const auto added =
        root.post("/chamber/api/staff", {{"login", login}, {"name", login}, {"password", kOfficerPassword}});
    ASSERT_EQ(added.status, 200) << added.text;
    StaffClient self(server().host(), server().port());
    ASSERT_EQ(self.logIn(login, kOfficerPassword).status, 200);
    EventStream stream(server().host(), server().port(), "/chamber/api/changes", {{"Cookie", self.cookie()}});
    ASSERT_EQ(stream.namesUntil("ready"), (std::vector<std::string>{"retry", "ready"}));
    ASSERT_EQ(c.end(self, added.body.at("id").get<int>()), 200);
    // The server sends an "end" event and then closes. The event is what tells a page that the
    // session is over; a stream closed without it may be opened again.
    EXPECT_EQ(stream.namesUntil("end"), std::vector<std::string>{"end"});
    EXPECT_TRUE(stream.closedByServer());
  }
}

TEST_F(StaffApiTest, AResentCertificateShowsWhatChangedToEachOfficer) {
  const std::string invoice = uniqueInvoice("RESEND-");
  const int id = insertCertificate(*company, kDemoId, invoice);
  ASSERT_EQ(as("amal").act(id, "take").status, 200);
  ASSERT_EQ(as("amal").act(id, "return", "the invoice number is wrong").status, 200);
  // amal reads the page, which counts as opening it. The answer is kept for comparing the times of
  // submission at the end.
  const auto opened = as("amal").get("/chamber/api/certificates/" + std::to_string(id)).body;
  // Whether the queue marks it, for an officer, as changed since they last opened it.
  const auto marked = [&](const std::string& login) {
    const auto page = as(login).get("/chamber/api/certificates?invoice=" + escaped(invoice) + "&match=prefix");
    for (const auto& row : page.body.at("rows"))
      if (row.at("id") == id) return row.at("changedSinceSeen").get<bool>();
    ADD_FAILURE() << "not in the queue: " << page.text;
    return false;
  };
  EXPECT_FALSE(marked("amal")) << "opened as it stands";
  const json stored = readCertificateRow(id);
  const json changed{{"BILLSERIAL", invoice + "-B"}, {"PRODUCTNAME_1", "Dates"}};
  // `old` holds the key and the former values of just the changed columns. They are copied from
  // the stored row, so they match what the server has.
  json original{{"KARVENID", id}, {"COMID", kDemoId}};
  for (const auto& [name, value] : changed.items()) original[name] = stored.at(name);
  const auto a = company->apply(
      kCertificate, applyBody(kDemoId, json::array({{{"op", "modify"}, {"old", original}, {"new", changed}}})));
  ASSERT_EQ(a.status, 200) << a.body;
  const auto history = certificate(id).at("history");
  ASSERT_FALSE(history.empty());
  const auto& line = history.back();
  EXPECT_EQ(line.at("action"), "modify");
  // From box name to its text before and after, independent of the order in which the server lists
  // them.
  std::map<std::string, std::pair<std::string, std::string>> boxes;
  for (const auto& box : line.at("changes")) {
    boxes[box.at("name").get<std::string>()] = {box.at("before"), box.at("after")};
    EXPECT_FALSE(box.at("ar").get<std::string>().empty()) << box;
  }
  // The whole map is compared, so a box that was not altered but is listed all the same fails the
  // test.
  EXPECT_EQ(boxes, (std::map<std::string, std::pair<std::string, std::string>>{
                       {"BILLSERIAL", {invoice, invoice + "-B"}},
                       {"PRODUCTNAME_1", {stored.at("PRODUCTNAME_1").get<std::string>(), "Dates"}}}));
  EXPECT_EQ(history.front().at("changes"), json::array()) << "the first send altered nothing";

  EXPECT_TRUE(marked("amal")) << "changed since amal opened it";
  // The mark means changed since this officer opened it. For one who has not opened it there is
  // nothing to compare with, so it stays off.
  EXPECT_FALSE(marked("basel")) << "basel never opened it";
  const std::string page = "/chamber/api/certificates/" + std::to_string(id);
  // follow=1 reads the page without recording it as opened, so the mark survives. Anything but the
  // known value and the known name is refused with 400 below.
  EXPECT_EQ(as("amal").get(page + "?follow=1").status, 200);
  EXPECT_TRUE(marked("amal")) << "a page drawn again after the change has not been opened again";
  EXPECT_EQ(as("amal").get(page + "?follow=yes").status, 400);
  EXPECT_EQ(as("amal").get(page + "?seen=0").status, 400);
  // Without follow the same address counts as opening it, and the mark goes out.
  const auto reopened = as("amal").get("/chamber/api/certificates/" + std::to_string(id)).body;
  EXPECT_FALSE(marked("amal")) << "opened again";
  // The first submission stays beside the last.
  EXPECT_EQ(reopened.at("firstSubmittedAt"), opened.at("submittedAt"));
  EXPECT_EQ(reopened.at("firstSubmittedAt"), opened.at("firstSubmittedAt"));
  // The times are compared as text, which works for one fixed format ending in "Z". Equality is
  // allowed, since both submissions may fall within the same unit of time.
  EXPECT_GE(reopened.at("submittedAt").get<std::string>(), reopened.at("firstSubmittedAt").get<std::string>());
}

TEST_F(StaffApiTest, TheDashboardCountsTheStates) {
  // The suite's other tests leave certificates in all kinds of states, so the test looks at the
  // difference that one rejection makes and not at absolute counts.
  const auto before = as("amal").get("/chamber/api/dashboard");
  ASSERT_EQ(before.status, 200);
  const int id = insertCertificate(*company, kDemoId, uniqueInvoice("DASH-"));
  ASSERT_EQ(as("amal").act(id, "take").status, 200);
  ASSERT_EQ(as("amal").act(id, "reject", "no").status, 200);
  const auto after = as("amal").get("/chamber/api/dashboard").body;
  // The counts are keyed by the state's number as text; 4 is the state after a rejection.
  EXPECT_EQ(after.at("counts").at("4").get<int>(), before.body.at("counts").at("4").get<int>() + 1);
  EXPECT_EQ(after.at("decisions").get<int>(), before.body.at("decisions").get<int>() + 1);
  // With at least one decision made there is a median to show, so the field must hold a number and
  // not null.
  EXPECT_TRUE(after.at("medianDecisionSeconds").is_number());
}

// The console draws states, actions and limits from /meta: what it says must be what the API does.
TEST_F(StaffApiTest, MetaDescribesTheStatesActionsAndLimitsTheApiKeeps) {
  const auto meta = as("amal").get("/chamber/api/meta");
  ASSERT_EQ(meta.status, 200) << meta.text;
  const auto& states = meta.body.at("states");
  // With equal sizes and each entry compared to the contract by its id, the two lists can hardly
  // drift apart unnoticed.
  ASSERT_EQ(states.size(), contract::states().size());
  std::set<std::string> symbols;
  for (const auto& s : states) {
    const int id = s.at("id").get<int>();
    EXPECT_EQ(s.at("ar").get<std::string>(), contract::stateWord(id, contract::Language::Arabic)) << id;
    EXPECT_EQ(s.at("en").get<std::string>(), contract::stateWord(id, contract::Language::English)) << id;
    EXPECT_EQ(s.at("companyMayChange").get<bool>(), contract::companyMayChange(id)) << id;
    // insert() reports false when the symbol is in the set already, which would leave two states
    // looking the same to someone who cannot tell the colours apart.
    EXPECT_TRUE(symbols.insert(s.at("symbol").get<std::string>()).second) << "a symbol twice: " << s;
  }
  std::set<std::string> withReason;
  for (const auto& a : meta.body.at("actions"))
    if (a.at("reason").get<bool>()) withReason.insert(a.at("name").get<std::string>());
  // Compared as a whole set, so an action that newly demands a reason has to be added here.
  EXPECT_EQ(withReason, (std::set<std::string>{"return", "reject", "revoke"}));

  // The reason's limit, as given, is the one a return is held to.
  const auto longest = meta.body.at("limits").at("reason").get<std::size_t>();
  ASSERT_GT(longest, 0U);
  const int id = insertCertificate(*company, kDemoId, uniqueInvoice("META-"));
  ASSERT_EQ(as("amal").act(id, "take").status, 200);
  // The refused try comes first: it leaves the certificate taken, so the same officer can return
  // it with a reason of exactly the longest length. The other way round the second try would fail
  // for its state.
  EXPECT_EQ(as("amal").act(id, "return", std::string(longest + 1, 'r')).status, 400);
  EXPECT_EQ(as("amal").act(id, "return", std::string(longest, 'r')).status, 200);
  // Read back to show that the longest reason is stored in full and not cut short.
  EXPECT_EQ(certificate(id).at("reason"), std::string(longest, 'r'));

  // And the page size: the largest is taken, one more is refused.
  const auto largest = meta.body.at("limits").at("largestPageSize").get<int>();
  EXPECT_EQ(as("amal").get("/chamber/api/certificates?size=" + std::to_string(largest)).status, 200);
  EXPECT_EQ(as("amal").get("/chamber/api/certificates?size=" + std::to_string(largest + 1)).status, 400);
  const auto page = as("amal").get("/chamber/api/certificates");
  // The size used when none is asked for must be the one that /meta announces.
  EXPECT_EQ(page.body.at("size"), meta.body.at("limits").at("pageSize"));
}

TEST(StaffInstancesTest, TenIssuesAtOnceOnTwoInstancesAreConsecutiveAndVerify) {
  const auto dir = scratchDir("origin-staff-instances-");
  ServerProcess first(staffOptions(makeKey(dir, "first.key")));
  auto secondOptions = staffOptions(makeKey(dir, "second.key"));
  // Makes the second server use the first one's database. `first` is declared earlier and is thus
  // destroyed later, so the database outlives its second user.
  secondOptions.sameDatabaseAs = &first;
  ServerProcess second(secondOptions);
  // An admin in this test, so the logins below use kAdminPassword.
  addStaff(first, "amal", true);
  HttpTestClient company(first.host(), first.port());
  ASSERT_EQ(company.logIn(kDemoRegistration, first.password()), 1);
  StaffClient one(first.host(), first.port());
  ASSERT_EQ(one.logIn("amal", kAdminPassword).status, 200);
  constexpr int kIssues = 10;
  std::vector<int> ids;
  for (int i = 0; i < kIssues; ++i) {
    ids.push_back(insertCertificate(company, kDemoId, "TEN-" + std::to_string(i)));
    // All are taken by amal beforehand, as every thread logs in as amal and only the issue itself
    // is to run at the same time.
    ASSERT_EQ(one.act(ids.back(), "take").status, 200);
  }
  std::latch start(kIssues);
  std::vector<std::future<StaffAnswer>> issues;
  for (int i = 0; i < kIssues; ++i)
    issues.push_back(std::async(std::launch::async, [&, i] {
      // Odd numbers go to the second instance, even ones to the first, five issues each. A client
      // for each thread keeps their connections and sessions apart.
      StaffClient client(i % 2 ? second.host() : first.host(), i % 2 ? second.port() : first.port());
      const auto login = client.logIn("amal", kAdminPassword);
      // Reached whether or not the login worked. A thread that left before this point would keep
      // the others waiting for good; a failed login is returned afterwards and shows in the status
      // check.
      start.arrive_and_wait();
      return login.status == 200 ? client.act(ids[i], "issue") : login;
    }));
  std::set<std::string> numbers;
  for (auto& f : issues) {
    const auto a = f.get();
    ASSERT_EQ(a.status, 200) << a.text;
    numbers.insert(a.body.at("issuedNumber").get<std::string>());
  }
  // A set keeps equal numbers once, so fewer than ten entries mean that two certificates got the
  // same number.
  ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kIssues));
  // Taken from the numbers themselves, "2026" out of "HCC-2026-000001", so the test does not
  // depend on the date.
  const std::string year = numbers.begin()->substr(4, 4);
  std::set<std::string> expected;
  for (int i = 1; i <= kIssues; ++i) {
    // Six digits and the terminating zero fit. The database is new, so the numbers must run from
    // 000001 to 000010 without a gap.
    char n[8];
    std::snprintf(n, sizeof n, "%06d", i);
    expected.insert("HCC-" + year + "-" + n);
  }
  EXPECT_EQ(numbers, expected);

  // Both instances' keys are in the store, and every document verifies with the key it names.
  const auto keys = first.query("SELECT key_id || ' ' || public_key FROM signing_key");
  EXPECT_EQ(keys.size(), 2u);
  std::map<std::string, std::string> publicKeys;
  // Cut at the first blank only: the id has none, while the public key may contain some.
  for (const auto& k : keys) publicKeys[k.substr(0, k.find(' '))] = k.substr(k.find(' ') + 1);
  std::set<std::string> signers;
  for (const auto& d :
       first.query("SELECT key_id || '\n' || signature || '\n' || document FROM issued_document")) {
    // Here the document comes last, behind the second line break, so breaks within it would do no
    // harm. The order of the columns in the query and these cuts belong together.
    const auto a = d.find('\n');
    const auto b = d.find('\n', a + 1);
    const std::string keyId = d.substr(0, a);
    signers.insert(keyId);
    ASSERT_TRUE(publicKeys.count(keyId));
    EXPECT_TRUE(chamber::verifySignature(publicKeys.at(keyId), d.substr(b + 1), d.substr(a + 1, b - a - 1)));
    // The counter-check: one added blank must make the signature fail, or the success above would
    // say nothing.
    EXPECT_FALSE(
        chamber::verifySignature(publicKeys.at(keyId), d.substr(b + 1) + " ", d.substr(a + 1, b - a - 1)));
  }
  EXPECT_EQ(signers.size(), 2u) << "each instance signed with its own key";
  std::filesystem::remove_all(dir);
}

// Two instances on one store: a change made through one reaches a stream open on the other; a stopping
// instance closes its streams without the end of a session, so the page reconnects (to the other).
TEST(StaffInstancesTest, AChangeOnOneInstanceReachesAStreamOnTheOther) {
  const auto dir = scratchDir("origin-staff-streams-");
  ServerProcess first(staffOptions(makeKey(dir, "first.key")));
  auto secondOptions = staffOptions(makeKey(dir, "second.key"));
  secondOptions.sameDatabaseAs = &first;
  ServerProcess second(secondOptions);
  addStaff(first, "amal", false);
  HttpTestClient company(first.host(), first.port());
  ASSERT_EQ(company.logIn(kDemoRegistration, first.password()), 1);
  StaffClient one(first.host(), first.port());
  ASSERT_EQ(one.logIn("amal", kOfficerPassword).status, 200);
  StaffClient two(second.host(), second.port());
  ASSERT_EQ(two.logIn("amal", kOfficerPassword).status, 200);

  // Open on the second instance, while the insert and the take below go through the first. Held by
  // a pointer like the streams elsewhere in these tests, and waited on until "ready", so that
  // neither change can come too early to be seen.
  auto stream = std::make_unique<EventStream>(second.host(), second.port(), "/chamber/api/changes",
                                              httplib::Headers{{"Cookie", two.cookie()}});
  ASSERT_EQ(stream->namesUntil("ready"), (std::vector<std::string>{"retry", "ready"}));
  const int id = insertCertificate(company, kDemoId, "TWO-1");
  ASSERT_EQ(one.act(id, "take").status, 200);
  std::vector<std::string> seen;
  for (int i = 0; i < 2; ++i) {
    const auto e = stream->next();
    ASSERT_TRUE(e) << "a change on the first instance reached no stream on the second";
    EXPECT_EQ(e->data.at("certificate"), id);
    seen.push_back(e->data.at("action").get<std::string>());
  }
  // Each change arrives once and in the order in which it was made.
  EXPECT_EQ(seen, (std::vector<std::string>{"insert", "take"}));

  // Exit code 0 with a stream still open: a connected reader must not keep the instance from
  // stopping in good order.
  EXPECT_EQ(second.stop(), 0);
  EXPECT_TRUE(stream->closedByServer());
  // The stream is closed and its queue empty, so next() answers nullopt. An "end" event would be
  // found here and would tell the page to give up.
  EXPECT_FALSE(stream->next()) << "no end of the session: the page reconnects";
  std::filesystem::remove_all(dir);
}

TEST(StaffInstancesTest, ServeRefusesBadSettingsWithAClearError) {
  const auto dir = scratchDir("origin-staff-settings-");
  // Gives the commands below their database and puts good.key's public key into the store, which
  // the last check needs.
  ServerProcess server(staffOptions(makeKey(dir, "good.key")));
  const std::string good = (dir / "good.key").string();
  const std::string forged = (dir / "forged.key").string();
  chamber::SigningKey::create(forged);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string says;
  };
  // Each row gives one bad value, and `says` is a part of the message that names the setting
  // concerned, so a start that fails for another reason does not pass.
  const std::vector<Case> cases{
      {"a lower-case prefix", {"--number-prefix", "hcc"}, "number prefix"},
      {"a prefix too long", {"--number-prefix", std::string(17, 'A')}, "number prefix"},
      {"an unknown time zone", {"--time-zone", "Mars/Olympus"}, "Unknown time zone"},
      {"a missing key file", {"--signing-key", (dir / "missing.key").string()}, "missing.key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Port 0 leaves the choice to the system, so the refusals cannot come from an address that is
    // already in use.
    std::vector<std::string> args{"serve", "--listen", "127.0.0.1:0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto ran = server.runCommand(args);
    EXPECT_EQ(ran.exitCode, 1);
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
  }
  // The store's public key under the file's id no longer matches the file.
  const std::string forgedKey = chamber::SigningKey::load(forged).publicKey();
  // Puts another key's public half into the store while the id stays. The file good.key is
  // unchanged and valid in itself; only the comparison with the store can notice the difference.
  chamber::openDatabase(server.dbUri())->execute("UPDATE signing_key SET public_key = ?", {forgedKey});
  const auto ran = server.runCommand({"serve", "--listen", "127.0.0.1:0", "--signing-key", good});
  EXPECT_EQ(ran.exitCode, 1);
  EXPECT_NE(ran.err.find("another public key"), std::string::npos) << ran.err;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace chambertest
