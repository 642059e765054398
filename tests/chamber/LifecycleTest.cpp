// SPDX-License-Identifier: MIT
// A server of its own per test: restarts and crashes, admin commands, stored secrets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <httplib.h>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/chamber/ChamberFixture.h"

namespace chambertest {
namespace {

/// Inserts `count` certificates, each in its own apply, and returns the invoice numbers acknowledged.
std::vector<std::string> insertAcknowledged(HttpTestClient& client, int count, const std::string& prefix) {
  std::vector<std::string> serials;
  for (int i = 0; i < count; ++i) {
    const std::string serial = prefix + std::to_string(i);
    const auto a = client.apply(
        kCertificate,
        applyBody(kDemoId, json::array({{{"op", "insert"}, {"new", certificateRow(kDemoId, serial, i)}}})));
    if (a.status == 200 && a.body.at("errorCount") == 0) serials.push_back(serial);
  }
  return serials;
}

std::set<std::string> storedSerials(HttpTestClient& client) {
  std::set<std::string> out;
  for (const auto& r : rowsOf(client.open("CertListPR", {{"OrgID", kDemoId}})))
    out.insert(r.at("BILLSERIAL").get<std::string>());
  return out;
}

TEST(LifecycleTest, EveryAcknowledgedCertificateSurvivesARestartAndAKill) {
  ServerProcess server;
  HttpTestClient client(server.host(), server.port());
  ASSERT_EQ(client.logIn(kDemoRegistration, server.password()), 1);
  const auto first = insertAcknowledged(client, 5, "RESTART-");
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(server.stop(), 0) << "a clean stop on SIGTERM";
  server.start();

  // The session lives in the database: the same token works after the restart.
  auto after = std::make_unique<HttpTestClient>(server.host(), server.port());
  after->setToken(client.token());
  auto stored = storedSerials(*after);
  for (const auto& s : first) EXPECT_TRUE(stored.count(s)) << s;

  const auto second = insertAcknowledged(*after, 20, "KILL-");
  ASSERT_EQ(second.size(), 20u);
  server.kill();
  server.start();
  HttpTestClient again(server.host(), server.port());
  again.setToken(client.token());
  stored = storedSerials(again);
  for (const auto& s : first) EXPECT_TRUE(stored.count(s)) << s;
  for (const auto& s : second) EXPECT_TRUE(stored.count(s)) << s;
}

TEST(LifecycleTest, KillDuringAStreamOfAppliesLosesNoAcknowledgedCertificate) {
  ServerProcess server;
  HttpTestClient client(server.host(), server.port());
  ASSERT_EQ(client.logIn(kDemoRegistration, server.password()), 1);
  std::vector<std::string> acknowledged;
  std::thread writer([&] { acknowledged = insertAcknowledged(client, 200, "STREAM-"); });
  // Kill once some applies are through, while the writer is still sending.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (server.stats().at("paths").value("/datasnap/provider/DataSetProvider1/apply", 0) < 10 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  server.kill();
  writer.join();
  EXPECT_LT(acknowledged.size(), 200u) << "the kill came before the stream ended";
  server.start();
  HttpTestClient again(server.host(), server.port());
  again.setToken(client.token());
  const auto stored = storedSerials(again);
  for (const auto& s : acknowledged) EXPECT_TRUE(stored.count(s)) << s;
}

TEST(LifecycleTest, SecretsAreStoredOnlyAsHashesAndNeverLogged) {
  ServerProcess server;
  HttpTestClient client(server.host(), server.port());
  ASSERT_EQ(client.logIn(kDemoRegistration, server.password()), 1);
  client.call("ComID", json::array({kDemoRegistration}));
  ASSERT_EQ(client.logIn(kDemoRegistration, "wrong-password"), 0);

  for (const auto& hash : server.query("SELECT password_hash FROM organisation"))
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
  const auto sessions = server.query("SELECT token_hash FROM session");
  ASSERT_FALSE(sessions.empty());
  for (const auto& stored : sessions) EXPECT_NE(stored, client.token());

  const std::string log = server.log();
  EXPECT_NE(log.find("IsOk org=7 status=200"), std::string::npos) << log;
  EXPECT_NE(log.find("ComID org=7 status=200"), std::string::npos) << log;
  EXPECT_EQ(log.find(server.password()), std::string::npos);
  EXPECT_EQ(log.find("wrong-password"), std::string::npos);
  EXPECT_EQ(log.find(client.token()), std::string::npos);
}

TEST(LifecycleTest, GetVerAnswersTheConfiguredVersion) {
  testsupport::ServerOptions options;
  options.serveArgs = {"--client-version", "3"};
  ServerProcess server(options);
  HttpTestClient client(server.host(), server.port());
  EXPECT_EQ(client.call("GetVer", json::array()).body, json({{"result", {3}}}));
}

TEST(LifecycleTest, AdminCommandsManageCompaniesAndListCertificates) {
  ServerProcess server;
  const auto demoAgain = server.runCommand({"demo", "--password-stdin"}, "another\n");
  EXPECT_EQ(demoAgain.exitCode, 1);
  EXPECT_NE(demoAgain.err.find("The demo companies exist already"), std::string::npos) << demoAgain.err;

  const auto added = server.runCommand({"add-company", "--registration", "2001", "--name-ar",
                                        "شركة رام الله للتعبئة", "--name-en", "Ramallah Packing Co."},
                                       "Packing-2001\n");
  ASSERT_EQ(added.exitCode, 0) << added.err;
  const int id = std::stoi(added.out);
  EXPECT_NE(id, 2001);
  HttpTestClient client(server.host(), server.port());
  ASSERT_EQ(client.logIn(2001, "Packing-2001"), 1);
  EXPECT_EQ(client.call("ComID", json::array({2001})).body, json({{"result", {id}}}));
  EXPECT_EQ(client.call("ComNameE", json::array({2001})).body, json({{"result", {"Ramallah Packing Co."}}}));

  const auto duplicate = server.runCommand(
      {"add-company", "--registration", "2001", "--name-ar", "x", "--name-en", "x"}, "pw\n");
  EXPECT_EQ(duplicate.exitCode, 1);

  ASSERT_EQ(server.runCommand({"set-password", "--registration", "2001"}, "Changed-2001\n").exitCode, 0);
  EXPECT_EQ(client.logIn(2001, "Packing-2001"), 0);
  EXPECT_EQ(client.logIn(2001, "Changed-2001"), 1);
  EXPECT_EQ(server.runCommand({"set-password", "--registration", "4040"}, "x\n").exitCode, 1);
  EXPECT_EQ(server.runCommand({"set-password", "--registration", "2001"}, "").exitCode, 1)
      << "no password given";

  HttpTestClient demoClient(server.host(), server.port());
  ASSERT_EQ(demoClient.logIn(kDemoRegistration, server.password()), 1);
  insertAcknowledged(demoClient, 1, "LISTED-");
  const auto listed = server.runCommand({"list-certificates", "--registration", "1001"});
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_NE(listed.out.find("LISTED-0"), std::string::npos) << listed.out;
}

TEST(LifecycleTest, StaffCommandsAndTheSigningKey) {
  ServerProcess server;
  const auto dir = std::filesystem::temp_directory_path() / ("origin-staff-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string key = (dir / "signing.key").string();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    int exitCode;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"a short staff password", {"add-officer", "--login", "amal", "--name", "أمل"}, "eleven char\n", 1,
       "shorter than 12"},
      {"an officer", {"add-officer", "--login", "amal", "--name", "أمل"}, "twelve chars\n", 0, ""},
      {"the same login again", {"add-officer", "--login", "amal", "--name", "x", "--admin"}, "twelve chars\n", 1,
       "in use"},
      {"an admin", {"add-officer", "--login", "root", "--name", "Admin", "--admin"}, "a longer password\n", 0, ""},
      {"a password for nobody", {"set-officer-password", "--login", "nobody"}, "twelve chars\n", 1, "nobody"},
      {"a new password", {"set-officer-password", "--login", "amal"}, "another one here\n", 0, "sessions"},
      {"a signing key", {"keygen", "--signing-key", key}, "", 0, "New signing key"},
      {"the key again", {"keygen", "--signing-key", key}, "", 1, "never replaced"},
      {"init with that key", {"init", "--signing-key", key}, "", 0, "Signing key"},
      {"deactivate nobody", {"deactivate-officer", "--login", "nobody"}, "", 1, "nobody"},
      {"deactivate amal", {"deactivate-officer", "--login", "amal"}, "", 0, "deactivated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto ran = server.runCommand(c.args, c.input);
    EXPECT_EQ(ran.exitCode, c.exitCode) << ran.err;
    EXPECT_NE((ran.out + ran.err).find(c.says), std::string::npos) << ran.out << ran.err;
  }
  EXPECT_EQ(std::filesystem::status(key).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(testsupport::queryStore(server.dbUri(), "SELECT login FROM staff WHERE active = 1 ORDER BY id"),
            std::vector<std::string>{"root"});
  EXPECT_EQ(testsupport::queryStore(server.dbUri(), "SELECT action FROM audit ORDER BY id"),
            (std::vector<std::string>{"add-officer", "add-admin", "set-staff-password", "deactivate-staff"}));
  EXPECT_EQ(testsupport::queryStore(server.dbUri(), "SELECT COUNT(*) FROM signing_key"),
            std::vector<std::string>{"1"});
  std::filesystem::remove_all(dir);
}

TEST(LifecycleTest, InitNamesTheDatabaseWithoutItsPassword) {
  ServerProcess server;
  const auto init = server.runCommand({"init"});
  ASSERT_EQ(init.exitCode, 0) << init.err;
  EXPECT_NE(init.out.find("Database ready: "), std::string::npos) << init.out;
  // postgresql://USER:PASSWORD@HOST...: the password is the text between the second ':' and the '@'.
  const std::string& uri = server.dbUri();
  const auto at = uri.find('@');
  if (at == std::string::npos) return;
  const auto colon = uri.rfind(':', at);
  const std::string password = uri.substr(colon + 1, at - colon - 1);
  ASSERT_FALSE(password.empty());
  EXPECT_EQ(init.out.find(password), std::string::npos) << init.out;
  EXPECT_EQ(init.err.find(password), std::string::npos) << init.err;
}

TEST(LifecycleTest, ServeRefusesADatabaseWithoutSchema) {
  ServerProcess server;
  std::string empty = "sqlite:" + (server.dbPath().parent_path() / "empty.db").string();
  std::unique_ptr<testsupport::ScratchDatabase> emptyPostgres;
  if (const auto store = testsupport::testStore(); !store.postgresUri.empty()) {
    emptyPostgres = std::make_unique<testsupport::ScratchDatabase>(store.postgresUri);
    empty = emptyPostgres->uri();
  }
  const auto serve = server.runCommand({"serve", "--listen", "127.0.0.1:0", "--db", empty});
  EXPECT_EQ(serve.exitCode, 1);
  EXPECT_NE(serve.err.find("run 'origin-server init' first"), std::string::npos) << serve.err;
}

TEST(LifecycleTest, InitAgainKeepsTheKeysOfTheSharedLists) {
  ServerProcess server;
  HttpTestClient client(server.host(), server.port());
  const auto before = client.open("CurEPR").body;
  const auto init = server.runCommand({"init"});
  ASSERT_EQ(init.exitCode, 0) << init.err;
  EXPECT_EQ(client.open("CurEPR").body, before);
  EXPECT_EQ(rowsOf(client.open("CurEPR")).at(1), json({{"CurrencyID", 2}, {"Description", "US Dollar"}}));
}

TEST(LifecycleTest, ServesOverTlsWithTheGivenCertificate) {
  const auto dir = std::filesystem::temp_directory_path() / ("origin-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string cert = (dir / "cert.pem").string();
  const std::string key = (dir / "key.pem").string();
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + key + " -out " +
      cert + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a test certificate";
  testsupport::ServerOptions options;
  options.tlsCert = cert;
  options.tlsKey = key;
  {
    ServerProcess server(options);
    EXPECT_EQ(server.address().rfind("https://", 0), 0u);
    httplib::Client client(server.address());
    client.set_ca_cert_path(cert.c_str());
    client.enable_server_certificate_verification(true);
    const auto res =
        client.Post("/datasnap/rest/TServerMethods1/IsOk",
                    json::array({kDemoRegistration, server.password()}).dump(), "application/json");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(json::parse(res->body), json({{"result", {1}}}));
    EXPECT_FALSE(res->get_header_value("X-Session-Token").empty());
    httplib::Client plain("http://" + server.host() + ":" + std::to_string(server.port()));
    EXPECT_FALSE(plain.Get("/datasnap/health")) << "plain HTTP is not served on a TLS port";
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace chambertest
