// SPDX-License-Identifier: MIT
#include "tests/support/TestStore.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "chamber/store/Database.h"

// Gives tests a PostgreSQL store by running the project's shell scripts and issuing SQL through
// chamber::openDatabase. The scripts report through a file whose first line is either a URI or a
// reason, and storeFrom turns that into a TestStore for both the shared cluster and a
// PostgresCluster. ScratchDatabase creates a randomly named database over the cluster's URI and
// drops it the same way. The spawned scripts inherit the test's environment through this variable.
extern char** environ;

namespace testsupport {

namespace {

// The trailing space is part of the prefix, so that cutting it off leaves just the reason.
constexpr std::string_view kUnavailable = "unavailable: ";

std::filesystem::path scriptPath(const char* relative) {
  return std::filesystem::path(ORIGIN_SOURCE_DIR) / relative;
}

/// Runs a script of the project with its output going to the test's; true when it succeeded.
bool runScript(const std::filesystem::path& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv{script.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // These pointers lead into the strings of argv, which must stay unchanged until the spawn.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, cargv[0], nullptr, nullptr, cargv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  // A script ended by a signal counts as failed, as does a nonzero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

/// Splits what pg-fixture.sh wrote into a URI or the reason there is none.
TestStore storeFrom(const std::filesystem::path& file) {
  // A file that cannot be opened reads as an empty line, so it takes the first branch below.
  const std::string line = firstLine(file);
  if (line.empty())
    return {{}, "the PostgreSQL test cluster was not started (" + file.string() + " is missing)"};
  if (line.starts_with(kUnavailable))
    return {{}, "PostgreSQL could not be started: " + line.substr(kUnavailable.size())};
  return {line, {}};
}

/// The URI of another database on the same cluster.
std::string withDatabase(const std::string& clusterUri, const std::string& name) {
  const auto scheme = clusterUri.find("://");
  if (scheme == std::string::npos) throw std::invalid_argument("not a PostgreSQL URI");
  const auto query = clusterUri.find('?', scheme);
  const auto path = clusterUri.find('/', scheme + 3);
  const auto authorityEnd = std::min(path, query);
  return clusterUri.substr(0, authorityEnd) + "/" + name +
         (query == std::string::npos ? std::string() : clusterUri.substr(query));
}

// Lower-case letters, digits and underscores, 28 characters in all: valid in SQL without quotes
// and within PostgreSQL's 63-byte limit for names.
std::string randomName() {
  std::random_device rd;
  std::uniform_int_distribution<int> hex(0, 15);
  std::string out = "origin_test_";
  constexpr int kDigits = 16;
  for (int i = 0; i < kDigits; ++i) out += "0123456789abcdef"[hex(rd)];
  return out;
}

}  // namespace

TestStore testStore() {
  const char* file = std::getenv("ORIGIN_TEST_POSTGRES");
  if (!file || !*file) return {};
  return storeFrom(file);
}

// uri_ is built from name_, so name_ must stay declared before it in the class.
ScratchDatabase::ScratchDatabase(const std::string& clusterUri, const std::string& templateName)
    : clusterUri_(clusterUri), name_(randomName()), uri_(withDatabase(clusterUri, name_)) {
  if (templateName.empty()) {
    chamber::openDatabase(clusterUri_)->executeScript("CREATE DATABASE " + name_);
    return;
  }
  // The last program that used the template may still be leaving it: its server process ends just after
  // the program does, and PostgreSQL copies no database that somebody is connected to.
  constexpr int kAttempts = 100;
  // 99 pauses of 50 ms between 100 attempts: about five seconds of waiting before giving up.
  constexpr auto kPause = std::chrono::milliseconds(50);
  for (int attempt = 1;; ++attempt) {
    try {
      chamber::openDatabase(clusterUri_)->executeScript("CREATE DATABASE " + name_ + " TEMPLATE " + templateName);
      return;
    } catch (const chamber::DatabaseError& e) {
      // Just the "template in use" error is retried; another error, or the last attempt's, goes to
      // the caller.
      if (attempt == kAttempts || std::string_view(e.what()).find("being accessed by other users") == std::string_view::npos)
        throw;
      std::this_thread::sleep_for(kPause);
    }
  }
}

ScratchDatabase::~ScratchDatabase() {
  try {
    // Connects through the cluster's URI, since PostgreSQL cannot drop the database a session is
    // in; FORCE ends connections that are still open.
    chamber::openDatabase(clusterUri_)->executeScript("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  } catch (const chamber::DatabaseError&) {
    // The cluster is gone already (a test that stopped it); it is removed with its directory.
  }
}

PostgresCluster::PostgresCluster(std::filesystem::path dir) : dir_(std::move(dir)) {
  // The script's result is not checked here: success or failure is read from the uri file.
  runScript(scriptPath("tests/support/pg-fixture.sh"), {"start", dir_.string()});
  const TestStore store = storeFrom(dir_ / "uri");
  uri_ = store.postgresUri;
  unavailable_ = store.unavailable;
}

PostgresCluster::~PostgresCluster() {
  runScript(scriptPath("tests/support/pg-fixture.sh"), {"stop", dir_.string()});
}

void PostgresCluster::crash() {
  // This script takes the "cluster" directory inside dir_, while pg-fixture.sh takes dir_ itself.
  if (!runScript(scriptPath("scripts/pg-cluster.sh"), {"crash", (dir_ / "cluster").string()}))
    throw std::runtime_error("pg_ctl stop -m immediate failed");
}

// uri_ is not read again, so callers go on with the URI from the start.
void PostgresCluster::resume() {
  if (!runScript(scriptPath("scripts/pg-cluster.sh"), {"resume", (dir_ / "cluster").string()}))
    throw std::runtime_error("the PostgreSQL cluster did not start again");
}

std::vector<std::string> queryStore(const std::string& uri, const std::string& sql) {
  std::vector<std::string> out;
  for (const auto& row : chamber::openDatabase(uri)->query(sql, {}, {platform::data::FieldType::Text})) {
    // A value that holds no string, such as NULL, becomes an empty string, so the result keeps one
    // entry per row.
    const auto* text = std::get_if<std::string>(&row.front());
    out.push_back(text ? *text : std::string());
  }
  return out;
}

}  // namespace testsupport
