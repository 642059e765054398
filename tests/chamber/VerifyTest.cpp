// SPDX-License-Identifier: MIT
// The chamber's decision as the company's client reads it, and the public verification of an issued
// certificate: the page and its JSON, a changed document or a foreign signature, escaping, the offline
// check by `origin-server verify-signature`, and the per-address limit.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <set>

#include "chamber/office/Office.h"
#include "tests/chamber/ChamberFixture.h"
#include "tests/support/OfficeDesk.h"
#include "tests/support/RawHttp.h"

namespace chambertest {
namespace {

using testsupport::OfficeDesk;
using testsupport::RawConnection;

// Has no slash at its end. The fixture adds one when it starts the server, and the expected
// verification address is built from this form, so the server must join the parts with a single
// slash.
constexpr const char* kPublicUrl = "https://chamber.example/origin";

/// Today by the server's clock (UTC), as the chamber's dates are kept.
std::string todayUtc() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // UTC rather than local time: east of Greenwich the local date is already tomorrow's while the
  // server still writes today's.
  gmtime_r(&now, &tm);
  // Room for the ten characters of a date such as 2026-03-01 and the terminating null.
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

// Adds a certificate as the company would, then finds its KARVENID by looking for the row's
// BILLSERIAL in the company's list. The first match wins, so a test must give each certificate a
// serial of its own. Gives -1, with a failure recorded, when the list does not have it.
int insert(HttpTestClient& client, const json& row) {
  const auto a =
      client.apply(kCertificate, applyBody(kDemoId, json::array({{{"op", "insert"}, {"new", row}}})));
  // An EXPECT, because ASSERT returns without a value and cannot stand in a function that returns
  // an int.
  EXPECT_EQ(a.status, 200) << a.body;
  for (const auto& r : rowsOf(client.open("CertListPR", {{"OrgID", kDemoId}})))
    if (r.at("BILLSERIAL") == row.at("BILLSERIAL")) return r.at("KARVENID").get<int>();
  ADD_FAILURE() << "certificate " << row.at("BILLSERIAL") << " is not in the list";
  return -1;
}

// The certificate's row in the company's list, or a null value when it is not there; reading a
// column of that null with at() then throws and fails the test.
json listRow(HttpTestClient& client, int karvenId) {
  for (const auto& r : rowsOf(client.open("CertListPR", {{"OrgID", kDemoId}})))
    if (r.at("KARVENID") == karvenId) return r;
  return json();
}

// The full certificate, which has columns the list lacks, such as VERIFYURL and EXPORTERNAME. Null
// when the server finds no row.
json stored(HttpTestClient& client, int karvenId) {
  const auto rows = rowsOf(client.open(kCertificate, {{"COMID", kDemoId}, {"KARVENID", karvenId}}));
  return rows.empty() ? json() : rows.front();
}

/// A certificate's row as the company's client sends it back: the 86 columns only.
json companyColumns(const json& row) {
  // Copies by the list of columns, not by what the row holds, so the read-only extras drop out. A
  // column the row lacks throws in at() instead of being sent as null.
  json out = json::object();
  for (const auto& c : certificateColumns()) out[c.name] = row.at(c.name);
  return out;
}

/// GET from a chosen loopback address, with an optional Accept header.
testsupport::RawAnswer getFrom(const ServerProcess& server, const std::string& path,
                               const std::string& from = {}, const std::string& accept = {}) {
  RawConnection connection(server.host(), server.port(), from);
  // Without an accept value the header is left out altogether, which is how the tests ask for the
  // HTML page. The request closes the connection, so each call is a connection of its own.
  connection.send("GET " + path + " HTTP/1.1\r\nHost: x\r\n" +
                  (accept.empty() ? "" : "Accept: " + accept + "\r\n") + "Connection: close\r\n\r\n");
  return connection.readAnswer();
}

// Parses without exceptions: a body that is not JSON gives a discarded value, and the caller's
// checks fail on it.
json jsonOf(const testsupport::RawAnswer& answer) {
  return json::parse(answer.body, nullptr, false);
}

/// Runs `origin-server verify-signature --key <keyText in a file>` with `input` on standard input.
int verifyOffline(const std::string& input, const std::string& keyText) {
  // A random directory name keeps test processes running at the same time from overwriting each
  // other's key and input.
  std::random_device random;
  const auto dir = std::filesystem::temp_directory_path() / ("origin-verify-" + std::to_string(random()));
  std::filesystem::create_directories(dir);
  // The stream is a temporary, closed at the end of its statement, so both files are fully written
  // before the command reads them.
  std::ofstream(dir / "key") << keyText;
  std::ofstream(dir / "input.json") << input;
  // Output is discarded, since the callers judge by the exit code: 0 when the input checks out, 1
  // when it does not.
  const std::string command = testsupport::serverBinary() + " verify-signature --key " +
                              (dir / "key").string() + " < " + (dir / "input.json").string() +
                              " > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  std::filesystem::remove_all(dir);
  // A command ended by a signal gives -1, which is neither of the codes the tests expect, so a
  // crash cannot pass for a rejected signature.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each test gets its own server, an office desk that decides on certificates and a client logged
// in as the demo company. Certificates enter through the client, are issued, returned or revoked
// through the desk, and are then read through the client or the public pages.
class VerifyTest : public ::testing::Test {
 protected:
  VerifyTest() : server(options()), desk(server), client(server.host(), server.port()) {
    // An EXPECT because ASSERT cannot be used in a constructor; a failed login is recorded and the
    // test body still runs.
    EXPECT_EQ(client.logIn(kDemoRegistration, server.password()), 1);
  }

  static testsupport::ServerOptions options() {
    testsupport::ServerOptions o;
    // The slash at the end is deliberate: the addresses the server builds must not end up with
    // two.
    o.serveArgs = {"--public-url", std::string(kPublicUrl) + "/"};
    return o;
  }

  /// An issued certificate of the demo company; its number and code.
  testsupport::IssuedCertificate issued(const std::string& serial, int* karvenId = nullptr) {
    // Takes both steps, the company's insert and the office's issue. The KARVENID is handed out
    // only to callers that go on to read or revoke the certificate, since the public pages need
    // just the code.
    const int id = insert(client, certificateRow(kDemoId, serial));
    if (karvenId) *karvenId = id;
    return desk.issue(id);
  }

  json verification(const std::string& code) {
    // The same path gives the HTML page or this JSON, depending on the Accept header. The answer
    // must be 200 even for a revoked certificate or one whose signature is wrong; the verdict is
    // in the body.
    const auto a = getFrom(server, "/verify/" + code, {}, "application/json");
    EXPECT_EQ(a.status, 200) << a.body;
    return jsonOf(a);
  }

  // Declaration order matters: members are built from top to bottom, and the desk and the client
  // both need the running server. They are destroyed in reverse, so the server goes last.
  ServerProcess server;
  OfficeDesk desk;
  HttpTestClient client;
};

// Follows one issued, one returned and one waiting certificate. First it checks what the company
// reads of each decision, then that columns belonging to the chamber are ignored when the company
// sends them back.
TEST_F(VerifyTest, TheCompanyReadsTheDecisionButNeverSendsItBack) {
  int issuedId = 0;
  const auto number = issued("DECIDED-ISSUED", &issuedId);
  const int returnedId = insert(client, certificateRow(kDemoId, "DECIDED-RETURNED", 1));
  desk.sendBack(returnedId, "الوزن القائم ناقص");
  const int waitingId = insert(client, certificateRow(kDemoId, "DECIDED-WAITING", 2));

  // The list: state, issued number, reason and issue date after the list's columns of the certificate.
  struct ListCase {
    int id;
    // Held as JSON so that a null column can be expected as such: a returned certificate has a
    // reason but no number or issue date, and a waiting one has none of the three.
    json status, serial, reason, issueDate;
  };
  // The state arrives as its stored number: 5 for the issued certificate, 3 for the returned one
  // and 1 for the one still waiting.
  for (const ListCase& c : {ListCase{issuedId, 5, number.number, nullptr, todayUtc()},
                            ListCase{returnedId, 3, nullptr, "الوزن القائم ناقص", nullptr},
                            ListCase{waitingId, 1, nullptr, nullptr, nullptr}}) {
    const json row = listRow(client, c.id);
    EXPECT_EQ(row.at("STATUS"), c.status) << c.id;
    EXPECT_EQ(row.at("SERIALNUMBER"), c.serial) << c.id;
    EXPECT_EQ(row.at("REASON"), c.reason) << c.id;
    EXPECT_EQ(row.at("ISSUEDATE"), c.issueDate) << c.id;
  }
  // regex_match needs the whole number to fit, so anything before or after the pattern fails.
  EXPECT_TRUE(std::regex_match(number.number, std::regex("TCCI-[0-9]{4}-[0-9]{6}"))) << number.number;

  // The certificate: its verification address from the public URL, not from the server's own address.
  const json certificate = stored(client, issuedId);
  EXPECT_EQ(certificate.at("VERIFYURL"), std::string(kPublicUrl) + "/verify/" + number.code);
  EXPECT_EQ(certificate.at("ISSUEDATE"), todayUtc());
  EXPECT_EQ(certificate.at("DECISIONDATE"), todayUtc());
  // Before issue there is no code to verify, so the address is null.
  EXPECT_EQ(stored(client, waitingId).at("VERIFYURL"), nullptr);

  // The exporter in the certificate's own language, with which a session of the other language prints it.
  json english = certificateRow(kDemoId, "DECIDED-ENGLISH", 3);
  // Makes this an English certificate. The session is the same one that reads the waiting
  // certificate below, so a difference in the exporter's name comes from the certificate and not
  // from the login.
  english["CERTLANG"] = 2;
  const int englishId = insert(client, english);
  EXPECT_EQ(stored(client, englishId).at("EXPORTERNAME"),
            client.call("ComNameE", {kDemoRegistration}).body.at("result")[0]);
  EXPECT_EQ(stored(client, waitingId).at("EXPORTERNAME"),
            client.call("ComName", {kDemoRegistration}).body.at("result")[0]);

  // A change that carries a read-only column, as a value or as an original, has it ignored: a wrong
  // original does not keep the row from being found, and a value is not written.
  for (const char* column : {"REASON", "ISSUEDATE", "DECISIONDATE", "VERIFYURL", "EXPORTERNAME"}) {
    // Read afresh on each pass, because the pass before changed the note and the chamber's
    // decision.
    const json before = stored(client, returnedId);
    json withOld = companyColumns(before);
    // Puts a false original into an otherwise exact row. If the server used this column to find
    // the row, the change would count as a conflict and errorCount would not be 0.
    withOld[column] = "2000-01-01";
    const auto a = client.apply(
        kCertificate,
        applyBody(kDemoId, json::array({{{"op", "modify"},
                                         {"old", withOld},
                                         {"new", {{column, "2000-01-01"}, {"CERTIFICATENOTE", column}}}}})));
    // Ends the test at the first rejected change, since the checks below only mean something once
    // the change has been applied.
    ASSERT_EQ(a.status, 200) << column << a.body;
    ASSERT_EQ(a.body.at("errorCount"), 0) << column << a.body;
    const json now = stored(client, returnedId);
    // The column keeps what it had, the reason included: it is still readable after the
    // certificate has gone back to the chamber.
    EXPECT_EQ(now.at(column), before.at(column)) << column;
    // The note takes the column's name, different on each pass, which proves that this very change
    // was written and not just answered with success.
    EXPECT_EQ(now.at("CERTIFICATENOTE"), column);
    EXPECT_EQ(now.at("STATUS"), 1) << "an accepted change sends it back to the chamber";
    // Returned again, so that the next pass and the correction after the loop both start from a
    // certificate the company has to correct.
    desk.sendBack(returnedId, "الوزن القائم ناقص");
  }

  // Corrected with the 86 columns, the returned certificate goes back to the chamber.
  const auto corrected = client.apply(
      kCertificate, applyBody(kDemoId, json::array({{{"op", "modify"},
                                                     {"old", companyColumns(stored(client, returnedId))},
                                                     {"new", {{"BILLSERIAL", "CORRECTED"}}}}})));
  ASSERT_EQ(corrected.status, 200) << corrected.body;
  EXPECT_EQ(corrected.body.at("errorCount"), 0) << corrected.body;
  // State 1 again: the correction alone resubmits the certificate, with no separate request.
  EXPECT_EQ(stored(client, returnedId).at("STATUS"), 1);
}

// One certificate is read as JSON, as HTML and by the offline check, first while issued and then
// after its revocation. The order matters, as the first half expects the state before the
// revocation.
TEST_F(VerifyTest, ThePageShowsTheIssuedCertificateAndItsRevocation) {
  int id = 0;
  const auto number = issued("VERIFY-ME", &id);
  const json page = verification(number.code);
  const std::set<std::string> keys{
      "version",   "issuedNumber",   "issueDate", "certificateDate", "exporter", "producer", "importer",
      "country",   "invoice",        "transport", "goods",           "total",    "currency", "state",
      "revokedOn", "signatureValid", "keyId",     "document",        "signature"};
  std::set<std::string> given;
  for (const auto& [key, value] : page.items()) given.insert(key);
  // Compares whole sets, so a key too many fails just like a missing one. A new key in the answer
  // has to be added to the list above.
  EXPECT_EQ(given, keys);
  EXPECT_EQ(page.at("issuedNumber"), number.number);
  EXPECT_EQ(page.at("issueDate"), todayUtc());
  EXPECT_EQ(page.at("state"), "issued");
  // The key is present from the start and null until there is a revocation.
  EXPECT_EQ(page.at("revokedOn"), nullptr);
  EXPECT_EQ(page.at("signatureValid"), true);
  // Both names are expected whatever language the certificate is in; in version 2 documents the
  // names come in pairs of ar and en.
  EXPECT_EQ(page.at("exporter").at("ar"), client.call("ComName", {kDemoRegistration}).body.at("result")[0]);
  EXPECT_EQ(page.at("exporter").at("en"), client.call("ComNameE", {kDemoRegistration}).body.at("result")[0]);
  EXPECT_FALSE(page.at("goods").empty());
  EXPECT_EQ(page.at("version"), 2);
  EXPECT_EQ(page.at("invoice").at("number"), "VERIFY-ME");
  for (const char* name : {"ar", "en"}) {
    EXPECT_TRUE(page.at("producer").contains(name)) << page.at("producer");
    EXPECT_TRUE(page.at("importer").at("name").contains(name)) << page.at("importer");
    EXPECT_TRUE(page.at("transport").at("method").contains(name)) << page.at("transport");
  }
  // The command is given the whole answer, not just the document and signature inside it, because
  // it also compares the shown data with the signed document.
  EXPECT_EQ(verifyOffline(page.dump(), desk.publicKey()), 0);

  const auto html = getFrom(server, "/verify/" + number.code);
  ASSERT_EQ(html.status, 200);
  EXPECT_EQ(html.headers.at("content-type"), "text/html; charset=utf-8");
  // Looks for the one directive that forbids everything not expressly allowed; others may stand
  // beside it.
  EXPECT_NE(html.headers.at("content-security-policy").find("default-src 'none'"), std::string::npos);
  // One page carries both languages, so both names and both lang attributes must be found
  // together. The phrase for a good signature is not part of the one for a bad signature, which
  // says \"check out\", so the two cannot be mistaken for each other.
  for (const std::string& shown :
       {number.number, page.at("exporter").at("ar").get<std::string>(),
        page.at("exporter").at("en").get<std::string>(), std::string("lang=\"ar\""),
        std::string("lang=\"en\""), std::string("checks out")})
    EXPECT_NE(html.body.find(shown), std::string::npos) << shown;

  // The published keys serve the offline check as well.
  const auto published = getFrom(server, "/verify/key");
  ASSERT_EQ(published.status, 200);
  // Searched for rather than compared, as the answer may hold more than this one key.
  EXPECT_NE(published.body.find(desk.publicKey()), std::string::npos);
  EXPECT_EQ(verifyOffline(page.dump(), published.body), 0);

  desk.revoke(id, "بيانات المنشأ غير صحيحة");
  const json revoked = verification(number.code);
  EXPECT_EQ(revoked.at("state"), "revoked");
  EXPECT_EQ(revoked.at("revokedOn"), todayUtc());
  EXPECT_EQ(revoked.at("signatureValid"), true) << "a revocation leaves the signed document as it was";
  const auto revokedHtml = getFrom(server, "/verify/" + number.code);
  // The date stands in an element of its own with its direction set, which keeps its digits and
  // hyphens in order inside right-to-left text.
  EXPECT_NE(revokedHtml.body.find("Revoked on <bdi dir=\"ltr\" class=\"code\">" + todayUtc() + "</bdi>"),
            std::string::npos)
      << "a date that reads left to right in the Arabic part as well";
  EXPECT_NE(revokedHtml.body.find("ملغاة بتاريخ"), std::string::npos);
}

// Numbers read as on the printed certificate, whatever the reader's browser: a point before the decimals
// and a comma between thousands; the signed document keeps them as signed.
TEST(ShownNumber, GroupsThousandsOfPlainNumbersOnly) {
  struct NumberCase {
    const char* stored;
    const char* shown;
  };
  // Grouping starts at four digits before the point: 999.99 stays and 1000.00 becomes 1,000.00.
  // The minus sign is not counted as a digit, so -1234567.50 becomes -1,234,567.50 and gets no
  // comma right after the sign. Text that is not a plain number, such as an exponent, two points
  // or a lone minus, comes back unchanged, and so does the empty text.
  for (const NumberCase& c :
       {NumberCase{"0.00", "0.00"}, NumberCase{"999.99", "999.99"}, NumberCase{"1000.00", "1,000.00"},
        NumberCase{"15750.25", "15,750.25"}, NumberCase{"-1234567.50", "-1,234,567.50"},
        NumberCase{"1200", "1,200"}, NumberCase{"", ""}, NumberCase{"-", "-"}, NumberCase{"1e20", "1e20"},
        NumberCase{"12.5.1", "12.5.1"}, NumberCase{"TCCI-2026", "TCCI-2026"}})
    EXPECT_EQ(chamber::shownNumber(c.stored), c.shown) << c.stored;
}

TEST_F(VerifyTest, ThePageShowsNumbersAsThePrintedCertificate) {
  json row = certificateRow(kDemoId, "VERIFY-NUMBERS");
  // Amounts and weights must appear with two decimals, so 1234567.5 is expected as 1,234,567.50,
  // while the number of packages stays whole as 1,200.
  row["OPERATIONTOTALAMOUNT"] = 15750.25;
  row["TOTALAMOUNT_1"] = 1234567.5;
  row["NETWEIGHT_1"] = 1720.25;
  row["NUMBEROFPACKAGES_1"] = 1200;
  const auto number = desk.issue(insert(client, row));
  // The JSON has the total without a comma, the form that was signed; grouping belongs to the HTML
  // page only.
  EXPECT_EQ(verification(number.code).at("total"), "15750.25") << "as signed";
  const auto html = getFrom(server, "/verify/" + number.code);
  ASSERT_EQ(html.status, 200);
  for (const char* shown : {"15,750.25", "1,234,567.50", "1,720.25", "1,200"})
    EXPECT_NE(html.body.find(shown), std::string::npos) << shown;
  // The ungrouped form must appear nowhere on the page, which the search for the grouped one would
  // not show.
  EXPECT_EQ(html.body.find("15750.25"), std::string::npos);
}

TEST_F(VerifyTest, AChangedDocumentOrAForeignSignatureDoesNotCheckOut) {
  const auto original = issued("ORIGINAL");
  // Kept from before the changes below and used at the end for the offline checks, where this
  // certificate itself stays untouched.
  const json originalPage = verification(original.code);
  ASSERT_EQ(originalPage.at("signatureValid"), true);

  struct Case {
    const char* what;
    // Alters the stored row of a freshly issued certificate directly in the database, behind the
    // server's back.
    std::function<void(const testsupport::IssuedCertificate&)> change;
  };
  const std::vector<Case> cases{
      {"the stored document changed after issue",
       [&](const auto& c) {
         // Puts a 9 in front of the total's digits, so 100.00 would read 9100.00. The document
         // remains valid JSON with the same keys, which leaves the signature as the only thing
         // that can give the change away.
         server.query(
             "UPDATE issued_document SET document = REPLACE(document, '\"total\":\"', '\"total\":\"9') "
             "WHERE verification_code = '" +
             c.code + "' RETURNING verification_code");
       }},
      {"the stored signature made by another key",
       [&](const auto& c) {
         // Here the document stays exactly as issued and the signature is a genuine one over it,
         // made with a key that is not the chamber's.
         const json page = verification(c.code);
         server.query("UPDATE issued_document SET signature = '" +
                      desk.signWithOtherKey(page.at("document").get<std::string>()) +
                      "' WHERE verification_code = '" + c.code + "' RETURNING verification_code");
       }},
  };
  for (const auto& c : cases) {
    // The case's text goes into the serial, which gives each certificate the distinct BILLSERIAL
    // that insert needs to find it.
    const auto certificate = issued(std::string("CHANGED-") + c.what);
    c.change(certificate);
    const json page = verification(certificate.code);
    EXPECT_EQ(page.at("signatureValid"), false) << c.what;
    EXPECT_EQ(verifyOffline(page.dump(), desk.publicKey()), 1) << c.what;
    // The page is still shown, but it must say plainly that the signature fails.
    const auto html = getFrom(server, "/verify/" + certificate.code);
    EXPECT_NE(html.body.find("does NOT check out"), std::string::npos) << c.what;
  }

  // Offline: the original passes; another key, or a page whose shown data differ from the document, fails.
  EXPECT_EQ(verifyOffline(originalPage.dump(), desk.publicKey()), 0);
  EXPECT_EQ(verifyOffline(originalPage.dump(), desk.otherPublicKey()), 1);
  json edited = originalPage;
  // Changes only the copy of the total shown beside the document. The document and its signature
  // still match each other, so the failure must come from comparing the shown data with the signed
  // ones.
  edited["total"] = "1.00";
  EXPECT_EQ(verifyOffline(edited.dump(), desk.publicKey()), 1);
  // Unreadable input ends with the same code as a bad signature, not with a crash.
  EXPECT_EQ(verifyOffline("not json", desk.publicKey()), 1);
}

// A certificate issued before documents named everything in both languages: its document (version 1,
// names in the certificate's language only) still checks out, online and offline, and shows as signed.
TEST_F(VerifyTest, AVersionOneDocumentStillVerifiesAndShowsAsSigned) {
  // Issues a certificate in the ordinary way, then replaces its stored document and signature with
  // ones in the older form. The number, code and key id are taken from the real certificate, so
  // the rest of its record still agrees with the document.
  int id = 0;
  const auto certificate = issued("VERSION-ONE", &id);
  const json now = verification(certificate.code);
  const json v1 = {
      {"certificateDate", "2026-03-01"},
      {"currency", "JOD"},
      {"destination", "الأردن"},
      {"exporter", {{"nameAr", "شركة الخليل"}, {"nameEn", "Hebron Co."}}},
      {"goods", json::array({{{"line", 1},
                              {"description", "زيت زيتون"},
                              {"quantity", "800.00"},
                              {"quantityUnit", "لتر"},
                              {"netWeight", "720.00"},
                              {"grossWeight", "760.00"},
                              {"weightUnit", "كغم"},
                              {"packages", 40},
                              {"packageUnit", "علبة"},
                              {"amount", "4750.00"}}})},
      {"importer", {{"name", "شركة عمان للتجارة"}, {"address", "عمان - الأردن"}, {"country", "الأردن"}}},
      {"invoice", {{"number", "INV-V1-0457"}, {"date", "2026-02-27"}}},
      {"issuedAt", "2026-03-01T08:00:00Z"},
      {"issuedNumber", certificate.number},
      {"keyId", now.at("keyId")},
      {"language", "ar"},
      {"producer", ""},
      {"total", "4750.00"},
      {"transport", {{"method", "بري"}, {"date", "2026-03-02"}}},
      {"verificationCode", certificate.code}};
  // Compact output with the Arabic kept as UTF-8 rather than escaped. A signature covers exact
  // bytes, so this one string is used for storing, signing and comparing.
  const std::string document = v1.dump(-1, ' ', false);
  // Document and signature are replaced in one statement, so that the row at no point holds one
  // without the other.
  server.query("UPDATE issued_document SET document = '" + document + "', signature = '" +
               desk.sign(document) + "' WHERE verification_code = '" + certificate.code +
               "' RETURNING verification_code");

  const json page = verification(certificate.code);
  EXPECT_EQ(page.at("signatureValid"), true);
  // The text must come back exactly as stored; written anew from the parsed values it might differ
  // in a byte and no longer fit the signature.
  EXPECT_EQ(page.at("document"), document);
  std::set<std::string> given;
  for (const auto& [key, value] : page.items()) given.insert(key);
  // Five keys fewer than a version 2 answer: version, certificateDate, producer, invoice and
  // transport are left out, although this document does hold the last three.
  EXPECT_EQ(given, (std::set<std::string>{"issuedNumber", "issueDate", "exporter", "importer", "country",
                                          "goods", "total", "currency", "state", "revokedOn",
                                          "signatureValid", "keyId", "document", "signature"}))
      << "the keys its pages had when it was signed";
  // A single text, where version 2 has a pair of names by language.
  EXPECT_EQ(page.at("importer").at("name"), "شركة عمان للتجارة");
  EXPECT_EQ(page.at("country"), "الأردن");
  EXPECT_EQ(verifyOffline(page.dump(), desk.publicKey()), 0);

  // The page: both parts show the names as signed, the invoice and transport the document holds, and no
  // producer row for the producer it left empty.
  const auto html = getFrom(server, "/verify/" + certificate.code);
  ASSERT_EQ(html.status, 200);
  // Unlike the JSON, the HTML page does show the invoice and transport of an older document. The
  // last text ties the quantity to its unit, each in its own element because they may run in
  // different directions.
  for (const char* shown : {"شركة عمان للتجارة", "INV-V1-0457", "2026-02-27", "بري", "2026-03-02",
                            "checks out", "<bdi dir=\"ltr\" class=\"code\">800.00</bdi> <bdi>لتر</bdi>"})
    EXPECT_NE(html.body.find(shown), std::string::npos) << shown;
  // The angle brackets limit the search to a label standing alone in its element, so the word may
  // occur elsewhere in a longer text.
  EXPECT_EQ(html.body.find(">Producer<"), std::string::npos);
  EXPECT_EQ(html.body.find(">المنتج<"), std::string::npos);
}

// Sends markup by three routes, the stored importer's name, the address typed on the certificate
// and a product's name, and expects to read it on the page as plain text.
TEST_F(VerifyTest, EveryShownTextIsEscaped) {
  const std::string hostile = "<script>alert('x')</script> & \"Co\"";
  ASSERT_EQ(client.call("AddImp", {kDemoId, hostile, 400, "<img src=x onerror=alert(1)>"}).status, 200);
  // The importer's id is looked up by name in the company's list of importers. Zero stands for not
  // found and ends the test below, as without the importer the name would not reach the page.
  int importer = 0;
  for (const auto& r : rowsOf(client.open("ImporterPR", {{"OrgID", kDemoId}})))
    if (r.at("Description") == hostile) importer = r.at("AgentOrganizationID").get<int>();
  ASSERT_NE(importer, 0);
  json row = certificateRow(kDemoId, "ESCAPE");
  row["IMPORTERAGENTORGANIZATION"] = importer;
  row["IMPORTERFULLADDRESS"] = "<img src=x onerror=alert(1)>";
  // Begins with both kinds of quote and a closing bracket, which would end an attribute and its
  // tag if the text were put there unescaped.
  row["PRODUCTNAME_1"] = "\"'><b>bold</b>";
  const auto issuedCertificate = desk.issue(insert(client, row));
  const auto html = getFrom(server, "/verify/" + issuedCertificate.code);
  ASSERT_EQ(html.status, 200);
  for (const char* raw : {"<script", "<img", "<b>", "alert('x')"})
    EXPECT_EQ(html.body.find(raw), std::string::npos) << raw;
  // The escaped forms must be present as well: a page that simply dropped the texts would pass the
  // loop above. Quotes are escaped along with the brackets.
  for (const char* escaped : {"&lt;script&gt;", "&lt;img src=x onerror=alert(1)&gt;",
                              "&quot;&#39;&gt;&lt;b&gt;", "&amp; &quot;Co&quot;"})
    EXPECT_NE(html.body.find(escaped), std::string::npos) << escaped;
}

TEST_F(VerifyTest, UnknownCodesAndOtherMethodsAreRefused) {
  struct Case {
    std::string path;
    std::string accept;
    int status;
    std::string contentType;
  };
  // A code of ordinary letters that was never issued, an empty one, and percent-encoded markup and
  // quotes. All are answered alike with 404, and in the type the reader asked for.
  const std::vector<Case> cases{
      {"/verify/AAAAAAAAAAAAAAAAAAAAAAAA", "", 404, "text/html; charset=utf-8"},
      {"/verify/AAAAAAAAAAAAAAAAAAAAAAAA", "application/json", 404, "application/json"},
      {"/verify/", "", 404, "text/html; charset=utf-8"},
      {"/verify/%3Cscript%3E", "", 404, "text/html; charset=utf-8"},
      {"/verify/%27%20OR%20%271%27%3D%271", "application/json", 404, "application/json"},
  };
  for (const auto& c : cases) {
    auto a = getFrom(server, c.path, {}, c.accept);
    EXPECT_EQ(a.status, c.status) << c.path;
    // Indexing gives an empty text for a missing header, so the comparison fails with both values
    // shown instead of throwing; this is why the answer is not const.
    EXPECT_EQ(a.headers["content-type"], c.contentType) << c.path;
    if (c.accept.empty()) {
      EXPECT_NE(a.body.find("Unknown certificate"), std::string::npos) << c.path;
    }
  }
  RawConnection post(server.host(), server.port());
  // The path is one that GET answers, so 405 shows that the method is refused and not the address.
  post.send(testsupport::rawPost("/verify/key", "{}", "Connection: close\r\n"));
  EXPECT_EQ(post.readAnswer().status, 405);
}

// The importer's name and its address each in a row of its own; no address row without an address.
TEST_F(VerifyTest, TheImportersNameAndAddressStandInRowsOfTheirOwn) {
  const auto importers = rowsOf(client.open("ImporterPR", {{"OrgID", kDemoId}}));
  ASSERT_FALSE(importers.empty());
  const int importer = importers.front().at("AgentOrganizationID");
  const std::string arabicName = importers.front().at("Description");
  std::string englishName;
  // The English list is searched by the same id, since the two lists share the id but not the
  // name.
  for (const auto& r : rowsOf(client.open("ImporterEPR", {{"OrgID", kDemoId}})))
    if (r.at("AgentOrganizationID") == importer) englishName = r.at("Description");
  // Were the names alike, the checks below could not tell whether each part of the page used its
  // own language, so the test stops here.
  ASSERT_NE(englishName, arabicName) << "each part names it in its own language";
  struct Case {
    const char* what;
    // JSON rather than a number, because the case without a name sends null.
    json importer;
    std::string address;
    std::string arabic, english;  // the importer's row in each part
  };
  // Name and address are independent. Without an importer its row is still there with an empty
  // cell, and the address is shown all the same; without an address the whole row is gone, label
  // included.
  const std::vector<Case> cases{
      {"name and address", importer, "Amman 11118", arabicName, englishName},
      {"no name", nullptr, "Amman 11118", "", ""},
      {"no address", importer, "", arabicName, englishName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json row = certificateRow(kDemoId, std::string("ROWS-") + c.what);
    row["IMPORTERAGENTORGANIZATION"] = c.importer;
    row["IMPORTERFULLADDRESS"] = c.address;
    const auto certificate = desk.issue(insert(client, row));
    const auto html = getFrom(server, "/verify/" + certificate.code);
    ASSERT_EQ(html.status, 200);
    // Builds the exact markup of a row, so a cell that held the name and address together would
    // not match.
    const auto rowOf = [](const char* label, const std::string& value) {
      return std::string("<th scope=\"row\">") + label + "</th><td>" + value + "</td>";
    };
    EXPECT_NE(html.body.find(rowOf("Importer", c.english)), std::string::npos) << html.body;
    EXPECT_NE(html.body.find(rowOf("المستورد", c.arabic)), std::string::npos) << html.body;
    // The English label is written as it stands in the page's source, with its apostrophe escaped.
    for (const char* label : {"Importer&#39;s address", "عنوان المستورد"}) {
      if (c.address.empty()) {
        EXPECT_EQ(html.body.find(std::string(">") + label + "<"), std::string::npos) << label;
      } else {
        EXPECT_NE(html.body.find(rowOf(label, c.address)), std::string::npos) << label << "\n" << html.body;
      }
    }
  }
}

// HEAD wherever GET answers: the GET's status and headers, no body, and the connection goes on with the
// next answer right after the head. A 304 says no length.
TEST_F(VerifyTest, HeadAnswersWhereverGetDoesWithItsHeadersAndNoBody) {
  // For each address a GET, a HEAD and a further GET go over one connection, so that a stray body
  // after the HEAD would spoil the answer that follows it.
  const auto certificate = issued("HEAD");
  testsupport::ServerOptions withDir;
  withDir.serveArgs = {"--console-dir", ORIGIN_SOURCE_DIR "/chamber/console"};
  // The second server works on the first one's database and differs in reading the console's files
  // from a directory instead of using the built-in ones.
  withDir.sameDatabaseAs = &server;
  ServerProcess fromDisk(withDir);
  struct Case {
    const char* what;
    // A reference, since a case only points at one of the two servers declared above, and both
    // outlive the list.
    const ServerProcess& server;
    std::string path;
    // Each line here brings its own line ending; the request adds just the blank line that closes
    // the head.
    std::string extra;  // header lines
    int status;
  };
  const std::string asJson = "Accept: application/json\r\n";
  const std::vector<Case> cases{
      {"the built-in console's page", server, "/chamber/index.html", "", 200},
      {"the built-in console's start", server, "/chamber/", "", 200},
      {"the built-in console's script", server, "/chamber/app.js", "", 200},
      {"the console's root", server, "/chamber", "", 301},
      {"a file the console does not have", server, "/chamber/missing.js", "", 404},
      {"the console from a directory", fromDisk, "/chamber/index.html", "", 200},
      {"a verification page", server, "/verify/" + certificate.code, "", 200},
      {"a verification as JSON", server, "/verify/" + certificate.code, asJson, 200},
      {"an unknown code", server, "/verify/AAAAAAAAAAAAAAAAAAAAAAAA", "", 404},
      {"the keys", server, "/verify/key", "", 200},
      {"the health check", server, "/datasnap/health", "", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new connection for each case, so that one case's failure cannot disturb the next. The
    // requests do not ask to close it, and HTTP/1.1 then keeps it open.
    RawConnection connection(c.server.host(), c.server.port());
    const auto request = [&](const std::string& method) {
      return method + " " + c.path + " HTTP/1.1\r\nHost: x\r\n" + c.extra + "\r\n";
    };
    ASSERT_TRUE(connection.send(request("GET")));
    const auto get = connection.readAnswer();
    ASSERT_EQ(get.status, c.status) << get.body;
    ASSERT_TRUE(connection.send(request("HEAD")));
    // The argument marks an answer without a body. The head still states the GET's headers, a
    // length among them where the GET gave one, and no such bytes will follow.
    const auto head = connection.readAnswer(true);
    EXPECT_EQ(head.status, get.status);
    // Compares all headers at once, so one that only GET or only HEAD sends is found too.
    EXPECT_EQ(head.headers, get.headers);
    ASSERT_TRUE(connection.send("GET /datasnap/health HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto next = connection.readAnswer();
    EXPECT_EQ(next.status, 200) << "nothing but the head came before the next answer";
    // The complete body of the health check: leftover bytes of an earlier answer would make this
    // or the status wrong.
    EXPECT_EQ(next.body, R"({"status":"ok"})");
  }

  // Repeats the check for both ways of serving the console, as each must give an etag and honour
  // it.
  for (const auto* s : {&server, &fromDisk}) {
    RawConnection connection(s->host(), s->port());
    ASSERT_TRUE(connection.send("GET /chamber/index.html HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto first = connection.readAnswer();
    ASSERT_EQ(first.status, 200);
    // Taken from the server's own answer and sent back as it is, quotes included. A missing header
    // throws here and fails the test.
    const std::string etag = first.headers.at("etag");
    for (const char* method : {"GET", "HEAD"}) {
      SCOPED_TRACE(method);
      ASSERT_TRUE(connection.send(std::string(method) +
                                  " /chamber/index.html HTTP/1.1\r\nHost: x\r\nIf-None-Match: " + etag +
                                  "\r\n\r\n"));
      // Read as having no body for GET too, because a 304 has none whatever the method.
      const auto again = connection.readAnswer(true);
      EXPECT_EQ(again.status, 304);
      EXPECT_EQ(again.headers.count("content-length"), 0u) << "a 304 says no length";
      EXPECT_EQ(again.headers.at("etag"), etag);
    }
    // The connection must still be in step after two answers without a body.
    ASSERT_TRUE(connection.send("GET /datasnap/health HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(connection.readAnswer().status, 200);
  }
}

TEST(VerifyLimitTest, EachAddressHasItsOwnRequestsPerMinute) {
  testsupport::ServerOptions o;
  // A limit of three a minute is low enough to reach with a few requests.
  o.serveArgs = {"--verify-per-minute", "3"};
  ServerProcess server(o);
  const std::string path = "/verify/AAAAAAAAAAAAAAAAAAAAAAAA";
  // Unknown codes are counted as well, so guessing at codes uses up the allowance. Addresses
  // starting with 127 are loopback, which lets one machine act as several clients.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(getFrom(server, path, "127.0.0.2").status, 404) << i;
  // The fourth request within the minute is the first to be refused, and the answer must say when
  // to try again.
  auto refused = getFrom(server, path, "127.0.0.2");
  EXPECT_EQ(refused.status, 429);
  EXPECT_FALSE(refused.headers["retry-after"].empty());
  EXPECT_EQ(getFrom(server, "/verify/key", "127.0.0.2").status, 429) << "the key list counts as well";
  EXPECT_EQ(getFrom(server, path, "127.0.0.3").status, 404) << "another address is not held";
  // The company's routes are not limited by it.
  EXPECT_EQ(getFrom(server, "/datasnap/health", "127.0.0.2").status, 200);
  // Read after all the requests above, both the answered and the refused ones.
  EXPECT_EQ(server.log().find("AAAAAAAAAAAAAAAAAAAAAAAA"), std::string::npos) << "codes stay out of the log";
}

// Two instances on one PostgreSQL, as behind a load balancer: an address's requests count together.
TEST(VerifyLimitTest, InstancesOnOnePostgresqlShareTheCount) {
  if (testsupport::testStore().postgresUri.empty())
    GTEST_SKIP() << "instances share the count through PostgreSQL; this run's store is SQLite";
  testsupport::ServerOptions o;
  o.serveArgs = {"--verify-per-minute", "3"};
  // Started first, because the second instance is given this one's database.
  ServerProcess first(o);
  o.sameDatabaseAs = &first;
  ServerProcess second(o);
  const std::string path = "/verify/AAAAAAAAAAAAAAAAAAAAAAAA";
  // Three requests, two to the first instance and one to the second, use up the common limit of
  // three. Had each instance counted alone, neither would have reached it.
  EXPECT_EQ(getFrom(first, path, "127.0.0.4").status, 404);
  EXPECT_EQ(getFrom(second, path, "127.0.0.4").status, 404);
  EXPECT_EQ(getFrom(first, path, "127.0.0.4").status, 404);
  // The second instance is asked first: by its own count this is only its second request, and for
  // the first instance it is the third. Both would be answered with 404 if the count were not
  // shared.
  for (const auto* instance : {&second, &first}) {
    const auto refused = getFrom(*instance, path, "127.0.0.4");
    EXPECT_EQ(refused.status, 429) << "the fourth request, on either instance";
    ASSERT_TRUE(refused.headers.count("retry-after"));
    // The wait is in whole seconds and lies within the one minute the limit covers. Zero would
    // invite a client to come straight back.
    const int wait = std::stoi(refused.headers.at("retry-after"));
    EXPECT_GE(wait, 1);
    EXPECT_LE(wait, 60);
  }
  EXPECT_EQ(getFrom(second, path, "127.0.0.5").status, 404) << "another address is not held";
}

// Prepares an issued, a revoked and a hostile certificate, and hands their addresses to a script
// that checks the pages; the test passes if the script ends with 0.
TEST_F(VerifyTest, ThePagesReadRightInARealBrowser) {
  int revokedId = 0;
  const auto certificate = issued("BROWSER");
  const auto revoked = issued("BROWSER-REVOKED", &revokedId);
  desk.revoke(revokedId, "withdrawn");
  ASSERT_EQ(
      client.call("AddImp", {kDemoId, "<script>alert('x')</script>", 400, "<img src=x onerror=alert(1)>"})
          .status,
      200);
  int importer = 0;
  for (const auto& r : rowsOf(client.open("ImporterPR", {{"OrgID", kDemoId}})))
    if (r.at("Description") == "<script>alert('x')</script>")
      importer = r.at("AgentOrganizationID").get<int>();
  json row = certificateRow(kDemoId, "BROWSER-HOSTILE");
  row["IMPORTERAGENTORGANIZATION"] = importer;
  const auto hostile = desk.issue(insert(client, row));

  // Passed both to the server and to the script, so the two agree on how many requests are
  // answered before the refusal.
  constexpr int kLimit = 3;
  testsupport::ServerOptions limited;
  limited.serveArgs = {"--verify-per-minute", std::to_string(kLimit)};
  // A server of its own for the limit, so that using it up does not block the other pages the
  // script opens.
  ServerProcess few(limited);

  // The page as served by this server, not by the public URL the QR codes carry.
  const std::string base = "http://" + server.host() + ":" + std::to_string(server.port()) + "/verify/";
  // The issued number goes along with the address, as the script cannot work it out from the code.
  // An unknown code needs no preparation and is written out here.
  std::string command = "/usr/bin/python3 " ORIGIN_SOURCE_DIR "/tests/verify/verify_page.py --issued " +
                        base + certificate.code + " --number " + certificate.number + " --revoked " + base +
                        revoked.code + " --hostile " + base + hostile.code + " --unknown " + base +
                        "AAAAAAAAAAAAAAAAAAAAAAAA --limited http://" + few.host() + ":" +
                        std::to_string(few.port()) + "/verify/AAAAAAAAAAAAAAAAAAAAAAAA --limit " +
                        std::to_string(kLimit);
  // Pictures are taken only when the environment names a place for them; otherwise the option is
  // left out.
  if (const char* pictures = std::getenv("ORIGIN_VERIFY_SCREENSHOT"))
    command += std::string(" --screenshot ") + pictures;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace
}  // namespace chambertest
