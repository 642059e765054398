// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>

namespace testsupport {

/// One answer as read off the wire.
struct RawAnswer {
  int status = 0;                              ///< 0 when the connection ended before a whole answer
  std::map<std::string, std::string> headers;  ///< names in lower case
  std::string body;
};

/// A TCP connection that sends exactly the bytes it is given, for requests an HTTP library would tidy,
/// optionally from a chosen local address (127.0.0.2, 127.0.0.3, ... are all loopback).
class RawConnection {
 public:
  /// Throws std::runtime_error when it cannot connect.
  RawConnection(const std::string& host, int port, const std::string& localAddress = {});
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  /// Sends all of `bytes`; false when the peer no longer takes them.
  bool send(std::string_view bytes);
  /// Reads one answer (status line, headers, a body of Content-Length bytes); for the answer to a HEAD
  /// (`toHead`), the status line and headers alone.
  RawAnswer readAnswer(bool toHead = false);
  /// Waits until the server closes the connection; false when it sent bytes instead.
  bool waitForClose();
  /// Waits at most `bound` for the server to close the connection; true when it did.
  bool closedWithin(std::chrono::milliseconds bound);
  /// True while the server has neither closed the connection nor sent anything on it (never waits).
  bool quietAndOpen();

 private:
  bool fill();

  int fd_ = -1;
  std::string pending_;
};

/// "POST PATH HTTP/1.1" with Host, the given extra header lines (each ending in CRLF), Content-Length
/// of `body` unless `extra` frames the body itself, and the body.
std::string rawPost(const std::string& path, const std::string& body, const std::string& extra = {},
                    bool withLength = true);

}  // namespace testsupport
