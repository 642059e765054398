// SPDX-License-Identifier: MIT
// The settings file (--config): its lines, every command reading it, and which source wins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "chamber/cli/SettingsFile.h"
#include "tests/support/HttpTestClient.h"
#include "tests/support/ServerProcess.h"

namespace {

using testsupport::ServerOptions;
using testsupport::ServerProcess;
namespace fs = std::filesystem;

/// A settings file in a folder of its own, removed at the end.
class SettingsFile {
 public:
  explicit SettingsFile(const std::string& text)
      : dir_(fs::temp_directory_path() /
             ("origin-settings-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
    fs::create_directories(dir_);
    std::ofstream(path()) << text;
  }
  ~SettingsFile() { fs::remove_all(dir_); }
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;
  std::string path() const { return (dir_ / "origin-server.conf").string(); }

 private:
  static inline int counter_ = 0;
  fs::path dir_;
};

int acceptedVersion(const ServerProcess& server) {
  testsupport::HttpTestClient client(server.host(), server.port());
  return client.call("GetVer", nlohmann::json::array()).body.at("result").at(0).get<int>();
}

TEST(SettingsFileTest, LinesReadAsTrimmedKeysAndValues) {
  std::istringstream in(
      "# a comment\n"
      "\n"
      "  db = postgresql://origin@db:5432/origin?sslmode=require  \n"
      "\t# an indented comment\n"
      "tls-cert =\n"
      "trusted-proxy=10.0.0.1\r\n"
      "trusted-proxy = 10.0.0.2\n");
  const auto settings = chamber::parseSettings(in, "x.conf");
  ASSERT_EQ(settings.size(), 4u);
  const std::vector<chamber::Setting> expected{
      {"db", "postgresql://origin@db:5432/origin?sslmode=require", 3},
      {"tls-cert", "", 5},
      {"trusted-proxy", "10.0.0.1", 6},
      {"trusted-proxy", "10.0.0.2", 7}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(settings[i].key, expected[i].key) << i;
    EXPECT_EQ(settings[i].value, expected[i].value) << i;
    EXPECT_EQ(settings[i].line, expected[i].line) << i;
  }
  for (const auto& [text, line] : std::vector<std::pair<std::string, std::string>>{
           {"listen 127.0.0.1:211\n", "x.conf:1:"}, {"# fine\n= value\n", "x.conf:2:"}}) {
    std::istringstream bad(text);
    try {
      chamber::parseSettings(bad, "x.conf");
      ADD_FAILURE() << "accepted: " << text;
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(line)) << e.what();
    }
  }
}

TEST(SettingsFileTest, CommandsTakeTheDatabaseFromTheFileAndRefuseWhatNoServeOptionIs) {
  ServerProcess server;
  const SettingsFile good("db = " + server.dbUri() + "\nlisten = 127.0.0.1:1\nstats = true\n");
  const auto listed = server.runCommand({"list-certificates", "--config", good.path()});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_TRUE(listed.out.starts_with("KARVENID")) << listed.out;

  struct Case {
    std::string text;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"listen = 127.0.0.1:1\nno-such-option = 1\n", ":3: 'no-such-option' is not an option"},
           // init's own options are not settings of the service
           {"iso-codes = /tmp\n", ":2: 'iso-codes' is not an option"},
           {"config = /etc/other.conf\n", ":2: 'config' is not an option"},
           {"listen 127.0.0.1:1\n", ":2: expected 'key = value'"}}) {
    SCOPED_TRACE(c.text);
    const SettingsFile bad("db = " + server.dbUri() + "\n" + c.text);
    const auto refused = server.runCommand({"list-certificates", "--config", bad.path()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find(bad.path() + c.error.substr(0, c.error.find(' ', 1))), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find(c.error.substr(c.error.find(' ') + 1)), std::string::npos) << refused.err;
  }
  const auto missing = server.runCommand({"list-certificates", "--config", "/nonexistent/origin.conf"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("/nonexistent/origin.conf"), std::string::npos) << missing.err;
}

/// The commands that `origin-server --help` lists.
std::set<std::string> listedCommands(const ServerProcess& server) {
  const auto help = server.runCommand({"--help"});
  std::istringstream lines(help.out);
  std::set<std::string> names;
  bool inList = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Subcommands:") || line.starts_with("SUBCOMMANDS:")) {
      inList = true;
      continue;
    }
    // "  NAME  description"; a description's own lines start further in.
    if (!inList || !line.starts_with("  ") || line.size() < 3 || line[2] == ' ') continue;
    std::istringstream words(line);
    std::string name;
    words >> name;
    names.insert(name);
  }
  return names;
}

TEST(SettingsFileTest, EveryCommandReadsTheFile) {
  ServerProcess server;
  // The file names the database; no command is given --db.
  const SettingsFile file("db = " + server.dbUri() + "\n");
  const std::string newKey = (fs::path(file.path()).parent_path() / "signing.key").string();
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int exitCode;
    std::string says;  ///< what its output or error says
  };
  const std::vector<Case> cases{
      {{"init"}, "", 0, "Database ready"},
      // The demo companies are in the file's database already.
      {{"demo", "--password-stdin"}, "a password\n", 1, "The demo companies exist already"},
      {{"add-company", "--registration", "4321", "--name-ar", "شركة", "--name-en", "Firm"},
       "a password\n",
       0,
       ""},
      {{"set-password", "--registration", "4321"},
       "another password\n",
       0,
       "Password set for registration number 4321"},
      {{"add-officer", "--login", "officer9", "--name", "Officer Nine"}, "a long staff password\n", 0, ""},
      {{"set-officer-password", "--login", "officer9"},
       "another staff password\n",
       0,
       "Password set for officer9"},
      {{"deactivate-officer", "--login", "officer9"}, "", 0, "officer9 is deactivated"},
      {{"keygen", "--signing-key", newKey}, "", 0, "New signing key"},
      {{"list-certificates", "--registration", "4321"}, "", 0, "KARVENID"},
      // It has no setting in the file, reads it all the same and goes on to its own work.
      {{"verify-signature", "--key", "/nonexistent/key"}, "{}", 1, "Cannot read the key file"},
  };
  // serve: ServeTakesEveryOptionFromTheFileWhereTheCommandLineAndEnvironmentSayNothing.
  std::set<std::string> tested{"serve"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    tested.insert(c.args.front());
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, {"--config", file.path()});
    const auto result = server.runCommand(args, c.input);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE((result.out + result.err).find(c.says), std::string::npos) << result.out << result.err;
  }
  // What the commands did is in the file's database.
  EXPECT_EQ(server.query("SELECT name_en FROM organisation WHERE registration = 4321"),
            std::vector<std::string>{"Firm"});
  EXPECT_EQ(server.query("SELECT CAST(active AS TEXT) FROM staff WHERE login = 'officer9'"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(listedCommands(server), tested) << "a command without a case here";
}

TEST(SettingsFileTest, ServeTakesEveryOptionFromTheFileWhereTheCommandLineAndEnvironmentSayNothing) {
  // The test support gives --db, --listen and --port-file on the command line: the file's own listen
  // address, where nothing listens, must lose to them.
  const SettingsFile file(
      "listen = 127.0.0.1:1\n"
      "client-version = 3\n"
      "stats = true\n"
      "trusted-proxy = 127.0.0.9\n");
  ServerOptions options;
  options.stats = false;
  options.serveArgs = {"--config", file.path()};
  {
    ServerProcess server(options);
    EXPECT_EQ(acceptedVersion(server), 3);
    EXPECT_GE(server.stats().at("total").get<int>(), 1);
  }
  // An instance's unit may set an option's environment variable: it wins over the file, and an empty one
  // clears the file's setting (the instances behind nginx speak plain HTTP whatever the file says).
  const SettingsFile withTls(
      "client-version = 3\n"
      "tls-cert = /nonexistent/cert.pem\n"
      "tls-key = /nonexistent/key.pem\n");
  options.serveArgs = {"--config", withTls.path()};
  ::setenv("ORIGIN_CLIENT_VERSION", "5", 1);
  ::setenv("ORIGIN_TLS_CERT", "", 1);
  ::setenv("ORIGIN_TLS_KEY", "", 1);
  {
    ServerProcess server(options);
    EXPECT_EQ(acceptedVersion(server), 5);
  }
  for (const char* name : {"ORIGIN_CLIENT_VERSION", "ORIGIN_TLS_CERT", "ORIGIN_TLS_KEY"}) ::unsetenv(name);
  // The command line wins over the file (the first one: the TLS file's paths name nothing).
  options.serveArgs = {"--config", file.path(), "--client-version", "4"};
  ServerProcess server(options);
  EXPECT_EQ(acceptedVersion(server), 4);
}

}  // namespace
