// SPDX-License-Identifier: MIT
// A certificate's supporting documents against a real server with small limits of its own: what is
// refused and why, what an attach keeps (once per file), who reaches what, and a kill -9 during uploads.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "chamber/store/Database.h"
#include "tests/chamber/ChamberFixture.h"
#include "tests/support/RawHttp.h"
#include "tests/support/TestPdf.h"

namespace chambertest {
namespace {

using testsupport::makePdf;
using testsupport::PdfFlaw;
using testsupport::PdfRecipe;
using testsupport::sha256Hex;

// The three limits are sized so that each can be reached alone. Two documents of about 60 KiB fit
// under the 64 KiB limit and leave about 30 KiB of the 150, so a third of 40 KiB breaks the byte
// total while the count of three is still allowed. Changing one constant means checking the sizes
// used in the tests below.
constexpr std::size_t kMaxBytes = 64 * 1024;
constexpr int kPerCertificate = 3;
constexpr std::size_t kBytesPerCertificate = 150 * 1024;

// Works on bytes, not characters: a space becomes %20, and the Arabic letter ف, two bytes in
// UTF-8, becomes %D9%81. The loop variable is unsigned because isalnum is undefined for negative
// values and %02X would print a sign-extended byte with more than two digits.
std::string percentEncoded(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    // Room for the percent sign, two hex digits and the terminating zero.
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", c);
    out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(escaped);
  }
  return out;
}

std::string documentsPath(int certificate) {
  return "/datasnap/documents/" + std::to_string(certificate);
}

/// An answer with the headers a test of the document's bytes needs.
struct Fetched {
  // Stays 0 when no answer came at all, which matches no HTTP status a test expects.
  int status = 0;
  std::string body;
  httplib::Headers headers;
};

/// A JSON answer.
struct HttpAnswerLike {
  int status = 0;
  json body;
};

// A failed connection gives status 0 and a null body. The parse is told not to throw, so a body
// that is not JSON becomes a discarded value and the caller's own check fails instead of an
// exception ending the test.
HttpAnswerLike answerOf(const httplib::Result& res) {
  if (!res) return {};
  return {res->status, json::parse(res->body, nullptr, false)};
}

// One server with small limits serves the whole suite, while each test gets fresh sessions for two
// companies and makes its own certificates. The limits per certificate therefore start unused in
// each test, but the database is shared: counts over whole tables must be compared with an earlier
// count, not with a fixed number.
class DocumentsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testsupport::ServerOptions options;
    // The flags are built from the same constants the tests use, so the server's limits and the
    // expected refusals cannot drift apart.
    options.serveArgs = {"--document-max-bytes",        std::to_string(kMaxBytes),
                         "--documents-per-certificate", std::to_string(kPerCertificate),
                         "--document-bytes-per-certificate", std::to_string(kBytesPerCertificate)};
    server_ = std::make_unique<ServerProcess>(options);
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    demo = loggedIn(kDemoRegistration);
    other = loggedIn(kOtherRegistration);
  }

  std::unique_ptr<HttpTestClient> loggedIn(int registration) {
    auto client = std::make_unique<HttpTestClient>(server_->host(), server_->port());
    // A non-fatal check, because the fatal ASSERT macros return without a value and do not compile
    // in a function that returns one.
    EXPECT_EQ(client->logIn(registration, server_->password()), 1);
    return client;
  }

  /// A new certificate of `company`, found by its invoice number.
  int newCertificate(HttpTestClient& client, int company) {
    // The counter is static and raised before use, so serials run DOC-1, DOC-2 and on across all
    // tests of the suite. A serial used twice on the shared server could make the search below
    // find an older certificate.
    const std::string serial = "DOC-" + std::to_string(++serial_);
    const auto a = client.apply(kCertificate, applyBody(company, json::array({{{"op", "insert"},
                                                                               {"new", certificateRow(company, serial)}}})));
    EXPECT_EQ(a.status, 200) << a.body.dump();
    for (const json& row : rowsOf(client.open("CertListPR", {{"OrgID", company}})))
      if (row.at("BILLSERIAL") == serial) return row.at("KARVENID").get<int>();
    // Records a failure and hands back 0, so the caller runs on with a number that stands for no
    // certificate found.
    ADD_FAILURE() << "the new certificate is not in the list";
    return 0;
  }

  httplib::Client http() const {
    httplib::Client c(server_->host(), server_->port());
    // A server silent for more than 60 seconds ends the request without a result, which the
    // helpers report as status 0.
    c.set_read_timeout(60, 0);
    return c;
  }

  /// POSTs `bytes` as a document of `kind` named `name`, with `token` (empty: none) and `key`.
  HttpAnswerLike upload(const std::string& token, int certificate, const std::string& bytes,
                        const std::string& key = {}, const std::string& kind = "invoice",
                        const std::string& name = "invoice.pdf") {
    httplib::Headers headers;
    // An empty token leaves the header out altogether. The list, fetch and remove helpers differ:
    // they still send "Bearer " with nothing after it, so the tests cover both forms of having no
    // session.
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    if (!key.empty()) headers.emplace("Idempotency-Key", key);
    auto c = http();
    // Only the name is percent-encoded; `kind` goes into the query as it is and must hold only
    // characters a URL allows.
    const auto res = c.Post((documentsPath(certificate) + "?kind=" + kind + "&name=" + percentEncoded(name)).c_str(),
                            headers, bytes, "application/pdf");
    return answerOf(res);
  }

  HttpAnswerLike list(const std::string& token, int certificate) {
    auto c = http();
    return answerOf(c.Get(documentsPath(certificate).c_str(), {{"Authorization", "Bearer " + token}}));
  }

  Fetched fetch(const std::string& token, int certificate, int id) {
    auto c = http();
    const auto res = c.Get((documentsPath(certificate) + "/" + std::to_string(id)).c_str(),
                           {{"Authorization", "Bearer " + token}});
    if (!res) return {};
    return {res->status, res->body, res->headers};
  }

  int remove(const std::string& token, int certificate, int id) {
    auto c = http();
    const auto res = c.Delete((documentsPath(certificate) + "/" + std::to_string(id)).c_str(),
                              {{"Authorization", "Bearer " + token}});
    return res ? res->status : 0;
  }

  // Gives the row as the server itself returns it, to be handed back as the "old" row of a delete,
  // or a null value when nothing matches.
  json readCertificateRow(int certificate) {
    const auto rows = rowsOf(demo->open(kCertificate, {{"COMID", kDemoId}, {"KARVENID", certificate}}));
    return rows.empty() ? json() : rows.front();
  }

  // Sets the status straight in the server's database, past its HTTP interface. From then on the
  // tests expect uploads and removals to be refused with 409 while reading still works.
  void lock(int certificate) {
    chamber::openDatabase(server_->dbUri())
        ->execute("UPDATE CERTIFICATE SET STATUS = 2 WHERE KARVENID = ?", {certificate});
  }

  // Returns the first value of the result as text, which is why the queries cast their COUNT to
  // TEXT. A query without rows throws here.
  static std::string count(const std::string& sql) { return server_->query(sql).at(0); }

  static std::unique_ptr<ServerProcess> server_;
  static int serial_;
  std::unique_ptr<HttpTestClient> demo;
  std::unique_ptr<HttpTestClient> other;
};

std::unique_ptr<ServerProcess> DocumentsTest::server_;
int DocumentsTest::serial_ = 0;

TEST_F(DocumentsTest, AnUploadIsRefusedWithItsReasonAndNothingIsKept) {
  const int mine = newCertificate(*demo, kDemoId);
  const int full = newCertificate(*demo, kDemoId);
  for (int i = 0; i < kPerCertificate; ++i)
    ASSERT_EQ(upload(demo->token(), full, makePdf({.seed = 100 + i})).status, 200);
  // Two accepted files bring this certificate to about 120 KiB of its 150. The 40 KiB file in the
  // table would make about 160, and as only two documents are there, the count limit cannot be
  // what refuses it.
  const int heavy = newCertificate(*demo, kDemoId);
  ASSERT_EQ(upload(demo->token(), heavy, makePdf({.padTo = 60 * 1024, .seed = 200})).status, 200);
  ASSERT_EQ(upload(demo->token(), heavy, makePdf({.padTo = 60 * 1024, .seed = 201})).status, 200);
  const int theirs = newCertificate(*other, kOtherId);
  const int locked = newCertificate(*demo, kDemoId);
  lock(locked);
  const std::string good = makePdf();

  // `kind` comes last and has a default, so only the case about the kind needs to name one.
  struct Case {
    const char* name;
    std::string token;
    int certificate;
    std::string bytes;
    int status;
    std::string kind = "invoice";
  };
  // Three of the rules answer 409 (count, bytes, locked certificate), so each of those cases uses
  // a certificate of its own where just that rule is broken. In the zip bytes, the space after the
  // second escape matters: without it the letter a would be read as another hex digit.
  const std::vector<Case> cases{
      {"not a PDF", demo->token(), mine, "PK\x03\x04 a zip file, not a PDF", 415},
      {"an empty body", demo->token(), mine, "", 415},
      {"a PDF with JavaScript", demo->token(), mine, makePdf({.flaw = PdfFlaw::JavaScript}), 422},
      {"a PDF with a launch action", demo->token(), mine, makePdf({.flaw = PdfFlaw::LaunchAction}), 422},
      {"a PDF with an embedded file", demo->token(), mine, makePdf({.flaw = PdfFlaw::EmbeddedFile}), 422},
      {"an encrypted PDF", demo->token(), mine, makePdf({.flaw = PdfFlaw::Encrypted}), 422},
      {"a damaged PDF", demo->token(), mine, makePdf({.padTo = 4000, .flaw = PdfFlaw::Damaged}), 422},
      {"over the limit by its length", demo->token(), mine, makePdf({.padTo = kMaxBytes + 1000}), 413},
      {"one document too many", demo->token(), full, good, 409},
      {"more bytes than a certificate carries", demo->token(), heavy, makePdf({.padTo = 40 * 1024, .seed = 3}),
       409},
      {"another company's certificate", demo->token(), theirs, good, 403},
      {"a certificate with the chamber", demo->token(), locked, good, 409},
      {"a certificate that does not exist", demo->token(), 999999, good, 404},
      {"no session", "", mine, good, 401},
      {"a kind that is none", demo->token(), mine, good, 400, "passport"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = upload(c.token, c.certificate, c.bytes, {}, c.kind);
    EXPECT_EQ(a.status, c.status) << a.body.dump();
    EXPECT_TRUE(a.body.contains("error")) << a.body.dump();
  }
  // The refusals must leave no trace: the certificate most cases aimed at is still empty, and the
  // full one still holds exactly its three.
  EXPECT_EQ(list(demo->token(), mine).body.at("documents").size(), 0u);
  EXPECT_EQ(list(demo->token(), full).body.at("documents").size(), static_cast<std::size_t>(kPerCertificate));
  EXPECT_EQ(list(other->token(), theirs).body.at("documents").size(), 0u);
  EXPECT_EQ(list(demo->token(), locked).body.at("documents").size(), 0u);
}

TEST_F(DocumentsTest, AnUploadOverTheLimitIsRefusedWhileItStreamsAndTheRouteLimitStays) {
  const int mine = newCertificate(*demo, kDemoId);
  // Chunked, so that no length tells beforehand: the server stops it once it passes the limit.
  testsupport::RawConnection raw(server_->host(), server_->port());
  ASSERT_TRUE(raw.send("POST " + documentsPath(mine) + "?kind=invoice&name=a.pdf HTTP/1.1\r\nHost: x\r\n"
                       "Authorization: Bearer " + demo->token() + "\r\nTransfer-Encoding: chunked\r\n\r\n"));
  const std::string piece(8 * 1024, '%');
  // Counts what went out in pieces of 8 KiB, each headed by its size in hex, 2000. The loop ends
  // when the server stops taking data or after 17 pieces (136 KiB). The closing zero chunk is
  // never sent, so a 413 can only come while the body is still under way. The content is no PDF
  // either, yet the size decides the answer.
  std::size_t sent = 0;
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
  while (sent <= 2 * kMaxBytes && raw.send(std::string(size) + piece + "\r\n")) sent += piece.size();
  EXPECT_EQ(raw.readAnswer().status, 413);
  // Another route still takes 1 MiB at most, the document routes' limit notwithstanding.
  const auto big = demo->post("/datasnap/rest/TServerMethods1/GetVer", std::string(2 * 1024 * 1024, ' '));
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(list(demo->token(), mine).body.at("documents").size(), 0u);
}

TEST_F(DocumentsTest, AnAttachedDocumentIsKeptOnceAndReadBackAsItCame) {
  const int first = newCertificate(*demo, kDemoId);
  const int second = newCertificate(*demo, kDemoId);
  const std::string bytes = makePdf({.pages = 3, .padTo = 50 * 1024, .seed = 42});
  // Other tests leave files in the shared store, so the check further down is for one more than
  // this, not for a total.
  const std::string before = count("SELECT CAST(COUNT(*) AS TEXT) FROM document_file");

  const auto added = upload(demo->token(), first, bytes, "key-a", "invoice", "فاتورة 7.pdf");
  ASSERT_EQ(added.status, 200) << added.body.dump();
  const json doc = added.body.at("document");
  EXPECT_EQ(doc.at("kind"), "invoice");
  EXPECT_EQ(doc.at("name"), "فاتورة 7.pdf");
  EXPECT_EQ(doc.at("pages"), 3);
  EXPECT_EQ(doc.at("size"), static_cast<int>(bytes.size()));
  EXPECT_EQ(doc.at("sha256"), sha256Hex(bytes));
  EXPECT_FALSE(doc.at("attachedBy").get<std::string>().empty());

  // The same key again: the same document, nothing added; with another file: refused.
  const auto again = upload(demo->token(), first, bytes, "key-a");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body.at("document").at("id"), doc.at("id"));
  // This file is a valid PDF and within the limits, so the 422 comes from the key having been used
  // with other bytes.
  EXPECT_EQ(upload(demo->token(), first, makePdf({.seed = 43}), "key-a").status, 422);
  EXPECT_EQ(list(demo->token(), first).body.at("documents").size(), 1u);

  // The same file on another certificate is stored once.
  const auto copy = upload(demo->token(), second, bytes, "key-b", "other", "copy.pdf");
  ASSERT_EQ(copy.status, 200);
  EXPECT_EQ(std::stoi(count("SELECT CAST(COUNT(*) AS TEXT) FROM document_file")), std::stoi(before) + 1);

  const Fetched got = fetch(demo->token(), first, doc.at("id"));
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.body, bytes);
  EXPECT_EQ(got.headers.find("Content-Type")->second, "application/pdf");
  EXPECT_TRUE(got.headers.find("Content-Disposition")->second.starts_with("inline"));
  EXPECT_EQ(got.headers.find("X-Content-Type-Options")->second, "nosniff");
  EXPECT_NE(got.headers.find("Content-Security-Policy")->second.find("sandbox"), std::string::npos);

  // Removed from one certificate, the file stays for the other; from both, it goes with its chunks.
  const std::string sha = sha256Hex(bytes);
  // Counts the stored pieces by the file's hash, not by certificate, and so shows whether the
  // content itself outlives a removal. After the first removal the document answers 404 although
  // its pieces are still there for the second certificate.
  const std::string stored = "SELECT CAST(COUNT(*) AS TEXT) FROM document_chunk WHERE sha256 = '" + sha + "'";
  EXPECT_EQ(remove(demo->token(), first, doc.at("id")), 200);
  EXPECT_EQ(fetch(demo->token(), first, doc.at("id")).status, 404);
  EXPECT_NE(count(stored), "0");
  EXPECT_EQ(remove(demo->token(), second, copy.body.at("document").at("id")), 200);
  EXPECT_EQ(count(stored), "0");
  // One attach and one detach make 2. The repeated upload under the same key and the refused one
  // must therefore have written no audit line of these kinds.
  EXPECT_EQ(count("SELECT CAST(COUNT(*) AS TEXT) FROM audit WHERE certificate = " + std::to_string(first) +
                  " AND action IN ('attach', 'detach')"),
            "2");
}

TEST_F(DocumentsTest, ACompanyReachesOnlyItsOwnCertificatesDocumentsAndChangesThemOnlyWhileItMay) {
  const int mine = newCertificate(*demo, kDemoId);
  const auto added = upload(demo->token(), mine, makePdf({.seed = 7}));
  ASSERT_EQ(added.status, 200);
  const int id = added.body.at("document").at("id");

  // Another company: neither the list, nor the file, nor a removal.
  EXPECT_EQ(list(other->token(), mine).status, 403);
  EXPECT_EQ(fetch(other->token(), mine, id).status, 403);
  EXPECT_EQ(remove(other->token(), mine, id), 403);
  // No session: 401 for each.
  EXPECT_EQ(list("", mine).status, 401);
  EXPECT_EQ(fetch("", mine, id).status, 401);
  EXPECT_EQ(remove("", mine, id), 401);

  // With the chamber, the company still reads its documents but no longer changes them.
  lock(mine);
  EXPECT_EQ(list(demo->token(), mine).body.at("documents").size(), 1u);
  EXPECT_EQ(fetch(demo->token(), mine, id).status, 200);
  EXPECT_EQ(remove(demo->token(), mine, id), 409);
  EXPECT_EQ(list(demo->token(), mine).body.at("documents").size(), 1u);
}

TEST_F(DocumentsTest, DeletingACertificateRemovesItsDocuments) {
  const int mine = newCertificate(*demo, kDemoId);
  const std::string bytes = makePdf({.seed = 77});
  ASSERT_EQ(upload(demo->token(), mine, bytes).status, 200);
  const json row = readCertificateRow(mine);
  const auto a = demo->apply(kCertificate, applyBody(kDemoId, json::array({{{"op", "delete"}, {"old", row}}})));
  ASSERT_EQ(a.status, 200);
  ASSERT_EQ(a.body.at("errorCount"), 0) << a.body.dump();
  EXPECT_EQ(count("SELECT CAST(COUNT(*) AS TEXT) FROM certificate_document WHERE certificate = " +
                  std::to_string(mine)),
            "0");
  // No other test of this suite uses seed 77, so no other certificate should hold this file and
  // its row has to go with the certificate.
  EXPECT_EQ(count("SELECT CAST(COUNT(*) AS TEXT) FROM document_file WHERE sha256 = '" + sha256Hex(bytes) + "'"),
            "0");
}

/// Uploads while the server is killed (kill -9): after a restart every acknowledged document is there
/// and reads back byte for byte, and no stored file is missing a piece.
TEST(DocumentsCrashTest, AKillDuringUploadsLosesNoAcknowledgedDocumentAndKeepsNoHalfOne) {
  // This test has a server of its own, since killing the shared one would break the tests of the
  // suite above.
  constexpr int kWriters = 3;
  constexpr int kAcknowledgedBeforeCrash = 12;
  constexpr int kMaxPerWriter = 200;  // a bound for a crash that never comes
  ServerProcess server;
  struct Acknowledged {
    int certificate;
    std::string sha256;
    int id;
  };
  // Guards `acknowledged` while the writers run; after they are joined the main thread reads it
  // without the lock.
  std::mutex mutex;
  std::vector<Acknowledged> acknowledged;
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  // The writer number is captured by value because the loop changes it while threads start. The
  // rest is captured by reference, so the threads must be joined before these locals go out of
  // scope.
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      HttpTestClient client(server.host(), server.port());
      if (client.logIn(kDemoRegistration, server.password()) != 1) return;
      int certificate = 0;
      for (int k = 0; k < kMaxPerWriter && !stop; ++k) {
        // Starts a new certificate at k = 0, 10, 20 and so on, so none gets more than ten
        // documents.
        if (k % 10 == 0) {
          const std::string serial = "KILL-" + std::to_string(w) + "-" + std::to_string(k);
          const auto a = client.apply(kCertificate, applyBody(kDemoId, json::array({{{"op", "insert"},
                                                                                     {"new", certificateRow(kDemoId, serial)}}})));
          if (a.status != 200) return;
          const auto listed = rowsOf(client.open("CertListPR", {{"OrgID", kDemoId}}));
          // Several writers insert for the same company, so the first row may belong to another
          // one. The writer goes on only when it sees its own serial.
          if (listed.empty() || listed.front().at("BILLSERIAL") != serial) return;
          certificate = listed.front().at("KARVENID");
        }
        // The seeds run from 1000, 2000 and 3000 with at most 200 each, so they never overlap
        // between writers and no upload repeats the seed of another.
        const std::string bytes = makePdf({.padTo = 300 * 1024, .seed = 1000 * (w + 1) + k});
        httplib::Client http(server.host(), server.port());
        const auto res = http.Post(("/datasnap/documents/" + std::to_string(certificate) + "?kind=other&name=k.pdf").c_str(),
                                   {{"Authorization", "Bearer " + client.token()},
                                    {"Idempotency-Key", "kill-" + std::to_string(w) + "-" + std::to_string(k)}},
                                   bytes, "application/pdf");
        // The kill breaks uploads in flight, and their writers end here. Such a document is not
        // recorded, as the client was never told it was kept.
        if (!res || res->status != 200) return;
        std::lock_guard lock(mutex);
        acknowledged.push_back({certificate, sha256Hex(bytes),
                                json::parse(res->body).at("document").at("id").get<int>()});
      }
    });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      // The inner block releases the lock before the sleep, so that writers can add their results
      // meanwhile.
      std::lock_guard lock(mutex);
      if (acknowledged.size() >= static_cast<std::size_t>(kAcknowledgedBeforeCrash)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Killed before `stop` is set: the other way round, the writers could finish first and the crash
  // would hit no upload. Joining them before the restart keeps late uploads off the restarted
  // server.
  server.kill();
  stop = true;
  for (auto& t : writers) t.join();
  ASSERT_GE(acknowledged.size(), static_cast<std::size_t>(kAcknowledgedBeforeCrash)) << "the uploads did not get going";

  server.start();
  HttpTestClient client(server.host(), server.port());
  ASSERT_EQ(client.logIn(kDemoRegistration, server.password()), 1);
  httplib::Client http(server.host(), server.port());
  for (const Acknowledged& a : acknowledged) {
    const auto res = http.Get(("/datasnap/documents/" + std::to_string(a.certificate) + "/" + std::to_string(a.id)).c_str(),
                              {{"Authorization", "Bearer " + client.token()}});
    // Fatal, because the next lines read through `res`.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(sha256Hex(res->body), a.sha256);
  }
  // Every stored file is whole: its pieces come to its size.
  EXPECT_EQ(server.query("SELECT CAST(COUNT(*) AS TEXT) FROM document_file f WHERE f.size <> (SELECT "
                         "COALESCE(SUM(LENGTH(c.data)), 0) FROM document_chunk c WHERE c.sha256 = f.sha256)"),
            std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace chambertest
