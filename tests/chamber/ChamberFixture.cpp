// SPDX-License-Identifier: MIT
#include "tests/chamber/ChamberFixture.h"

namespace chambertest {

// Created once per test suite and shared by its tests, so what one test stores is still there for
// the next.
std::unique_ptr<ServerProcess> ChamberTest::server_;
// Taken from one log-in per company and handed to new clients in SetUp, which spares each test a
// log-in of its own.
std::string ChamberTest::demoToken_;
std::string ChamberTest::otherToken_;

// Returns one list, built on the first call. A family becomes four neighbouring columns:
// CERTIFICATEPRODUCTID, the tenth entry, fills positions 10 to 13. The order matters, because
// certificateRow derives its values from the position.
const std::vector<Column>& certificateColumns() {
  static const std::vector<Column> columns = [] {
    // name, type, size, and whether it is a family of four goods-line columns NAME_1..NAME_4
    struct ColumnEntry {
      const char* name;
      const char* type;
      int size;
      bool lines;
    };
    // CURRENCYID and PRODUCERID stand here twice on purpose, once as a single column and once as a
    // family, which gives CURRENCYID as well as CURRENCYID_1 to CURRENCYID_4. The size counts for
    // text columns and is 0 elsewhere.
    const std::vector<ColumnEntry> entries{
        {"CERTLANG", "integer", 0, false},
        {"COMID", "integer", 0, false},
        {"INSERTDATE", "datetime", 0, false},
        {"ACCUMULATIONCOUNTRYID", "integer", 0, false},
        {"APPLYACCUMULATION", "integer", 0, false},
        {"BILLDATE", "date", 0, false},
        {"BILLSERIAL", "text", 128, false},
        {"CERTIFICATEDATE", "date", 0, false},
        {"CERTIFICATENOTE", "text", 200, false},
        {"CERTIFICATEPRODUCTID", "integer", 0, true},
        {"CURRENCYID", "integer", 0, false},
        {"CURRENCYID", "integer", 0, true},
        {"EXPORTATIONCENTERCITYID", "integer", 0, false},
        {"EXPORTERCITYID", "integer", 0, false},
        {"IMPORTATIONCENTERCOUNTRYID", "integer", 0, false},
        {"IMPORTATIONCENTERFULLADDRESS", "text", 200, false},
        {"IMPORTERAGENTORGANIZATION", "integer", 0, false},
        {"IMPORTERCOUNTRYID", "integer", 0, false},
        {"IMPORTERFULLADDRESS", "text", 128, false},
        {"LOCALINPUTSRATIO", "number", 0, false},
        {"NETWEIGHT", "number", 0, true},
        {"NUMBEROFPACKAGES", "integer", 0, true},
        {"OPERATIONTOTALAMOUNT", "number", 0, false},
        {"OPERATIONTOTALAMOUNTINCHARACTERS", "text", 200, false},
        {"PACKAGEUNITID", "integer", 0, true},
        {"PRDID", "integer", 0, false},
        {"PRODUCERCITYID", "integer", 0, false},
        {"PRICEFORLOCALINPUTSRATIO", "number", 0, false},
        {"PRODUCERID", "integer", 0, false},
        {"PRODUCERID", "integer", 0, true},
        {"PRODUCTID", "text", 10, true},
        {"PRODUCTNAME", "text", 1000, true},
        {"PROVIDEDSERVICEID", "integer", 0, false},
        {"QUANTITY", "number", 0, true},
        {"QUANTITYUNITID", "integer", 0, true},
        {"KARVENID", "integer", 0, false},
        {"SERIALNUMBER", "text", 50, false},
        {"STATUS", "integer", 0, false},
        {"TOTALAMOUNT", "number", 0, true},
        {"TRADEMARKID", "integer", 0, true},
        {"TRANSPORTATIONDATE", "date", 0, false},
        {"TRASPORTATIONMETHODID", "integer", 0, false},
        {"WEIGHT", "number", 0, true},
        {"WEIGHTUNITID", "integer", 0, true},
    };
    std::vector<Column> out;
    for (const auto& s : entries) {
      if (!s.lines) {
        out.push_back({s.name, s.type, s.size});
        continue;
      }
      for (int line = 1; line <= 4; ++line)
        out.push_back({std::string(s.name) + "_" + std::to_string(line), s.type, s.size});
    }
    return out;
  }();
  return columns;
}

// Fills each column from seed * 1000 + position, so equal arguments give equal rows and a value
// stored in the wrong column stands out. With seed 3, APPLYACCUMULATION at position 5 gets 3005.
json certificateRow(int companyId, const std::string& billSerial, int seed) {
  json row = json::object();
  int i = 0;
  for (const auto& c : certificateColumns()) {
    ++i;
    const int n = seed * 1000 + i;
    if (c.type == "integer") {
      row[c.name] = n;
    } else if (c.type == "number") {
      row[c.name] = n + 0.1;  // not exact in binary: the round trip must keep every bit
    } else if (c.type == "text") {
      // The prefix takes 5 bytes in UTF-8, so with a four-digit number the text has 9 and fits the
      // smallest column of 10. size() counts bytes, which is stricter than a limit in characters;
      // a text that is too long falls back to the number alone.
      const std::string text = "نص " + std::to_string(n);
      row[c.name] = text.size() > static_cast<std::size_t>(c.size) ? std::to_string(n) : text;
    } else if (c.type == "date") {
      // i % 19 runs from 0 to 18, so the day lies between 10 and 28: two digits without padding,
      // and valid in February.
      row[c.name] = "2024-02-" + std::to_string(10 + i % 19);
    } else {
      // Likewise i % 49 keeps the seconds between 10 and 58.
      row[c.name] = "2024-03-05T10:20:" + std::to_string(10 + i % 49);
    }
  }
  // These assignments must follow the loop, which has put generated values into the same columns.
  row["KARVENID"] = 0;
  row["COMID"] = companyId;
  row["CERTLANG"] = 1;
  row["BILLSERIAL"] = billSerial;
  row["CERTIFICATENOTE"] = nullptr;
  // What a company's client writes into the chamber's side: a new certificate is submitted, unnumbered.
  row["STATUS"] = 1;
  row["SERIALNUMBER"] = nullptr;
  return row;
}

// Joins the column names in fields with the values in rows, which come by position: the names
// COMID and STATUS with the row [5, 1] give {"COMID": 5, "STATUS": 1}. An answer without fields or
// rows, such as an error, makes at() throw.
std::vector<json> rowsOf(const HttpAnswer& open) {
  std::vector<json> out;
  const auto& fields = open.body.at("fields");
  for (const auto& r : open.body.at("rows")) {
    json row = json::object();
    for (std::size_t i = 0; i < fields.size(); ++i) row[fields[i].at("name").get<std::string>()] = r.at(i);
    out.push_back(std::move(row));
  }
  return out;
}

// delta must already be an array. With maxErrors 0 the first refused change undoes the whole
// apply; with -1 the changes that succeed are kept.
json applyBody(int companyId, const json& delta, int maxErrors) {
  return {{"params", {{"COMID", companyId}, {"KARVENID", -1}}}, {"maxErrors", maxErrors}, {"delta", delta}};
}

// The clients are local and just their tokens outlive this function. A failed ASSERT returns at
// once and leaves the remaining tokens unset.
void ChamberTest::SetUpTestSuite() {
  server_ = std::make_unique<ServerProcess>();
  HttpTestClient a(server_->host(), server_->port());
  ASSERT_EQ(a.logIn(kDemoRegistration, server_->password()), 1);
  demoToken_ = a.token();
  HttpTestClient b(server_->host(), server_->port());
  ASSERT_EQ(b.logIn(kOtherRegistration, server_->password()), 1);
  otherToken_ = b.token();
}

void ChamberTest::TearDownTestSuite() {
  // The pointer is static, so without this the server would run on after the suite's last test.
  server_.reset();
}

void ChamberTest::SetUp() {
  // Fatal, because newClient() asks the server for its host and port.
  ASSERT_TRUE(server_) << "the server did not start";
  demo = newClient();
  demo->setToken(demoToken_);
  other = newClient();
  other->setToken(otherToken_);
}

// The client has no token yet and so counts as having no session until setToken or logIn is
// called.
std::unique_ptr<HttpTestClient> ChamberTest::newClient() const {
  return std::make_unique<HttpTestClient>(server_->host(), server_->port());
}

std::unique_ptr<HttpTestClient> ChamberTest::loggedIn(int registration) const {
  auto client = newClient();
  // EXPECT and not ASSERT, since ASSERT needs a function that returns void. The client is returned
  // even if the log-in failed.
  EXPECT_EQ(client->logIn(registration, server_->password()), 1);
  return client;
}

// Inserts a generated row and finds its key by looking the serial up in the list, because the
// answer to an apply reports errors and not the new number. If a serial occurs more than once, the
// first row in the list wins. Returns -1 and records a failure if none matches.
int ChamberTest::insertCertificate(HttpTestClient& client, int companyId, const std::string& billSerial,
                                   int seed) {
  const auto a = client.apply(
      kCertificate,
      applyBody(companyId,
                json::array({{{"op", "insert"}, {"new", certificateRow(companyId, billSerial, seed)}}})));
  EXPECT_EQ(a.status, 200) << a.body;
  // A missing errorCount reads as -1 and so fails the check instead of passing for zero.
  EXPECT_EQ(a.body.value("errorCount", -1), 0) << a.body;
  const auto list = client.open("CertListPR", {{"OrgID", companyId}});
  for (const auto& row : rowsOf(list))
    if (row.at("BILLSERIAL") == billSerial) return row.at("KARVENID").get<int>();
  ADD_FAILURE() << "certificate " << billSerial << " is not in the list";
  return -1;
}

// Returns a null value if the company has no certificate with this number, which the tests use to
// see that one is gone or out of reach.
json ChamberTest::readCertificate(HttpTestClient& client, int companyId, int karvenId) {
  const auto a = client.open(kCertificate, {{"COMID", companyId}, {"KARVENID", karvenId}});
  EXPECT_EQ(a.status, 200) << a.body;
  const auto rows = rowsOf(a);
  EXPECT_LE(rows.size(), 1u);
  return rows.empty() ? json() : rows.front();
}

}  // namespace chambertest
