// SPDX-License-Identifier: MIT
// A send whose answer is lost on the way back: the server has stored the certificate, the client has
// not heard so and keeps it pending; the clerk's second send stores nothing twice and clears it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "forms/SavedU.h"
#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

using platform::data::Value;
using testsupport::ServerProcess;

/// Closes a socket when it goes.
class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket() { reset(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

/// Reads one HTTP message (headers, then a body of Content-Length bytes) from `fd`, with what is left of
/// earlier reads in `buffer`; empty when the peer closed before a whole message came.
std::string readMessage(int fd, std::string& buffer) {
  std::size_t end = std::string::npos;
  std::size_t length = 0;
  for (;;) {
    if (end == std::string::npos && (end = buffer.find("\r\n\r\n")) != std::string::npos) {
      end += 4;
      std::string head = buffer.substr(0, end);
      for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
        length = std::stoul(head.substr(at + std::string("\r\ncontent-length:").size()));
    }
    if (end != std::string::npos && buffer.size() >= end + length) {
      std::string message = buffer.substr(0, end + length);
      buffer.erase(0, end + length);
      return message;
    }
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return {};
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

bool sendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

/// Passes a client's requests to the server one at a time, one client connection after the other. The
/// server's answer to the first apply is dropped and the client's connection closed instead, as when a
/// network breaks after the server has committed.
class CuttingProxy {
 public:
  explicit CuttingProxy(int serverPort) : serverPort_(serverPort) {
    listener_.reset(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_.fd(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_.fd(), 4) != 0 ||
        ::getsockname(listener_.fd(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("the proxy cannot listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~CuttingProxy() {
    stopping_ = true;
    ::shutdown(listener_.fd(), SHUT_RDWR);
    thread_.join();
  }
  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  bool cut() const { return cut_; }

 private:
  void run() {
    while (!stopping_) {
      Socket client(::accept(listener_.fd(), nullptr, nullptr));
      if (client.fd() < 0) return;
      Socket upstream(::socket(AF_INET, SOCK_STREAM, 0));
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<std::uint16_t>(serverPort_));
      if (::connect(upstream.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) continue;
      std::string fromClient;
      std::string fromServer;
      for (;;) {
        const std::string request = readMessage(client.fd(), fromClient);
        if (request.empty() || !sendAll(upstream.fd(), request)) break;
        const std::string answer = readMessage(upstream.fd(), fromServer);
        if (answer.empty()) break;
        if (!cut_ && request.starts_with("POST ") && request.find("/apply ") != std::string::npos) {
          cut_ = true;
          break;
        }
        if (!sendAll(client.fd(), answer)) break;
      }
    }
  }

  int serverPort_;
  int port_ = 0;
  Socket listener_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> cut_{false};
  std::thread thread_;
};

const QString kNotSent = QStringLiteral("لم يتم نقل الشهادة !!!");

using LostAnswer = E2eTest;

TEST_F(LostAnswer, TheSecondSendOfTheSameCertificateStoresItOnceAndClearsIt) {
  CuttingProxy proxy(server.port());
  clientAddress = proxy.address();
  auto main = startClient();
  const DemoNames names = demoNames(kArabic);
  click(control<QPushButton>(*main, "Button1"));
  fillCertificate(*main, names, QStringLiteral("LOST-ANSWER-1"),
                  {{1, names.item1, QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("40")}});
  OtherSession office(server, ServerProcess::kDemoRegistration);
  const Requests before = requestsOf(server);

  user.answers.push_back(Answer::Yes);
  click(control<QPushButton>(*main, "Button3"));
  ASSERT_TRUE(proxy.cut()) << "the apply's answer was not cut";
  EXPECT_EQ(user.messages(), std::vector<QString>{kNotSent});
  EXPECT_TRUE(main->data().ClientDataSet1.hasPendingChanges()) << "the client cannot know it was stored";
  ASSERT_EQ(office.certificateIds().size(), 1u) << "the server stored it before the answer was lost";

  user.forget();
  user.answers.push_back(Answer::Yes);
  user.scripts.push_back(
      in<TfrmSaved>([](TfrmSaved& saved) { click(control<QPushButton>(saved, "Button1")); }));
  click(control<QPushButton>(*main, "Button3"));
  EXPECT_EQ(user.dialogs, std::vector<QString>{QStringLiteral("TfrmSaved")});
  EXPECT_TRUE(user.messages().empty());
  EXPECT_FALSE(main->data().ClientDataSet1.isActive()) << "closed after the send, as after any";
  EXPECT_FALSE(main->data().ClientDataSet1.hasPendingChanges());
  EXPECT_EQ(since(server, before)["apply DataSetProvider1"], 2) << "both sends reached the server";
  const std::vector<int> ids = office.certificateIds();
  ASSERT_EQ(ids.size(), 1u) << "stored once";
  EXPECT_EQ(office.certificate(ids.front())["BILLSERIAL"], Value(std::string("LOST-ANSWER-1")));
}

}  // namespace
}  // namespace e2e
