// SPDX-License-Identifier: MIT
// origin-server over TLS with a certificate issued by a certification authority made for the test; the
// product's connection trusts the authority through its CA file and refuses every certificate it cannot
// verify: no CA file, another authority's, a certificate for another host name.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/remote/Connection.h"
#include "tests/chamber/ChamberFixture.h"
#include "tests/support/RawHttp.h"

namespace chambertest {
namespace {

using platform::remote::Connection;
using platform::remote::Endpoint;
using platform::remote::RemoteError;

/// A scratch directory with two authorities and two server certificates, made by the openssl program.
class Pki {
 public:
  // The process id in the name keeps test programs that run at the same time apart. Within one
  // process each Pki uses the same path, so two must not be alive together: the first one
  // destroyed would delete the other's files.
  Pki() : dir_(std::filesystem::temp_directory_path() / ("origin-pki-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
    // The order matters: server() signs with the .pem and .key files that authority() has written
    // for "ca". The chain stops at the first step that fails and leaves ok_ false. "elsewhere"
    // comes from the same authority as "server", so that only its host name can be the reason to
    // refuse it.
    ok_ = authority("ca") && authority("other-ca") && server("server", "ca", "IP:127.0.0.1", "127.0.0.1") &&
          server("elsewhere", "ca", "DNS:elsewhere.example", "elsewhere.example") &&
          server("rsa-server", "ca", "IP:127.0.0.1", "127.0.0.1", "rsa:2048");
  }
  ~Pki() {
    // The overload with an error code does not throw, which a destructor must not do; a directory
    // that cannot be removed is simply left behind.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // A copy would share the directory, and its destructor would delete the files under the
  // original.
  Pki(const Pki&) = delete;
  Pki& operator=(const Pki&) = delete;

  // False when any openssl command failed; each test checks this first and skips itself.
  bool ok() const { return ok_; }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }

 private:
  // Runs one command through the shell inside the scratch directory, so that the callers can use
  // bare file names. The output is thrown away, and only an exit status of zero counts as success.
  bool run(const std::string& command) const {
    return std::system(("cd '" + dir_.string() + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
  }
  // Makes a self-signed certificate and its key. The CA:TRUE and keyCertSign extensions let it
  // vouch for the certificates that server() issues, and -nodes leaves the key without a
  // passphrase, so that no command stops to ask for one.
  bool authority(const std::string& name) const {
    return run(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj '/CN=" + name +
        "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign -keyout " + name +
        ".key -out " + name + ".pem");
  }
  // Works in two steps: a new key with a signing request, then a certificate signed by `ca`. `key`
  // is pasted behind -newkey, so it may carry further options, as the default does, or be as short
  // as "rsa:2048".
  bool server(const std::string& name, const std::string& ca, const std::string& altName,
              const std::string& commonName,
              const std::string& key = "ec -pkeyopt ec_paramgen_curve:P-256") const {
    // The temporary stream is closed at the end of this statement, so the extensions are on disk
    // before openssl reads them below. They go in through -extfile at signing, the step that
    // decides what the certificate holds.
    std::ofstream(dir_ / (name + ".ext"))
        << "subjectAltName=" << altName << "\nextendedKeyUsage=serverAuth\n";
    // -CAcreateserial makes the authority's serial number file if there is none yet, so the first
    // certificate needs no separate preparation.
    return run("openssl req -newkey " + key + " -nodes -subj '/CN=" + commonName + "' -keyout " + name +
               ".key -out " + name + ".csr") &&
           run("openssl x509 -req -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca +
               ".key -CAcreateserial -days 1 -extfile " + name + ".ext -out " + name + ".pem");
  }

  std::filesystem::path dir_;
  bool ok_ = false;
};

testsupport::ServerOptions tlsOptions(const Pki& pki, const std::string& name) {
  testsupport::ServerOptions options;
  options.tlsCert = pki.file(name + ".pem");
  options.tlsKey = pki.file(name + ".key");
  return options;
}

/// A server over TLS and a second instance in the clear on the same database.
struct TlsAndPlain {
  explicit TlsAndPlain(const Pki& pki) : tls(tlsOptions(pki, "server")), plain(plainBeside(tls)) {}
  // Sets no certificate and no key, which is what leaves this instance in the clear.
  static testsupport::ServerOptions plainBeside(const ServerProcess& tls) {
    testsupport::ServerOptions options;
    options.sameDatabaseAs = &tls;
    return options;
  }
  // Must stay declared before `plain`: members are built in this order, and plainBeside() takes
  // the address of `tls`. Destruction runs the other way round, so `plain` goes first.
  ServerProcess tls;
  ServerProcess plain;
};

/// A browser that trusts the test's authority, for either server.
std::unique_ptr<httplib::Client> browserOf(const ServerProcess& server, const Pki& pki) {
  const std::string address = server.address();
  auto browser =
      std::make_unique<httplib::Client>(address.starts_with("https://") ? address : "http://" + address);
  browser->set_ca_cert_path(pki.file("ca.pem").c_str());
  browser->enable_server_certificate_verification(true);
  return browser;
}

Endpoint endpointOf(const ServerProcess& server, const std::string& caFile) {
  Endpoint endpoint = Endpoint::parse(server.address());
  endpoint.caFile = caFile;
  return endpoint;
}

/// The suite a TLS handshake with `server` agrees on when the client offers only `version` and `ciphers`
/// (TLS 1.2 cipher names, or TLS 1.3 suite names); empty when the server refuses. The client itself would
/// take old and weak suites, so that the server alone decides.
std::string agreedSuite(const ServerProcess& server, int version, const std::string& ciphers) {
  // The smart pointer frees the context on every way out, the throws below included.
  const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                                  SSL_CTX_free);
  if (!context) throw std::runtime_error("no TLS context");
  // At a higher level OpenSSL itself may refuse old versions and weak suites, and an empty result
  // would then say nothing about the server.
  SSL_CTX_set_security_level(context.get(), 0);
  // The same minimum and maximum pin the handshake to one version, so the server cannot settle on
  // another.
  SSL_CTX_set_min_proto_version(context.get(), version);
  SSL_CTX_set_max_proto_version(context.get(), version);
  // OpenSSL keeps the TLS 1.3 suites in a list of their own, which SSL_CTX_set_cipher_list does
  // not touch.
  const bool offered = version == TLS1_3_VERSION
                           ? SSL_CTX_set_ciphersuites(context.get(), ciphers.c_str()) == 1
                           : SSL_CTX_set_cipher_list(context.get(), ciphers.c_str()) == 1;
  // Throws instead of returning an empty string, which would pass for a refusal by the server. A
  // failed connect below throws for the same reason.
  if (!offered) throw std::runtime_error("the client cannot offer " + ciphers);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
  ::inet_pton(AF_INET, server.host().c_str(), &address.sin_addr);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot connect");
  }
  // SSL_set_fd does not hand the socket over: SSL_free leaves it open, and it has to be closed
  // separately.
  SSL* ssl = SSL_new(context.get());
  SSL_set_fd(ssl, fd);
  std::string suite;
  // A client context verifies no certificate unless told to, so the test's authority plays no part
  // here. The suite stays empty when the handshake fails.
  if (SSL_connect(ssl) == 1) suite = SSL_get_cipher_name(ssl);
  SSL_free(ssl);
  ::close(fd);
  return suite;
}

// Over TLS the server offers TLS 1.3, and TLS 1.2 with ECDHE key exchange and AEAD ciphers only, in its own
// order of preference, whatever the client prefers.
TEST(TlsTest, OnlyForwardSecretAeadSuitesConnectInTheServersOrder) {
  const Pki pki;
  if (!pki.ok()) GTEST_SKIP() << "the openssl program cannot make the test certificates";
  // Two servers are needed because the key type limits the TLS 1.2 suites: ECDHE-RSA needs an RSA
  // key and ECDHE-ECDSA an elliptic curve key. TLS 1.3 suites work with either.
  ServerProcess rsa(tlsOptions(pki, "rsa-server"));
  testsupport::ServerOptions ecOptions = tlsOptions(pki, "server");
  ecOptions.sameDatabaseAs = &rsa;
  ServerProcess ec(ecOptions);
  struct Case {
    const char* what;
    const ServerProcess& server;
    int version;
    std::string offered;
    std::string agreed;  // empty: refused
  };
  // The static RSA cases run against the RSA server, since an elliptic curve key could not serve
  // them under any settings. The last two cases offer ChaCha20 first and AES-128-GCM last and
  // expect AES-128-GCM; if the client's order counted, ChaCha20 would come back.
  const std::vector<Case> cases{
      {"TLS 1.3, AES-128-GCM", rsa, TLS1_3_VERSION, "TLS_AES_128_GCM_SHA256", "TLS_AES_128_GCM_SHA256"},
      {"TLS 1.3, AES-256-GCM", ec, TLS1_3_VERSION, "TLS_AES_256_GCM_SHA384", "TLS_AES_256_GCM_SHA384"},
      {"TLS 1.3, ChaCha20-Poly1305", rsa, TLS1_3_VERSION, "TLS_CHACHA20_POLY1305_SHA256",
       "TLS_CHACHA20_POLY1305_SHA256"},
      {"ECDHE-RSA, AES-128-GCM", rsa, TLS1_2_VERSION, "ECDHE-RSA-AES128-GCM-SHA256",
       "ECDHE-RSA-AES128-GCM-SHA256"},
      {"ECDHE-RSA, AES-256-GCM", rsa, TLS1_2_VERSION, "ECDHE-RSA-AES256-GCM-SHA384",
       "ECDHE-RSA-AES256-GCM-SHA384"},
      {"ECDHE-RSA, ChaCha20", rsa, TLS1_2_VERSION, "ECDHE-RSA-CHACHA20-POLY1305",
       "ECDHE-RSA-CHACHA20-POLY1305"},
      {"ECDHE-ECDSA, AES-128-GCM", ec, TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256",
       "ECDHE-ECDSA-AES128-GCM-SHA256"},
      {"ECDHE-ECDSA, ChaCha20", ec, TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305",
       "ECDHE-ECDSA-CHACHA20-POLY1305"},
      {"static RSA, CBC", rsa, TLS1_2_VERSION, "AES128-SHA", ""},
      {"static RSA, CBC with SHA-256", rsa, TLS1_2_VERSION, "AES128-SHA256", ""},
      {"static RSA, GCM", rsa, TLS1_2_VERSION, "AES256-GCM-SHA384", ""},
      {"ECDHE-RSA, CBC", rsa, TLS1_2_VERSION, "ECDHE-RSA-AES128-SHA", ""},
      {"ECDHE-RSA, CBC with SHA-384", rsa, TLS1_2_VERSION, "ECDHE-RSA-AES256-SHA384", ""},
      {"ECDHE-ECDSA, CBC", ec, TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA", ""},
      {"finite-field DHE, GCM", rsa, TLS1_2_VERSION, "DHE-RSA-AES128-GCM-SHA256", ""},
      {"TLS 1.1", rsa, TLS1_1_VERSION, "ECDHE-RSA-AES128-SHA", ""},
      {"TLS 1.0", rsa, TLS1_VERSION, "ECDHE-RSA-AES128-SHA", ""},
      {"the server's order over the client's, TLS 1.2", rsa, TLS1_2_VERSION,
       "ECDHE-RSA-CHACHA20-POLY1305:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256",
       "ECDHE-RSA-AES128-GCM-SHA256"},
      {"the server's order over the client's, TLS 1.3", ec, TLS1_3_VERSION,
       "TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256",
       "TLS_AES_128_GCM_SHA256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(agreedSuite(c.server, c.version, c.offered), c.agreed);
  }
}

// Strict-Transport-Security on every answer over TLS, a refusal's too, and never in the clear.
TEST(TlsTest, AnswersOverTlsCarryStrictTransportSecurity) {
  const Pki pki;
  if (!pki.ok()) GTEST_SKIP() << "the openssl program cannot make the test certificates";
  const TlsAndPlain servers(pki);
  const ServerProcess& tls = servers.tls;
  const ServerProcess& plain = servers.plain;
  struct Case {
    const char* what;
    const ServerProcess& server;
    std::string path;
    int status;
    std::string hsts;
  };
  // 63072000 seconds are 730 days of 86400 seconds. An empty value stands for no header at all,
  // because get_header_value returns an empty string for one that is absent.
  const std::vector<Case> cases{
      {"the health check over TLS", tls, "/datasnap/health", 200, "max-age=63072000"},
      {"the console over TLS", tls, "/chamber/", 200, "max-age=63072000"},
      {"an unknown address over TLS", tls, "/nothing", 404, "max-age=63072000"},
      {"the health check in the clear", plain, "/datasnap/health", 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto browser = browserOf(c.server, pki);
    const auto answer = browser->Get(c.path);
    // The result is empty when no answer came, for instance after a failed handshake, so this must
    // stop the test before the answer is read.
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->get_header_value("Strict-Transport-Security"), c.hsts);
  }
}

TEST(TlsTest, TheClientTrustsTheServerThroughItsAuthorityAndRefusesWhatItCannotVerify) {
  const Pki pki;
  if (!pki.ok()) GTEST_SKIP() << "the openssl program cannot make the test certificates";
  ServerProcess server(tlsOptions(pki, "server"));
  // rfind with position 0 matches only at the start, so this is a prefix check. It makes sure that
  // the cases below really go over TLS.
  ASSERT_EQ(server.address().rfind("https://", 0), 0u);

  Connection trusted(endpointOf(server, pki.file("ca.pem")));
  trusted.open();
  EXPECT_EQ(trusted.callMethod("IsOk", json::array({kDemoRegistration, server.password()})),
            json::array({1}));
  EXPECT_FALSE(trusted.open("ItemsPR", {{"OrgID", kDemoId}}).rows.empty());

  testsupport::ServerOptions elsewhereOptions = tlsOptions(pki, "elsewhere");
  elsewhereOptions.sameDatabaseAs = &server;
  ServerProcess elsewhere(elsewhereOptions);

  struct Case {
    const char* name;
    const ServerProcess& server;
    std::string caFile;
  };
  // Each case breaks one thing only: the first two change the authority the client trusts, the
  // third keeps the right one and changes the server's certificate.
  const std::vector<Case> refused{
      {"the system's authorities only", server, ""},
      {"another authority", server, pki.file("other-ca.pem")},
      {"a certificate for another host name", elsewhere, pki.file("ca.pem")},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    Connection connection(endpointOf(c.server, c.caFile));
    try {
      // The credentials are the ones accepted above, so a failure here comes from the connection
      // and not from the login.
      connection.callMethod("IsOk", json::array({kDemoRegistration, server.password()}));
      ADD_FAILURE() << "the connection went through";
    } catch (const RemoteError& e) {
      // Zero is no HTTP status: the call has to fail before any answer arrives.
      EXPECT_EQ(e.status(), 0);
      EXPECT_EQ(std::string(e.what()).rfind("SSLServerVerification error", 0), 0u) << e.what();
    }
    // Exactly one request may be counted, so a client that quietly tried again after the refusal
    // would fail here.
    EXPECT_EQ(connection.requestCount(), 1u);
  }
}

TEST(TlsTest, AStaffSessionCookieIsSecureExactlyWhenTheBrowserCameOverTls) {
  const Pki pki;
  if (!pki.ok()) GTEST_SKIP() << "the openssl program cannot make the test certificates";
  const TlsAndPlain servers(pki);
  const ServerProcess& tls = servers.tls;
  const ServerProcess& plain = servers.plain;
  const std::string password = "an officer's password";
  // Added through the TLS server only; the plain one works on the same database, so the same login
  // holds for both.
  const auto added = tls.runCommand({"add-officer", "--login", "rana", "--name", "Rana"}, password + "\n");
  ASSERT_EQ(added.exitCode, 0) << added.err;

  // Neither server trusts a proxy: a forwarded scheme from the peer is a claim, not a fact.
  struct Case {
    const char* what;
    const ServerProcess& server;
    httplib::Headers headers;
    bool secure;
  };
  // Each server is asked twice, the second time with a header that contradicts the real transport;
  // the expected result must not change.
  const std::vector<Case> cases{
      {"direct TLS", tls, {}, true},
      {"direct TLS claiming plain HTTP", tls, {{"X-Forwarded-Proto", "http"}}, true},
      {"plain HTTP", plain, {}, false},
      {"plain HTTP claiming https", plain, {{"X-Forwarded-Proto", "https"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto browser = browserOf(c.server, pki);
    const auto answer =
        browser->Post("/chamber/api/login", c.headers, json{{"login", "rana"}, {"password", password}}.dump(),
                      "application/json");
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    ASSERT_EQ(answer->status, 200) << answer->body;
    const std::string cookie = answer->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
    // Checks both directions: the attribute has to be there over TLS and has to be missing in the
    // clear.
    EXPECT_EQ(cookie.find("; Secure") != std::string::npos, c.secure) << cookie;
  }
}

TEST(TlsTest, ConnectionsStalledInTheHandshakeHoldNoWorker) {
  const Pki pki;
  if (!pki.ok()) GTEST_SKIP() << "the openssl program cannot make the test certificates";
  testsupport::ServerOptions options = tlsOptions(pki, "server");
  options.serveArgs = {"--threads", "2"};
  ServerProcess server(options);
  // Eight connections with two workers: half send nothing, half stop inside their first TLS record.
  const std::string partialRecord("\x16\x03\x01", 3);
  std::vector<std::unique_ptr<testsupport::RawConnection>> stalled;
  for (int i = 0; i < 8; ++i) {
    stalled.push_back(std::make_unique<testsupport::RawConnection>(server.host(), server.port()));
    // The odd turns, 1, 3, 5 and 7, send three bytes. A TLS record header has five, so the server
    // cannot even learn the length of the record.
    if (i % 2 == 1) {
      ASSERT_TRUE(stalled.back()->send(partialRecord));
    }
  }
  // Asked only once all eight are open: if a stalled handshake held a worker, two of them would
  // take both and this request would get no answer.
  httplib::Client health(server.address());
  health.set_ca_cert_path(pki.file("ca.pem").c_str());
  health.enable_server_certificate_verification(true);
  const auto answer = health.Get("/datasnap/health");
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200);
  Connection trusted(endpointOf(server, pki.file("ca.pem")));
  EXPECT_EQ(trusted.callMethod("GetVer", json::array()), json::array({1}));
  EXPECT_EQ(trusted.callMethod("IsOk", json::array({kDemoRegistration, server.password()})),
            json::array({1}));
  // Checked last, so that it shows the stalled connections were still open while the requests
  // above were served.
  for (const auto& s : stalled) EXPECT_TRUE(s->quietAndOpen()) << "answered while the stalled ones are open";
}

TEST(TlsTest, AHandshakeNotFinishedInTimeEndsTheConnection) {
  const Pki pki;
  if (!pki.ok()) GTEST_SKIP() << "the openssl program cannot make the test certificates";
  testsupport::ServerOptions options = tlsOptions(pki, "server");
  options.serveArgs = {"--tls-handshake-timeout-ms", "300"};
  ServerProcess server(options);
  testsupport::RawConnection raw(server.host(), server.port());
  // The header of a 16 KiB handshake record, then its bytes one at a time: the connection stays busy,
  // the handshake never ends.
  ASSERT_TRUE(raw.send(std::string("\x16\x03\x01\x40\x00", 5)));
  bool closed = false;
  // The header announces 0x4000, that is 16384 bytes, and the loop sends at most 16000, so the
  // record is never complete. With waits of 20 ms, a limit of 300 ms should end the loop after
  // some 15 bytes; a limit that started again with each byte would never run out. A failed send
  // counts as closed too, since the end may show there first.
  for (int i = 0; i < 16'000 && !closed; ++i)
    closed = !raw.send(std::string(1, '\0')) || raw.closedWithin(std::chrono::milliseconds(20));
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace chambertest
