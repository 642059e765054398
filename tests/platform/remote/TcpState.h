// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace testsupport {

/// Whether a connection to the port is half closed by the server (CLOSE_WAIT on our side).
inline bool closedByServer(int serverPort) {
  constexpr int kCloseWait = 8;
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);
  while (std::getline(tcp, line)) {
    unsigned slot = 0, localIp = 0, localPort = 0, remoteIp = 0, remotePort = 0, state = 0;
    if (std::sscanf(line.c_str(), " %u: %8X:%4X %8X:%4X %2X", &slot, &localIp, &localPort, &remoteIp,
                    &remotePort, &state) == 6 &&
        static_cast<int>(remotePort) == serverPort && static_cast<int>(state) == kCloseWait)
      return true;
  }
  return false;
}

/// Polls until the server has closed our idle connection to the port; false when it has not within the bound.
inline bool waitUntilClosedByServer(int serverPort) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!closedByServer(serverPort)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace testsupport
