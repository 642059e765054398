// SPDX-License-Identifier: MIT
// The connection over TLS to a real origin-server serving a certificate made for the test: trusted through
// Endpoint::caFile it works; the system's store does not know it, so the connection is refused with the
// transport's reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/remote/Connection.h"
#include "tests/platform/remote/TcpState.h"
#include "tests/support/ServerProcess.h"

// POSIX leaves the declaration of this variable to the program. It is handed to posix_spawn so
// that the server inherits the test's environment.
extern char** environ;

namespace {

using platform::remote::Connection;
using platform::remote::Endpoint;
using platform::remote::RemoteError;
using testsupport::ServerProcess;
using json = nlohmann::json;

/// A self-signed certificate for 127.0.0.1 and its key, written as PEM files.
void makeCertificate(const std::filesystem::path& cert, const std::filesystem::path& key) {
  // Valid from now for one hour, ample for a test run.
  constexpr long kValidSeconds = 3600;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> x509(X509_new(), X509_free);
  ASSERT_TRUE(pkey && x509);
  // The version field counts from zero, so 2 means X.509 v3, the version that allows the
  // extensions added below.
  X509_set_version(x509.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(x509.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(x509.get()), kValidSeconds);
  X509_set_pubkey(x509.get(), pkey.get());
  X509_NAME* name = X509_get_subject_name(x509.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                             -1, -1, 0);
  // Issuer and subject are the same name, which together with signing by its own key makes the
  // certificate self-signed.
  X509_set_issuer_name(x509.get(), name);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, x509.get(), x509.get(), nullptr, nullptr, 0);
  // The client connects by address, so the address has to be listed as an IP entry among the
  // alternative names. CA:TRUE lets the certificate act as its own authority when it is given as
  // the caFile.
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr);
    // The certificate takes a copy of the extension, so the original is freed here.
    X509_add_ext(x509.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers all the fields and extensions set above.
  ASSERT_GT(X509_sign(x509.get(), pkey.get(), EVP_sha256()), 0);
  FILE* c = std::fopen(cert.c_str(), "w");
  FILE* k = std::fopen(key.c_str(), "w");
  ASSERT_TRUE(c && k);
  PEM_write_X509(c, x509.get());
  // Without a cipher the key is written unencrypted, so the server can load it without asking for
  // a passphrase.
  PEM_write_PrivateKey(k, pkey.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(c);
  std::fclose(k);
}

/// `origin-server serve` with TLS on the database of a stopped ServerProcess.
class TlsServer {
 public:
  TlsServer(const ServerProcess& db, const std::filesystem::path& dir,
            const std::vector<std::string>& serveArgs)
      : portFile_(dir / "tls-port") {
    // The files must exist before the server is spawned with their paths.
    makeCertificate(cert(), dir / "key.pem");
    // Listening on port 0 lets the system choose a free port, which the server writes to the port
    // file for port() to read.
    std::vector<std::string> args{testsupport::serverBinary(),
                                  "serve",
                                  "--db",
                                  db.dbUri(),
                                  "--listen",
                                  "127.0.0.1:0",
                                  "--port-file",
                                  portFile_.string(),
                                  "--tls-cert",
                                  cert().string(),
                                  "--tls-key",
                                  (dir / "key.pem").string()};
    args.insert(args.end(), serveArgs.begin(), serveArgs.end());
    // Points into the strings of args, so it is filled only after the last insert: a growing
    // vector would move the strings and leave the pointers dangling. The list has to end with a
    // null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string log = (dir / "tls-server.log").string();
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The order matters: standard output is opened on the log first, then standard error is made a
    // copy of it, so both end up in one file.
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    // No process is left as -1, which makes port() return 0 at once and the destructor do nothing.
    if (posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  ~TlsServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Waiting for the process avoids leaving a zombie and makes sure the server is gone before the
    // database's owner is destroyed.
    waitpid(pid_, nullptr, 0);
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  std::filesystem::path cert() const { return portFile_.parent_path() / "cert.pem"; }

  /// The port once the server listens; 0 when it did not start in time.
  int port() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(portFile_);
      int port = 0;
      // Reading fails while the file is missing or still empty, and the loop then opens it afresh.
      if (in >> port) return port;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }

 private:
  std::filesystem::path portFile_;
  pid_t pid_ = -1;
};

class ConnectionTls : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plain server is stopped first because the TLS server runs on the same database; its
    // object stays for the paths and the password.
    server.stop();
    dir = server.dbPath().parent_path();
    // An idle connection is closed after a second, so that one test can wait for it.
    tls = std::make_unique<TlsServer>(server, dir, std::vector<std::string>{"--keep-alive-seconds", "1"});
    port = tls->port();
    ASSERT_GT(port, 0);
  }

  Endpoint trusted() const {
    Endpoint endpoint = Endpoint::parse("https://127.0.0.1:" + std::to_string(port));
    // The server's own certificate is named as the authority, which is enough because it is
    // self-signed.
    endpoint.caFile = tls->cert().string();
    return endpoint;
  }

  ServerProcess server;
  std::filesystem::path dir;
  // Declared after server so that it is destroyed first, ending the TLS process while the
  // database's owner still exists.
  std::unique_ptr<TlsServer> tls;
  int port = 0;
};

TEST_F(ConnectionTls, ACertificateTrustedThroughTheCaFileIsAccepted) {
  Connection connection(trusted());
  connection.open();
  EXPECT_EQ(connection.callMethod("GetVer", json::array()), json::array({1}));
  EXPECT_EQ(connection.callMethod("IsOk", {ServerProcess::kDemoRegistration, server.password()}),
            json::array({1}));
  EXPECT_FALSE(connection.open("ItemsPR", {{"OrgID", ServerProcess::kDemoCompanyId}}).rows.empty());
  // The four requests share one TLS handshake.
  EXPECT_EQ(connection.connectionCount(), 1u);
}

// A server's TLS close alert makes the idle socket readable, so the library's own liveness check takes it for
// alive and would write the next request into a closed session; the connection replaces it first.
TEST_F(ConnectionTls, AnIdleConnectionClosedByTheServerIsReplacedBeforeTheNextRequest) {
  Connection connection(trusted());
  // Sets up the connection that is then left idle; without a first request there would be nothing
  // for the server to close.
  EXPECT_EQ(connection.callMethod("GetVer", json::array()), json::array({1}));
  ASSERT_TRUE(testsupport::waitUntilClosedByServer(port));
  EXPECT_EQ(connection.callMethod("IsOk", {ServerProcess::kDemoRegistration, server.password()}),
            json::array({1}));
  // One connection for GetVer and a new one for the login, which still succeeded without an error
  // reaching the caller.
  EXPECT_EQ(connection.connectionCount(), 2u);
}

TEST_F(ConnectionTls, AnUnknownCertificateIsRefusedWithTheReason) {
  // No caFile is set, so only the system's store is consulted.
  Connection connection(Endpoint::parse("https://127.0.0.1:" + std::to_string(port)));
  try {
    connection.open();
    FAIL() << "connected to a server whose certificate nobody vouches for";
  } catch (const RemoteError& e) {
    EXPECT_EQ(e.status(), 0);
    // The text joins the transport's error name, the address and the reason for the failed
    // verification, so a user can tell an unknown certificate from an unreachable server.
    EXPECT_EQ(std::string(e.what()), "SSLServerVerification error (127.0.0.1:" + std::to_string(port) +
                                         "): self-signed certificate");
  }
  EXPECT_FALSE(connection.isOpen());
}

}  // namespace
