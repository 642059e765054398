// SPDX-License-Identifier: MIT
#include "tests/support/RawHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace testsupport {

namespace {

// Speaks HTTP/1.1 over an IPv4 socket, with pending_ holding bytes received but not yet consumed.
// fill appends what arrives, and readAnswer cuts one answer off the front, leaving the rest for
// the next call. The checks for a closed or quiet connection look at pending_ before the socket,
// so expected answers must be read first. rawPost only builds the text that a caller hands to
// send.
constexpr std::size_t kReadChunk = 16 * 1024;
/// How long a read waits before the test is told that nothing came; a guard against a hung test only.
constexpr int kReadGuardMs = 60'000;

sockaddr_in addressOf(const std::string& host, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  // inet_pton takes dotted IPv4 only, so a name such as "localhost" throws here.
  if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1)
    throw std::runtime_error("Not an address: " + host);
  return a;
}

std::string lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for the negative values a
  // plain char may hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

RawConnection::RawConnection(const std::string& host, int port, const std::string& localAddress) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket() failed");
  if (!localAddress.empty()) {
    // Port 0 fixes the address alone and lets the kernel pick a free local port.
    const sockaddr_in local = addressOf(localAddress, 0);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd_);
      throw std::runtime_error("Cannot bind to " + localAddress);
    }
  }
  const sockaddr_in remote = addressOf(host, port);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd_);
    throw std::runtime_error("Cannot connect to " + host + ":" + std::to_string(port));
  }
  // Without this, Nagle's algorithm could hold back a small later piece of a request until the
  // earlier one is acknowledged.
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

RawConnection::~RawConnection() {
  ::close(fd_);
}

bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // could end the test program.
    const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

/// Reads what is there into pending_; false when the connection ended (or nothing came in time).
bool RawConnection::fill() {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, kReadGuardMs) <= 0) return false;
  char chunk[kReadChunk];
  const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  pending_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

RawAnswer RawConnection::readAnswer(bool toHead) {
  RawAnswer answer;
  std::size_t end = 0;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
    if (!fill()) return answer;
  // The head leaves out the final CRLF, so the last header line finds no line end and the loop
  // below stops after it.
  const std::string head = pending_.substr(0, end);
  pending_.erase(0, end + 4);
  std::size_t lineEnd = head.find("\r\n");
  const std::string statusLine = head.substr(0, lineEnd);
  int status = 0;
  // "HTTP/1.1 " is nine characters, so in "HTTP/1.1 200 OK" the code stands at 9 to 11, and a
  // shorter line leaves status 0.
  if (statusLine.size() >= 12) status = std::stoi(statusLine.substr(9, 3));
  while (lineEnd != std::string::npos) {
    const std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line =
        head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const auto value = line.find_first_not_of(' ', colon + 1);
    // For "Content-Length: 5" the colon is at 14 and the value starts at 16. A repeated header
    // keeps its last value.
    answer.headers[lower(line.substr(0, colon))] = value == std::string::npos ? "" : line.substr(value);
  }
  const auto length = answer.headers.find("content-length");
  // An answer to HEAD may announce a length but carries no body, so waiting for one would last
  // until the read guard ends.
  const std::size_t size = length == answer.headers.end() || toHead ? 0 : std::stoul(length->second);
  while (pending_.size() < size)
    if (!fill()) return answer;
  answer.body = pending_.substr(0, size);
  pending_.erase(0, size);
  // Set last, so an answer cut off within its body keeps its headers but reports 0.
  answer.status = status;
  return answer;
}

bool RawConnection::closedWithin(std::chrono::milliseconds bound) {
  if (!pending_.empty()) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(bound.count())) <= 0) return false;
  char byte = 0;
  const auto n = ::recv(fd_, &byte, 1, 0);
  // The probe took a byte of real data, so it goes back for a later readAnswer.
  if (n > 0) pending_.push_back(byte);
  // A reset counts as closed too, as the peer's kernel may send one when it closes with input
  // unread.
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

bool RawConnection::waitForClose() {
  return closedWithin(std::chrono::milliseconds(kReadGuardMs));
}

bool RawConnection::quietAndOpen() {
  if (!pending_.empty()) return false;
  pollfd p{fd_, POLLIN, 0};
  // A close makes the socket readable just as data does, so only a zero result means neither has
  // happened.
  return ::poll(&p, 1, 0) == 0;
}

std::string rawPost(const std::string& path, const std::string& body, const std::string& extra,
                    bool withLength) {
  std::string request =
      "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extra;
  // Counts bytes, so a body of "{}" gives 2; a caller passes false when extra has its own framing,
  // such as chunked.
  if (withLength) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return request + "\r\n" + body;
}

}  // namespace testsupport
