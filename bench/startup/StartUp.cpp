// SPDX-License-Identifier: MIT
// Time from process start to the login dialog on screen, against a bare Qt program that shows one dialog.
// Both are started as fresh processes, alternately, in the same run; the counters give the medians and
// their ratio.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tests/support/ServerProcess.h"

extern char** environ;

namespace {

constexpr int kRuns = 20;
constexpr double kMillisecondsPerSecond = 1000.0;

// Seconds from spawning the probe to the line it writes once its dialog is shown.
double secondsToDialog(const std::vector<std::string>& arguments) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args{STARTUP_PROBE};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, STARTUP_PROBE, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) throw std::runtime_error("cannot start the probe");
  char line[16] = {};
  const ssize_t got = read(out[0], line, sizeof line);
  const auto shown = std::chrono::steady_clock::now();
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the probe failed");
  return std::chrono::duration<double>(shown - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void StartUpToLoginDialog(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testsupport::ServerProcess server;
  std::vector<double> client;
  std::vector<double> bare;
  for (auto _ : state) {
    bare.push_back(secondsToDialog({"--bare"}));
    client.push_back(secondsToDialog({"--server", server.address()}));
    state.SetIterationTime(client.back());
  }
  state.counters["client_ms"] = median(client) * kMillisecondsPerSecond;
  state.counters["bare_ms"] = median(bare) * kMillisecondsPerSecond;
  state.counters["ratio"] = median(client) / median(bare);
}

BENCHMARK(StartUpToLoginDialog)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
