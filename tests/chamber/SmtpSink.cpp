// SPDX-License-Identifier: MIT
#include "tests/chamber/SmtpSink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

namespace chambertest {

namespace {

// Runs a Python mail server as a child process and reads back what it stored. The constructor
// makes a fresh directory, forks, and waits until the child has written a `port` file there. From
// then on the JSON files in that directory are what the tests read: read() parses them, messages()
// and stalled() choose between two kinds by file name, and the waiting calls poll until enough are
// there or the time is up. The destructor kills and reaps the child before it removes the
// directory.
constexpr std::chrono::milliseconds kPollInterval{50};
constexpr std::chrono::seconds kStartBound{30};
constexpr int kExecFailed = 127;

std::filesystem::path freshDirectory() {
  std::random_device random;
  auto dir = std::filesystem::temp_directory_path() / ("origin-smtp-sink-" + std::to_string(random()));
  std::filesystem::create_directories(dir);
  return dir;
}

nlohmann::json readJson(const std::filesystem::path& file) {
  std::ifstream in(file);
  return nlohmann::json::parse(in);
}

}  // namespace

SmtpSink::SmtpSink(Options options) : dir_(freshDirectory()) {
  std::vector<std::string> args{"/usr/bin/python3", std::string(ORIGIN_SOURCE_DIR) + "/tests/chamber/smtp_sink.py",
                                "--out", dir_.string(), "--port", std::to_string(options.port),
                                "--stall-first", std::to_string(options.stallFirst)};
  // Without a user neither option is passed. The password travels in a file, so it does not show
  // up among the child's arguments.
  if (!options.user.empty()) {
    const auto passwordFile = dir_ / "password";
    std::ofstream(passwordFile) << options.password << '\n';
    args.insert(args.end(), {"--user", options.user, "--password-file", passwordFile.string()});
  }
  // argv borrows the buffers of args, so args must not change between here and execv.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto log = dir_ / "sink.log";
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The kernel kills the sink when the thread that forked it ends, so an aborted test run leaves
    // no server behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out < 0) _exit(kExecFailed);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    close_range(STDERR_FILENO + 1, ~0U, 0);
    execv(argv[0], argv.data());
    _exit(kExecFailed);
  }
  const auto deadline = std::chrono::steady_clock::now() + kStartBound;
  // The `port` file is the sign of readiness. A child that exits early is noticed by waitpid at
  // once, and its log becomes the error text.
  while (!std::filesystem::exists(dir_ / "port")) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
      pid_ = -1;
      std::ifstream in(log);
      throw std::runtime_error("The SMTP sink did not start: " +
                               std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  port_ = readJson(dir_ / "port").at("port").get<int>();
}

SmtpSink::~SmtpSink() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string SmtpSink::url() const {
  return "smtp://127.0.0.1:" + std::to_string(port_);
}

std::vector<nlohmann::json> SmtpSink::read(bool stalledOnes) const {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    // The directory also holds `port`, `password` and `sink.log`, which have no .json extension;
    // names with a leading dot are passed over too.
    if (entry.path().extension() != ".json" || name.starts_with(".")) continue;
    if (name.starts_with("stalled-") == stalledOnes) files.push_back(entry.path());
  }
  // directory_iterator promises no order, so the order of the answer is that of the file names.
  std::sort(files.begin(), files.end());
  std::vector<nlohmann::json> out;
  for (const auto& file : files) out.push_back(readJson(file));
  return out;
}

std::vector<nlohmann::json> SmtpSink::messages() const {
  return read(false);
}

std::vector<nlohmann::json> SmtpSink::stalled() const {
  return read(true);
}

std::vector<nlohmann::json> SmtpSink::waitFor(std::size_t count, std::chrono::seconds bound) const {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    auto got = messages();
    // The files are read before the clock is checked, so even a bound of zero reads once. The
    // answer may hold fewer or more than `count`.
    if (got.size() >= count || std::chrono::steady_clock::now() > deadline) return got;
    std::this_thread::sleep_for(kPollInterval);
  }
}

std::vector<nlohmann::json> SmtpSink::waitForStalled(std::size_t count, std::chrono::seconds bound) const {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    auto got = stalled();
    if (got.size() >= count || std::chrono::steady_clock::now() > deadline) return got;
    std::this_thread::sleep_for(kPollInterval);
  }
}

int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // sin_port is still zero here, which lets the kernel choose a port; getsockname then writes the
  // chosen one back in network byte order.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace chambertest
