// SPDX-License-Identifier: MIT
// The chamber's decisions by e-mail: the address checks and the message's form as tables, then real
// deliveries to a real SMTP server (smtp_sink.py, aiosmtpd) from a real origin-server: every address gets
// its message in Arabic and English; an SMTP server that comes up late, and a server killed between the
// data and the 250, still deliver under one Message-ID; two instances on one store deliver each message once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "chamber/store/Errors.h"
#include "chamber/mail/MailAddress.h"
#include "chamber/mail/Message.h"
#include "chamber/mail/Outbox.h"
#include "chamber/mail/Smtp.h"
#include "tests/chamber/ChamberFixture.h"
#include "tests/chamber/SmtpSink.h"
#include "tests/support/OfficeDesk.h"

namespace chambertest {
namespace {

using namespace std::chrono_literals;
using testsupport::OfficeDesk;
using testsupport::ServerOptions;

constexpr const char* kFrom = "decisions@chamber.example";

TEST(MailAddressTest, OnlyOnePlainAddressIsTaken) {
  struct Case {
    std::string address;
    bool taken;
  };
  const std::vector<Case> cases{
      {"clerk@company.example", true},
      {"first.last+origin@mail.company-name.example", true},
      {"A1!#$%&*/=?^_{|}~-@x.example", true},
      {"", false},
      {"clerk@company.example\r\nBcc: spy@evil.example", false},  // a header of its own
      {"clerk@company.example\nBcc: spy@evil.example", false},
      {"clerk@company.example\r", false},
      {"clerk@company.example, spy@evil.example", false},  // a list
      {"clerk@company.example,spy@evil.example", false},
      {"clerk@company.example;spy@evil.example", false},
      {"clerk @company.example", false},
      {"clerk@company.example ", false},
      {"\tclerk@company.example", false},
      {"\"clerk\"@company.example", false},
      {"'clerk'@company.example", false},
      {"Clerk <clerk@company.example>", false},
      {"<clerk@company.example>", false},
      {"clerk(comment)@company.example", false},
      {"clerk\\@company.example", false},
      {"clerk@[127.0.0.1]", false},
      {"clerk@company", false},  // no dot in the domain
      {"clerk@@company.example", false},
      {"clerk@company.example@evil.example", false},
      {"@company.example", false},
      {"clerk@", false},
      {".clerk@company.example", false},
      {"cl..erk@company.example", false},
      {"clerk@-company.example", false},
      {"clerk@company..example", false},
      {"clerk@company.example.", false},
      {"كاتب@company.example", false},  // no SMTPUTF8
      {std::string(65, 'a') + "@company.example", false},
      {"a@" + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(63, 'd') + "." +
           std::string(60, 'e') + ".example",
       false},  // over 254 characters
      {std::string("clerk@company.example") + '\0' + "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(!chamber::mail::addressFault(c.address), c.taken);
  }
}

TEST(MailAddressTest, ACompanysListIsCheckedAsAWhole) {
  using chamber::mail::checkedAddresses;
  EXPECT_EQ(checkedAddresses({"a@b.example", "c@d.example"}).size(), 2u);
  EXPECT_TRUE(checkedAddresses({}).empty()) << "no address: no message";
  EXPECT_THROW(checkedAddresses({"a@b.example", "A@B.example"}), chamber::DomainError) << "twice";
  EXPECT_THROW(checkedAddresses(std::vector<std::string>(11, "")), chamber::DomainError);
  std::vector<std::string> eleven;
  for (int i = 0; i < 11; ++i) eleven.push_back("clerk" + std::to_string(i) + "@company.example");
  EXPECT_THROW(checkedAddresses(eleven), chamber::DomainError);
  eleven.pop_back();
  EXPECT_EQ(checkedAddresses(eleven).size(), 10u);
  try {
    checkedAddresses({"a@b.example", "x@y.example\r\nBcc: spy@evil.example"});
    ADD_FAILURE() << "a line break was taken";
  } catch (const chamber::DomainError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("Address 2"), std::string::npos) << text;
    EXPECT_EQ(text.find("spy@evil"), std::string::npos) << "the refused text is not repeated: " << text;
  }
}

TEST(MailAddressTest, TheSmtpUrlCarriesNoCredentialsAndTlsIsOnlyOptionalOnLoopback) {
  using chamber::mail::loopbackUrl;
  using chamber::mail::smtpUrlFault;
  struct Case {
    std::string url;
    bool taken;
    bool loopback;
  };
  const std::vector<Case> cases{
      {"smtp://mail.chamber.example:587", true, false},
      {"smtps://mail.chamber.example:465", true, false},
      {"smtp://mail.chamber.example", true, false},
      {"smtp://mail.chamber.example:587/chamber.example", true, false},  // the EHLO name
      {"smtp://127.0.0.1:2525", true, true},
      {"smtp://127.8.9.10:25", true, true},
      {"smtp://localhost:25", true, true},
      {"smtp://[::1]:25", true, true},
      {"smtp://127.0.0.1.evil.example:25", true, false},
      {"smtp://localhost.evil.example:25", true, false},
      {"smtp://[::2]:25", true, false},
      {"smtp://user:secret@mail.chamber.example:587", false, false},
      {"smtp://user@mail.chamber.example:587", false, false},
      {"smtp://:secret@mail.chamber.example", false, false},
      {"http://mail.chamber.example", false, false},
      {"smtp:/mail.chamber.example", false, false},
      {"SMTP://mail.chamber.example", false, false},
      {"smtp://", false, false},
      {"smtp://:25", false, false},
      {"smtp://mail.chamber.example:0", false, false},
      {"smtp://mail.chamber.example:65536", false, false},
      {"smtp://mail.chamber.example:25x", false, false},
      {"smtp://mail.chamber.example:25?auth=plain", false, false},
      {"smtp://mail.chamber.example:25#x", false, false},
      {"smtp://mail.chamber.example:25/a b", false, false},
      {"smtp://mail.chamber.example:25/a%0d%0a", false, false},
      {"smtp://mail.chamber.example\r\n:25", false, false},
      {"smtp://[::1:25", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(!smtpUrlFault(c.url), c.taken);
    EXPECT_EQ(loopbackUrl(c.url), c.loopback);
  }
}

TEST(MailMessageTest, TheSubjectIsEncodedInWholeCharactersAndNothingFromTheStoreReachesAHeaderUnchecked) {
  using chamber::mail::compose;
  using chamber::mail::encodedWords;
  // 30 Arabic letters of two bytes each: a word boundary falls inside one unless the cut looks for it.
  const std::string arabic = [] {
    std::string s;
    for (int i = 0; i < 30; ++i) s += "ش";
    return s;
  }();
  const std::string words = encodedWords("a" + arabic);
  std::size_t count = 0;
  for (std::size_t at = 0; (at = words.find("=?UTF-8?B?", at)) != std::string::npos; ++count) {
    const auto end = words.find("?=", at + 10);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end + 2 - at, 75u) << "RFC 2047's longest word";
    at = end;
  }
  EXPECT_EQ(count, 2u) << words;
  EXPECT_NE(words.find("?=\r\n =?UTF-8?B?"), std::string::npos) << "words on folded lines";

  chamber::mail::Message m{"clerk@company.example", "subject\r\nBcc: spy@evil.example", "line one\nline two\r\n",
                           "<0123456789abcdef@chamber.example>", {{2026, 12, 18}, 10, 53, 50}};
  const std::string text = compose(m, kFrom);
  EXPECT_NE(text.find("\r\nDate: Fri, 18 Dec 2026 10:53:50 +0000\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Bcc"), std::string::npos) << "the subject is encoded, its line breaks with it";
  EXPECT_NE(text.find("\r\n\r\nbGluZSBvbmUNCmxpbmUgdHdvDQo=\r\n"), std::string::npos)
      << "the body in base64, its lines ended by CRLF: " << text;
  struct Bad {
    const char* what;
    chamber::mail::Message message;
    std::string from;
  };
  const std::vector<Bad> bad{
      {"a recipient with a header", {"a@b.example\r\nBcc: c@d.example", "s", "b", m.messageId, m.queuedUtc}, kFrom},
      {"a recipient list", {"a@b.example, c@d.example", "s", "b", m.messageId, m.queuedUtc}, kFrom},
      {"a sender with a name", m, "Chamber <decisions@chamber.example>"},
      {"a Message-ID with a header", {m.to, "s", "b", "<x@y.example>\r\nBcc: c@d.example", m.queuedUtc}, kFrom},
      {"a Message-ID without brackets", {m.to, "s", "b", "x@y.example", m.queuedUtc}, kFrom},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.what);
    EXPECT_THROW(compose(b.message, b.from), std::invalid_argument);
  }
}

TEST(MailMessageTest, OnlyTheChambersDecisionsAreToldByMail) {
  using chamber::mail::toldByMail;
  using contract::Action;
  const std::map<Action, bool> told{{Action::Take, false},  {Action::Release, false}, {Action::Return, true},
                                    {Action::Reject, true}, {Action::Issue, true},    {Action::Revoke, true},
                                    {Action::Modify, false}, {Action::Delete, false}};
  for (const auto& [action, expected] : told) {
    SCOPED_TRACE(std::string(contract::actionInfo(action).name));
    EXPECT_EQ(toldByMail(action), expected);
  }
}

// -- deliveries ------------------------------------------------------------------------------------------

/// The demo company's certificate with that invoice number, inserted through the provider.
int insert(HttpTestClient& client, const std::string& invoice) {
  const auto a = client.apply(
      kCertificate, applyBody(kDemoId, json::array({{{"op", "insert"}, {"new", certificateRow(kDemoId, invoice)}}})));
  EXPECT_EQ(a.status, 200) << a.body;
  for (const auto& r : rowsOf(client.open("CertListPR", {{"OrgID", kDemoId}})))
    if (r.at("BILLSERIAL") == invoice) return r.at("KARVENID").get<int>();
  ADD_FAILURE() << "not stored: " << invoice;
  return 0;
}

ServerOptions mailing(const std::string& smtpUrl, std::vector<std::string> more = {}) {
  ServerOptions o;
  o.serveArgs = {"--smtp-url", smtpUrl, "--mail-from", kFrom, "--mail-poll-seconds", "1",
                 "--smtp-retry-seconds", "1", "--smtp-timeout-seconds", "5"};
  o.serveArgs.insert(o.serveArgs.end(), more.begin(), more.end());
  return o;
}

void setAddresses(const ServerProcess& server, const std::vector<std::string>& addresses) {
  std::vector<std::string> args{"set-company", "--registration", std::to_string(kDemoRegistration)};
  for (const auto& a : addresses) args.insert(args.end(), {"--email", a});
  const auto ran = server.runCommand(args);
  ASSERT_EQ(ran.exitCode, 0) << ran.err;
}

std::string header(const json& message, const std::string& name) {
  for (const auto& h : message.at("headers"))
    if (h.at(0) == name) return h.at(1).get<std::string>();
  return {};
}

std::set<std::string> messageIds(const std::vector<json>& messages) {
  std::set<std::string> ids;
  for (const auto& m : messages) ids.insert(m.at("messageId").get<std::string>());
  return ids;
}

/// The messages not yet marked sent, once none is left or after a bound: the sink writes a message down
/// before its 250 reaches the server, which marks it sent only then.
std::vector<std::string> unsentOnceSettled(const ServerProcess& server) {
  const std::string unsent = "SELECT COUNT(*) FROM mail_outbox WHERE sent_at IS NULL";
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (server.query(unsent) != std::vector<std::string>{"0"} && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  return server.query(unsent);
}

class MailDeliveryTest : public ::testing::Test {
 protected:
  MailDeliveryTest() : server(mailing(sink.url())), desk(server), client(server.host(), server.port()) {
    EXPECT_EQ(client.logIn(kDemoRegistration, server.password()), 1);
  }

  SmtpSink sink;
  ServerProcess server;
  OfficeDesk desk;
  HttpTestClient client;
};

TEST_F(MailDeliveryTest, EachDecisionReachesEveryAddressInArabicAndEnglish) {
  setAddresses(server, {"clerk@company.example", "owner@company.example"});
  struct Case {
    const char* invoice;
    std::function<void(int)> decide;
    std::vector<std::string> says;     // in the body
    std::vector<std::string> subject;  // in the decoded subject
  };
  std::string issuedNumber;
  std::string code;
  const std::vector<Case> cases{
      {"RET-1", [&](int id) { desk.sendBack(id, "الوزن الصافي ناقص / net weight missing"); },
       {"الحالة: معادة للتصحيح", "State: Returned for correction", "السبب: الوزن الصافي ناقص / net weight missing",
        "Reason: الوزن الصافي ناقص / net weight missing", "رقم الفاتورة: RET-1", "Invoice number: RET-1"},
       {"معادة للتصحيح", "Returned for correction", "RET-1"}},
      {"REJ-1", [&](int id) { desk.reject(id, "not of local origin"); },
       {"الحالة: مرفوضة", "State: Rejected", "Reason: not of local origin"},
       {"مرفوضة", "Rejected", "REJ-1"}},
      {"ISS-1",
       [&](int id) {
         const auto issued = desk.issue(id);
         issuedNumber = issued.number;
         code = issued.code;
       },
       {"الحالة: صادرة", "State: Issued", "Invoice number: ISS-1"},
       {"صادرة", "Issued", "ISS-1"}},
  };
  std::size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.invoice);
    const int id = insert(client, c.invoice);
    desk.take(id);
    c.decide(id);
    expected += 2;
    const auto messages = sink.waitFor(expected);
    ASSERT_EQ(messages.size(), expected);
    std::set<std::string> to;
    for (std::size_t i = expected - 2; i < expected; ++i) {
      const json& m = messages[i];
      EXPECT_EQ(m.at("faults"), json::array()) << m.dump();
      EXPECT_EQ(m.at("mailFrom"), kFrom);
      ASSERT_EQ(m.at("rcptTos").size(), 1u) << "one recipient per message";
      to.insert(m.at("rcptTos").at(0).get<std::string>());
      EXPECT_EQ(header(m, "To"), m.at("rcptTos").at(0));
      EXPECT_EQ(header(m, "From"), kFrom);
      EXPECT_EQ(header(m, "Content-Type"), "text/plain; charset=UTF-8");
      EXPECT_NE(header(m, "Subject").find("=?UTF-8?B?"), std::string::npos);
      const std::string subject = m.at("subject");
      const std::string body = m.at("body");
      for (const auto& s : c.subject) EXPECT_NE(subject.find(s), std::string::npos) << s << " in " << subject;
      EXPECT_LT(subject.find("شهادة المنشأ رقم " + std::to_string(id)),
                subject.find("Certificate of origin " + std::to_string(id)))
          << "Arabic first: " << subject;
      for (const auto& s : c.says) EXPECT_NE(body.find(s), std::string::npos) << s << " in " << body;
      EXPECT_LT(body.find("قرار الغرفة"), body.find("The chamber's decision")) << body;
      EXPECT_EQ(body.find(server.password()), std::string::npos) << "no secret in a message";
    }
    EXPECT_EQ(to, (std::set<std::string>{"clerk@company.example", "owner@company.example"}));
    EXPECT_EQ(messageIds(messages).size(), expected) << "a Message-ID of its own for each message";
  }
  // The issue's messages carry the number and where to verify it.
  const std::string body = sink.messages().back().at("body");
  EXPECT_NE(body.find("الرقم الصادر: " + issuedNumber), std::string::npos) << body;
  EXPECT_NE(body.find("Issued number: " + issuedNumber), std::string::npos) << body;
  EXPECT_NE(body.find("Verification address: http://" + server.address() + "/verify/" + code), std::string::npos)
      << body;
  EXPECT_EQ(unsentOnceSettled(server), std::vector<std::string>{"0"}) << "each marked sent after the 250";
}

TEST_F(MailDeliveryTest, TakingReleasingAndACompanyWithoutAddressesSendNothing) {
  setAddresses(server, {"clerk@company.example"});
  const int held = insert(client, "HELD-1");
  desk.take(held);
  const auto cleared = server.runCommand(
      {"set-company", "--registration", std::to_string(kDemoRegistration), "--clear-email"});
  ASSERT_EQ(cleared.exitCode, 0) << cleared.err;
  desk.reject(held, "no addresses now");
  const int revoked = insert(client, "REV-1");
  desk.issue(revoked);
  setAddresses(server, {"clerk@company.example"});
  desk.revoke(revoked, "forged stamp");
  const auto messages = sink.waitFor(1);
  ASSERT_EQ(messages.size(), 1u);
  const std::string body = messages.front().at("body");
  EXPECT_NE(body.find("State: Revoked"), std::string::npos) << body;
  EXPECT_NE(body.find("Reason: forged stamp"), std::string::npos) << body;
  EXPECT_NE(body.find("Issued number: TCCI-"), std::string::npos) << "a revocation names the number" << body;
  EXPECT_EQ(server.query("SELECT COUNT(*) FROM mail_outbox"), std::vector<std::string>{"1"})
      << "take, and the rejection while the company had no address, queued nothing";
}

TEST(MailOutageTest, AnSmtpServerDownDuringTheDecisionGetsTheMessageOnceItIsUp) {
  const int port = freePort();
  ServerProcess server(mailing("smtp://127.0.0.1:" + std::to_string(port)));
  OfficeDesk desk(server);
  HttpTestClient client(server.host(), server.port());
  ASSERT_EQ(client.logIn(kDemoRegistration, server.password()), 1);
  setAddresses(server, {"clerk@company.example"});
  desk.reject(insert(client, "DOWN-1"), "late");
  // The first attempt fails: nobody listens there yet.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (server.log().find("mail: message") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  ASSERT_NE(server.log().find("not sent (attempt 1)"), std::string::npos) << server.log();
  SmtpSink::Options on;
  on.port = port;
  SmtpSink sink(on);
  const auto messages = sink.waitFor(1);
  ASSERT_EQ(messages.size(), 1u) << server.log();
  EXPECT_NE(messages.front().at("subject").get<std::string>().find("DOWN-1"), std::string::npos);
  EXPECT_EQ(unsentOnceSettled(server), std::vector<std::string>{"0"});
  // Every failed attempt while nobody listened is counted, and the one that went through: how many failed
  // depends on how soon the receiving server was up.
  const std::string log = server.log();
  int failed = 0;
  const std::string failure = "not sent (attempt ";
  for (auto at = log.find(failure); at != std::string::npos; at = log.find(failure, at + 1)) ++failed;
  EXPECT_GE(failed, 1);
  EXPECT_EQ(server.query("SELECT attempts FROM mail_outbox"), std::vector<std::string>{std::to_string(failed + 1)})
      << log;
}

TEST(MailOutageTest, AServerKilledBetweenTheDataAndThe250SendsAgainUnderTheSameMessageId) {
  SmtpSink::Options stalling;
  stalling.stallFirst = 1;
  SmtpSink sink(stalling);
  ServerProcess server(mailing(sink.url()));
  OfficeDesk desk(server);
  HttpTestClient client(server.host(), server.port());
  ASSERT_EQ(client.logIn(kDemoRegistration, server.password()), 1);
  setAddresses(server, {"clerk@company.example"});
  desk.reject(insert(client, "KILLED-1"), "late");
  const auto stalled = sink.waitForStalled(1);
  ASSERT_EQ(stalled.size(), 1u) << server.log();
  server.kill();
  EXPECT_EQ(server.query("SELECT COUNT(*) FROM mail_outbox WHERE sent_at IS NULL"), std::vector<std::string>{"1"});
  server.start();
  const auto messages = sink.waitFor(1);
  ASSERT_EQ(messages.size(), 1u) << server.log();
  EXPECT_EQ(messages.front().at("messageId"), stalled.front().at("messageId")) << "the same message, again";
  EXPECT_EQ(messages.front().at("body"), stalled.front().at("body"));
  EXPECT_EQ(unsentOnceSettled(server), std::vector<std::string>{"0"});
}

TEST(MailInstancesTest, TwoInstancesOnOneStoreDeliverEachMessageOnce) {
  SmtpSink sink;
  ServerProcess first(mailing(sink.url()));
  ServerOptions sharing = mailing(sink.url());
  sharing.sameDatabaseAs = &first;
  ServerProcess second(sharing);
  OfficeDesk desk(first);
  HttpTestClient client(first.host(), first.port());
  ASSERT_EQ(client.logIn(kDemoRegistration, first.password()), 1);
  setAddresses(first, {"clerk@company.example", "owner@company.example", "agent@company.example"});
  constexpr int kDecisions = 8;
  for (int i = 0; i < kDecisions; ++i) desk.reject(insert(client, "TWICE-" + std::to_string(i)), "late");
  const std::size_t expected = 3 * kDecisions;
  const auto messages = sink.waitFor(expected);
  ASSERT_EQ(messages.size(), expected);
  // Both instances look at the outbox every second: a few more rounds would show a second delivery.
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (first.query("SELECT COUNT(*) FROM mail_outbox WHERE sent_at IS NULL") != std::vector<std::string>{"0"} ||
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  const auto after = sink.messages();
  EXPECT_EQ(after.size(), expected);
  EXPECT_EQ(messageIds(after).size(), expected) << "no message twice";
  const std::string logs = first.log() + second.log();
  EXPECT_EQ(logs.find("not sent"), std::string::npos) << logs;
}

TEST(MailSettingsTest, ThePasswordComesFromTheSettingsFileOrTheEnvironmentAndNeverShows) {
  const std::string password = "smtp-secret-" + std::to_string(std::random_device()());
  SmtpSink::Options authenticating;
  authenticating.user = "chamber";
  authenticating.password = password;
  SmtpSink sink(authenticating);
  const auto dir = std::filesystem::temp_directory_path() / ("origin-mail-settings-" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(dir);
  const auto conf = dir / "origin-server.conf";
  std::ofstream(conf) << "smtp-user = chamber\nsmtp-password = " << password << "\n";
  ServerProcess server(mailing(sink.url(), {"--config", conf.string()}));
  OfficeDesk desk(server);
  HttpTestClient client(server.host(), server.port());
  ASSERT_EQ(client.logIn(kDemoRegistration, server.password()), 1);
  setAddresses(server, {"clerk@company.example"});
  desk.reject(insert(client, "AUTH-1"), "late");
  ASSERT_EQ(sink.waitFor(1).size(), 1u) << "logged in with the file's password: " << server.log();

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> refused{
      {"the password as an option", {"--smtp-password", password}, "smtp-password"},
      {"credentials in the URL", {"--smtp-url", "smtp://chamber:" + password + "@127.0.0.1:25"}, "user or password"},
      {"another scheme", {"--smtp-url", "http://127.0.0.1:25"}, "smtp://"},
      {"no sender", {"--smtp-url", "smtp://127.0.0.1:25"}, "--mail-from"},
      {"a sender with a header",
       {"--smtp-url", "smtp://127.0.0.1:25", "--mail-from", "a@b.example\r\nBcc: c@d.example"},
       "--mail-from"},
      {"a user without a password", {"--smtp-url", "smtp://127.0.0.1:25", "--mail-from", kFrom, "--smtp-user", "x"},
       "password"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"serve", "--listen", "127.0.0.1:0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto ran = server.runCommand(args);
    EXPECT_NE(ran.exitCode, 0);
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
    EXPECT_EQ(ran.err.find(password), std::string::npos) << "the password is never repeated: " << ran.err;
  }
  // A wrong password from the environment (which wins over the file) is refused by the SMTP server.
  ::setenv("ORIGIN_SMTP_PASSWORD", "wrong", 1);
  ServerOptions wrong = mailing(sink.url(), {"--config", conf.string()});
  wrong.sameDatabaseAs = &server;
  server.stop();
  ServerProcess second(wrong);
  ::unsetenv("ORIGIN_SMTP_PASSWORD");
  HttpTestClient viaSecond(second.host(), second.port());
  viaSecond.setToken(client.token());
  desk.reject(insert(viaSecond, "AUTH-2"), "late");
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (second.log().find("not sent") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_NE(second.log().find("not sent (attempt 1)"), std::string::npos) << second.log();
  EXPECT_EQ(sink.messages().size(), 1u);
  for (const std::string& log : {server.log(), second.log()}) {
    EXPECT_EQ(log.find(password), std::string::npos) << "the password stays out of the log";
    EXPECT_EQ(log.find("wrong"), std::string::npos) << log;
  }
  std::filesystem::remove_all(dir);
}

TEST(MailSettingsTest, TheCommandLineSetsAndRefusesACompanysAddresses) {
  ServerProcess server;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitCode;                     // 0, or any other for a refusal
    std::vector<std::string> stored;  // after the command
  };
  const std::string registration = std::to_string(kDemoRegistration);
  const std::vector<Case> cases{
      {"two addresses", {"set-company", "--registration", registration, "--email", "a@b.example", "--email", "c@d.example"},
       0, {"a@b.example", "c@d.example"}},
      {"a list in one", {"set-company", "--registration", registration, "--email", "a@b.example,x@y.example"}, 1,
       {"a@b.example", "c@d.example"}},
      {"a line break", {"set-company", "--registration", registration, "--email", "a@b.example\nBcc: x@y.example"},
       1, {"a@b.example", "c@d.example"}},
      {"a display name", {"set-company", "--registration", registration, "--email", "A <a@b.example>"}, 1,
       {"a@b.example", "c@d.example"}},
      {"both an address and clearing",
       {"set-company", "--registration", registration, "--email", "a@b.example", "--clear-email"}, 1,
       {"a@b.example", "c@d.example"}},
      {"neither", {"set-company", "--registration", registration}, 1, {"a@b.example", "c@d.example"}},
      {"an unknown company", {"set-company", "--registration", "9999", "--email", "a@b.example"}, 1,
       {"a@b.example", "c@d.example"}},
      {"clearing", {"set-company", "--registration", registration, "--clear-email"}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto ran = server.runCommand(c.args);
    EXPECT_EQ(ran.exitCode == 0, c.exitCode == 0) << ran.exitCode << " " << ran.err;
    EXPECT_EQ(server.query("SELECT address FROM company_email WHERE organisation_id = " + std::to_string(kDemoId) +
                           " ORDER BY position"),
              c.stored);
  }
  EXPECT_EQ(server.query("SELECT COUNT(*) FROM audit WHERE action = 'set-company-emails'"),
            std::vector<std::string>{"2"});
  const auto added = server.runCommand({"add-company", "--registration", "4001", "--name-ar", "شركة", "--name-en",
                                        "Co", "--email", "x@y.example", "--email", "z@y.example"},
                                       "company password\n");
  ASSERT_EQ(added.exitCode, 0) << added.err;
  EXPECT_EQ(server.query("SELECT e.address FROM company_email e JOIN organisation o ON o.id = e.organisation_id "
                         "WHERE o.registration = 4001 ORDER BY e.position"),
            (std::vector<std::string>{"x@y.example", "z@y.example"}));
  const auto refused = server.runCommand({"add-company", "--registration", "4002", "--name-ar", "شركة", "--name-en",
                                          "Co", "--email", "x@y.example>"},
                                         "company password\n");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(server.query("SELECT COUNT(*) FROM organisation WHERE registration = 4002"),
            std::vector<std::string>{"0"})
      << "a refused address adds no company";
}

}  // namespace
}  // namespace chambertest
