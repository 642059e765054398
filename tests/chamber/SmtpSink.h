// SPDX-License-Identifier: MIT
// A real SMTP server for the tests of the decisions' e-mail: tests/chamber/smtp_sink.py (aiosmtpd) as a
// child process, on a loopback port, with what it accepted read back as JSON.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace chambertest {

class SmtpSink {
 public:
  struct Options {
    int port = 0;        ///< 0: any free port
    int stallFirst = 0;  ///< the first messages' data is taken and never answered
    std::string user;    ///< with a password: AUTH is required, and only these are taken
    std::string password;
  };

  explicit SmtpSink(Options options);
  SmtpSink() : SmtpSink(Options{}) {}
  ~SmtpSink();
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  int port() const { return port_; }
  /// smtp://127.0.0.1:PORT, as --smtp-url takes it.
  std::string url() const;
  /// Every message accepted (answered 250) so far, in order: mailFrom, rcptTos, headers, subject, body,
  /// messageId, faults (see smtp_sink.py).
  std::vector<nlohmann::json> messages() const;
  /// The messages whose data arrived and was never answered.
  std::vector<nlohmann::json> stalled() const;
  /// Waits until `count` messages are accepted (or stalled), at most `bound`; answers what there is then.
  std::vector<nlohmann::json> waitFor(std::size_t count, std::chrono::seconds bound = std::chrono::seconds{90}) const;
  std::vector<nlohmann::json> waitForStalled(std::size_t count,
                                             std::chrono::seconds bound = std::chrono::seconds{90}) const;

 private:
  std::vector<nlohmann::json> read(bool stalledOnes) const;

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

/// A loopback port that was free a moment ago: for a server that is to start there later.
int freePort();

}  // namespace chambertest
