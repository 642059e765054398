// SPDX-License-Identifier: MIT
#include "tests/support/ServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(30);
constexpr int kHttpOk = 200;
constexpr int kExecFailed = 127;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::filesystem::path makeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/origin-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("Cannot create a temporary directory");
  return pattern;
}

std::string randomPassword() {
  std::random_device rd;
  std::uniform_int_distribution<int> digit(0, 9);
  std::string out = "Demo-";
  for (int i = 0; i < 10; ++i) out += static_cast<char>('0' + digit(rd));
  return out;
}

/// Forks and runs the server binary with the arguments; standard input from `stdinFd` (or /dev/null),
/// standard output and error appended to the files. The child dies with the test process.
pid_t spawn(const std::vector<std::string>& args, int stdinFd, const std::filesystem::path& out,
            const std::filesystem::path& err) {
  const std::string binary = serverBinary();
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid > 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int in = stdinFd >= 0 ? stdinFd : open("/dev/null", O_RDONLY);
  const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (in < 0 || o < 0 || e < 0) _exit(kExecFailed);
  dup2(in, STDIN_FILENO);
  dup2(o, STDOUT_FILENO);
  dup2(e, STDERR_FILENO);
  // The test's own sockets and pipe ends must not live on in the server.
  close_range(STDERR_FILENO + 1, ~0U, 0);
  execv(binary.c_str(), cargv.data());
  _exit(kExecFailed);
}

int exitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

/// The store that `init` and `demo` make, kept once per test program and store kind (SQLite, or each
/// PostgreSQL cluster): every later server starts from a copy of it, a file copy or CREATE DATABASE ...
/// TEMPLATE, instead of two more runs of origin-server. The copy is the store those runs would make, with
/// the demo companies' password of the first.
class DemoStores {
 public:
  struct Demo {
    std::filesystem::path sqliteFile;  ///< SQLite: the template file
    std::unique_ptr<ScratchDatabase> postgres;  ///< PostgreSQL: the template database
    std::string password;
  };

  ~DemoStores() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    // The PostgreSQL templates stay on their throw-away clusters: at exit the database layer's own
    // statics may be gone already.
    for (auto& [key, demo] : demos_) static_cast<void>(demo.postgres.release());
  }

  /// The template for `key` ("" for SQLite, else the cluster's URI), or nullptr when there is none yet.
  const Demo* find(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto it = demos_.find(key);
    return it == demos_.end() ? nullptr : &it->second;
  }

  /// Keeps a copy of the SQLite store at `file` (nobody writing it) as the SQLite template.
  void keepSqlite(const std::filesystem::path& file, const std::string& password) {
    std::lock_guard lock(mutex_);
    if (demos_.contains("")) return;
    if (dir_.empty()) dir_ = makeTempDir();
    Demo demo;
    demo.sqliteFile = dir_ / "demo.db";
    copyStore(file, demo.sqliteFile);
    demo.password = password;
    demos_.emplace("", std::move(demo));
  }

  /// Keeps a copy of the PostgreSQL database `name` (nobody connected) as the cluster's template.
  void keepPostgres(const std::string& clusterUri, const std::string& name, const std::string& password) {
    std::lock_guard lock(mutex_);
    if (demos_.contains(clusterUri)) return;
    Demo demo;
    demo.postgres = std::make_unique<ScratchDatabase>(clusterUri, name);
    demo.password = password;
    demos_.emplace(clusterUri, std::move(demo));
  }

  /// Copies a SQLite store with its write-ahead log, when one is left.
  static void copyStore(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    for (const char* suffix : {"-wal", "-shm"}) {
      const fs::path side = from.string() + suffix;
      if (fs::exists(side)) fs::copy_file(side, to.string() + suffix, fs::copy_options::overwrite_existing);
    }
  }

 private:
  std::mutex mutex_;
  std::filesystem::path dir_;
  std::map<std::string, Demo> demos_;
};

DemoStores& demoStores() {
  static DemoStores stores;
  return stores;
}

}  // namespace

std::string serverBinary() {
  return ORIGIN_SERVER_BINARY;
}

ServerProcess::ServerProcess(ServerOptions options)
    : options_(std::move(options)), dir_(makeTempDir()), password_(randomPassword()) {
  try {
    if (options_.sameDatabaseAs) {
      dbUri_ = options_.sameDatabaseAs->dbUri();
      password_ = options_.sameDatabaseAs->password();
      start();
      return;
    }
    const bool sqlite = options_.postgres.empty();
    if (const auto* demo = demoStores().find(options_.postgres)) {
      password_ = demo->password;
      if (sqlite) {
        dbUri_ = "sqlite:" + dbPath().string();
        DemoStores::copyStore(demo->sqliteFile, dbPath());
      } else {
        database_ = std::make_unique<ScratchDatabase>(options_.postgres, demo->postgres->name());
        dbUri_ = database_->uri();
      }
      start();
      return;
    }
    if (sqlite) {
      dbUri_ = "sqlite:" + dbPath().string();
    } else {
      database_ = std::make_unique<ScratchDatabase>(options_.postgres);
      dbUri_ = database_->uri();
    }
    const auto init = runCommand({"init"});
    if (init.exitCode != 0) throw std::runtime_error("origin-server init failed: " + init.err);
    const auto demo = runCommand({"demo", "--password-stdin"}, password_ + "\n");
    if (demo.exitCode != 0) throw std::runtime_error("origin-server demo failed: " + demo.err);
    if (sqlite)
      demoStores().keepSqlite(dbPath(), password_);
    else
      demoStores().keepPostgres(options_.postgres, database_->name(), password_);
    start();
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    throw;
  }
}

ServerProcess::~ServerProcess() {
  if (running()) stop();
  database_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string ServerProcess::address() const {
  return (options_.tlsCert.empty() ? "" : "https://") + host_ + ":" + std::to_string(port_);
}

namespace {

/// A client for the server's own endpoints (health, stats), over TLS when the server uses it.
httplib::Client adminClient(const std::string& address) {
  httplib::Client client(address.find("://") == std::string::npos ? "http://" + address : address);
  client.enable_server_certificate_verification(false);
  client.set_connection_timeout(std::chrono::seconds(1));
  return client;
}

}  // namespace

std::vector<std::string> ServerProcess::query(const std::string& sql) const {
  return queryStore(dbUri_, sql);
}

CommandResult ServerProcess::runCommand(const std::vector<std::string>& args,
                                        const std::string& input) const {
  std::vector<std::string> full = args;
  // A settings file names the database itself.
  if (std::find(args.begin(), args.end(), "--db") == args.end() &&
      std::find(args.begin(), args.end(), "--config") == args.end())
    full.insert(full.end(), {"--db", dbUri()});
  const auto out = dir_ / "command.out";
  const auto err = dir_ / "command.err";
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = spawn(full, pipeFds[0], out, err);
  close(pipeFds[0]);
  // A command that ends without reading its input must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  const char* data = input.data();
  std::size_t left = input.size();
  while (left > 0) {
    const ssize_t n = write(pipeFds[1], data, left);
    if (n <= 0) break;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  close(pipeFds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {exitStatus(status), readFile(out), readFile(err)};
}

void ServerProcess::start() {
  if (running()) throw std::logic_error("The server is running already");
  const auto portFile = dir_ / "port";
  std::filesystem::remove(portFile);
  std::vector<std::string> args{"serve",
                                "--db",
                                dbUri(),
                                "--listen",
                                host_ + ":" + std::to_string(port_),
                                "--port-file",
                                portFile.string(),
                                "--login-free-failures",
                                std::to_string(options_.loginFreeFailures),
                                "--login-free-failures-per-address",
                                std::to_string(options_.loginFreeFailuresPerAddress),
                                "--login-free-failures-per-registration",
                                std::to_string(options_.loginFreeFailuresPerRegistration)};
  if (options_.stats) args.emplace_back("--stats");
  if (!options_.tlsCert.empty())
    args.insert(args.end(), {"--tls-cert", options_.tlsCert, "--tls-key", options_.tlsKey});
  args.insert(args.end(), options_.serveArgs.begin(), options_.serveArgs.end());
  const auto logFile = dir_ / "server.log";
  pid_ = spawn(args, -1, logFile, logFile);

  const auto deadline = std::chrono::steady_clock::now() + options_.startTimeout;
  while (!std::filesystem::exists(portFile)) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("origin-server ended at start (" + std::to_string(exitStatus(status)) +
                               "): " + log());
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill();
      throw std::runtime_error("origin-server did not start listening: " + log());
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  port_ = std::stoi(readFile(portFile));
  waitUntilHealthy();
}

void ServerProcess::waitUntilHealthy() {
  auto client = adminClient(address());
  const auto deadline = std::chrono::steady_clock::now() + options_.startTimeout;
  for (;;) {
    if (auto res = client.Get("/datasnap/health"); res && res->status == kHttpOk) return;
    if (std::chrono::steady_clock::now() > deadline) {
      kill();
      throw std::runtime_error("origin-server did not become healthy: " + log());
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

int ServerProcess::waitForExit() {
  const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  pid_ = -1;
  return exitStatus(status);
}

int ServerProcess::stop() {
  if (!running()) return -1;
  ::kill(pid_, SIGTERM);
  return waitForExit();
}

void ServerProcess::kill() {
  if (!running()) return;
  ::kill(pid_, SIGKILL);
  waitForExit();
}

void ServerProcess::restart() {
  stop();
  start();
}

std::string ServerProcess::log() const {
  return readFile(dir_ / "server.log");
}

nlohmann::json ServerProcess::stats() const {
  auto client = adminClient(address());
  auto res = client.Get("/datasnap/stats");
  if (!res || res->status != kHttpOk) throw std::runtime_error("GET /datasnap/stats failed (is --stats on?)");
  return nlohmann::json::parse(res->body);
}

}  // namespace testsupport
