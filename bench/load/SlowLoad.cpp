// SPDX-License-Identifier: MIT
// origin-slow-load: how an origin-server on this machine answers one client while many others hold
// connections without finishing anything. It measures one keep-alive client's requests (GetVer, or the
// bare health check) p50 / p99, first alone, then while --idle keep-alive connections sit idle after one
// answer and --trickle connections send a request one byte per --trickle-ms without ever ending it (a
// trickler cut off by the server's time-out connects again). Every held connection comes from its own
// loopback address (127.1.x.y), so no per-address share is reached. Prints one summary line for scripts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/load/Percentile.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAddressesPerBlock = 250;
constexpr int kMaxHeld = 60'000;
constexpr int kMaxRequests = 10'000'000;
constexpr int kDescriptorsBeyondHeld = 256;
constexpr int kHttpOk = 200;
constexpr int kReadGuardMs = 30'000;

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  int idle = 500;
  int trickle = 50;
  int trickleMs = 100;
  int requests = 2000;
  std::string path = "getver";
};

/// 127.1.x.y for the n-th held connection.
std::string heldAddress(int n) {
  return "127.1." + std::to_string(n / kAddressesPerBlock) + "." + std::to_string(n % kAddressesPerBlock + 1);
}

/// A blocking TCP connection from `local` to the server; -1 when it cannot connect.
int connectFrom(const std::string& local, const Options& o) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, local.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(o.port));
  ::inet_pton(AF_INET, o.host.c_str(), &to.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

/// A connection that has had one health check answered and then stays idle; -1 when refused.
int idleConnection(int n, const Options& o) {
  const int fd = connectFrom(heldAddress(n), o);
  if (fd < 0) return -1;
  if (!sendAll(fd, "GET /datasnap/health HTTP/1.1\r\nHost: " + o.host + "\r\n\r\n")) {
    ::close(fd);
    return -1;
  }
  // The answer is small: its first bytes are enough to know it came.
  pollfd p{fd, POLLIN, 0};
  char buffer[512];
  if (::poll(&p, 1, kReadGuardMs) <= 0 || ::recv(fd, buffer, sizeof buffer, 0) <= 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

const std::string kTrickleStart = "POST /datasnap/rest/TServerMethods1/GetVer HTTP/1.1\r\nX-Slow: ";

/// Sends a byte on each trickling connection every `trickleMs` until `stop`; a connection the server
/// has closed is opened again. Counts the reconnections.
void trickle(std::vector<int>& fds, int firstAddress, const Options& o, const std::atomic<bool>& stop,
             std::atomic<int>& reconnects) {
  while (!stop) {
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i] >= 0 && ::send(fds[i], "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) continue;
      if (fds[i] >= 0) ::close(fds[i]);
      fds[i] = connectFrom(heldAddress(firstAddress + static_cast<int>(i)), o);
      if (fds[i] >= 0 && !sendAll(fds[i], kTrickleStart)) {
        ::close(fds[i]);
        fds[i] = -1;
      }
      ++reconnects;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(o.trickleMs));
  }
}

struct Figures {
  double p50 = 0;
  double p99 = 0;
  int failures = 0;
};

Figures measure(const Options& o) {
  httplib::Client client(o.host, o.port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  std::vector<double> millis;
  Figures f;
  for (int i = 0; i < o.requests; ++i) {
    const auto started = Clock::now();
    const auto res = o.path == "health"
                         ? client.Get("/datasnap/health")
                         : client.Post("/datasnap/rest/TServerMethods1/GetVer", "[]", "application/json");
    const std::chrono::duration<double, std::milli> took = Clock::now() - started;
    if (!res || res->status != kHttpOk) {
      ++f.failures;
      continue;
    }
    millis.push_back(took.count());
  }
  f.p50 = load::percentile(millis, load::kP50);
  f.p99 = load::percentile(millis, load::kP99);
  return f;
}

void raiseDescriptorLimit(int wanted) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const auto needed = static_cast<rlim_t>(wanted);
  if (limit.rlim_cur >= needed) return;
  limit.rlim_cur = std::min(needed, limit.rlim_max);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < needed)
    throw std::runtime_error("cannot raise the open-file limit to " + std::to_string(wanted));
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"origin-slow-load: one client's latency while many connections idle or trickle"};
  Options o;
  app.add_option("--host", o.host, "Server address (loopback)")->capture_default_str();
  app.add_option("--port", o.port, "Server port")->required();
  app.add_option("--idle", o.idle, "Idle keep-alive connections")->check(CLI::Range(0, kMaxHeld));
  app.add_option("--trickle", o.trickle, "Connections that trickle a request")->check(CLI::Range(0, kMaxHeld));
  app.add_option("--trickle-ms", o.trickleMs, "Time between a trickler's bytes")->check(CLI::Range(1, 60'000));
  app.add_option("--requests", o.requests, "Requests measured in each phase")->check(CLI::Range(1, kMaxRequests));
  app.add_option("--path", o.path, "What the measuring client asks")->check(CLI::IsMember({"getver", "health"}));
  CLI11_PARSE(app, argc, argv);
  try {
    raiseDescriptorLimit(o.idle + o.trickle + kDescriptorsBeyondHeld);
    const Figures quiet = measure(o);

    std::vector<int> idle;
    int refused = 0;
    for (int i = 0; i < o.idle; ++i) {
      const int fd = idleConnection(i, o);
      if (fd < 0)
        ++refused;
      else
        idle.push_back(fd);
    }
    std::vector<int> trickling(static_cast<std::size_t>(o.trickle), -1);
    std::atomic<bool> stop{false};
    std::atomic<int> reconnects{0};
    std::thread trickler([&] { trickle(trickling, o.idle, o, stop, reconnects); });
    const Figures loaded = measure(o);
    // Still open at the end: idle connections the server has not closed.
    int stillIdle = 0;
    for (const int fd : idle) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 0) == 0) ++stillIdle;
    }
    stop = true;
    trickler.join();
    for (const int fd : idle) ::close(fd);
    for (const int fd : trickling)
      if (fd >= 0) ::close(fd);

    std::cout << std::fixed << std::setprecision(3) << "quiet " << o.path << " p50_ms=" << quiet.p50
              << " p99_ms=" << quiet.p99 << " failures=" << quiet.failures << '\n'
              << "loaded " << o.path << " p50_ms=" << loaded.p50 << " p99_ms=" << loaded.p99
              << " failures=" << loaded.failures << '\n'
              << "summary path=" << o.path << " idle=" << idle.size() << " idle_refused=" << refused
              << " idle_open_at_end=" << stillIdle << " trickle=" << o.trickle
              << " trickle_connects=" << reconnects << " quiet_p50_ms=" << quiet.p50
              << " quiet_p99_ms=" << quiet.p99 << " loaded_p50_ms=" << loaded.p50
              << " loaded_p99_ms=" << loaded.p99 << " p99_ratio=" << (quiet.p99 > 0 ? loaded.p99 / quiet.p99 : 0)
              << " failures=" << quiet.failures + loaded.failures << '\n';
  } catch (const std::exception& e) {
    std::cerr << "origin-slow-load: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
