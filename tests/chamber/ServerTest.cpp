// SPDX-License-Identifier: MIT
// Server methods and providers of origin-server, over HTTP against a real server.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "tests/chamber/ChamberFixture.h"

namespace chambertest {
namespace {

// Keeps the fields in the order the server sent them, so comparing the result with an expected
// list also checks the order. A missing part makes at() throw, which fails the test.
std::vector<Column> fieldsOf(const HttpAnswer& open) {
  std::vector<Column> out;
  for (const auto& f : open.body.at("fields"))
    out.push_back(
        {f.at("name").get<std::string>(), f.at("type").get<std::string>(), f.at("size").get<int>()});
  return out;
}

using MethodsTest = ChamberTest;

// A result comes as an array even for a single value, here [1]; a method without outputs gives an
// empty one.
TEST_F(MethodsTest, GetVerAnswersTheAcceptedVersionWithoutASession) {
  const auto a = newClient()->call("GetVer", json::array());
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, json({{"result", {1}}}));
}

// A refused login is still a successful call: the status is 200 and the result 0. What sets it
// apart from an accepted one is that value and the missing token.
TEST_F(MethodsTest, IsOkAcceptsOnlyTheRightPasswordAndHandsOutATokenOnSuccess) {
  struct Case {
    int registration;
    std::string password;
    int expected;
  };
  const std::vector<Case> cases{
      {kDemoRegistration, server().password(), 1},
      {kOtherRegistration, server().password(), 1},
      {kDemoRegistration, server().password() + "x", 0},
      {kDemoRegistration, "", 0},
      {9999, server().password(), 0},
      // the company id is not a registration number
      {kDemoId, server().password(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.registration) + " / '" + c.password + "'");
    // Compared as a difference, because the server's counter may already include earlier logins.
    const int checksBefore = server().stats().at("loginChecks");
    const auto a = newClient()->call("IsOk", json::array({c.registration, c.password}));
    // One password check each, whether or not the registration number exists.
    EXPECT_EQ(server().stats().at("loginChecks").get<int>() - checksBefore, 1);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, json({{"result", {c.expected}}}));
    if (c.expected == 1) {
      // The token must be exactly 64 lower-case hex digits, that is 32 bytes; regex_match accepts
      // nothing before or after them.
      EXPECT_TRUE(std::regex_match(a.sessionToken, std::regex("[0-9a-f]{64}"))) << a.sessionToken;
    } else {
      EXPECT_TRUE(a.sessionToken.empty());
    }
  }
}

// Both sessions belong to the same company, so this shows that LogOut goes by the token and not by
// the registration number. The order of the server's checks shows as well: with a surplus input
// the ended session gets 400 and not 401, so the inputs are checked before the session.
TEST_F(MethodsTest, LogOutEndsOnlyTheCallersSession) {
  auto leaving = loggedIn(kDemoRegistration);
  auto staying = loggedIn(kDemoRegistration);
  const auto a = leaving->call("LogOut", json::array());
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, json({{"result", json::array()}}));
  EXPECT_EQ(leaving->call("ComID", json::array({kDemoRegistration})).status, 401);
  EXPECT_EQ(leaving->call("LogOut", json::array()).status, 401) << "an ended session cannot end again";
  EXPECT_EQ(newClient()->call("LogOut", json::array()).status, 401) << "no session";
  EXPECT_EQ(leaving->call("LogOut", json::array({1})).status, 400) << "LogOut takes no inputs";
  EXPECT_EQ(staying->call("ComID", json::array({kDemoRegistration})).status, 200);
}

// A second login of the same company must not replace the first one, so both tokens are used after
// both logins were made.
TEST_F(MethodsTest, EachLoginGetsItsOwnTokenAndBothStayValid) {
  auto first = loggedIn(kDemoRegistration);
  auto second = loggedIn(kDemoRegistration);
  EXPECT_NE(first->token(), second->token());
  for (auto* c : {first.get(), second.get()})
    EXPECT_EQ(c->call("ComID", json::array({kDemoRegistration})).status, 200);
}

// Callers pass the registration number, while ComID answers with the company's id. The two are
// different numbers, and the lists are later opened with the id.
TEST_F(MethodsTest, CompanyNamesAndIdAnswerForTheSessionsRegistrationNumber) {
  EXPECT_EQ(demo->call("ComName", json::array({kDemoRegistration})).body,
            json({{"result", {"شركة الخليل للصناعات الغذائية"}}}));
  EXPECT_EQ(demo->call("ComNameE", json::array({kDemoRegistration})).body,
            json({{"result", {"Hebron Food Industries Co."}}}));
  EXPECT_EQ(demo->call("ComID", json::array({kDemoRegistration})).body, json({{"result", {kDemoId}}}));
  EXPECT_EQ(other->call("ComID", json::array({kOtherRegistration})).body, json({{"result", {kOtherId}}}));
}

// One call must show up in both the Arabic and the English list with the same text, since only one
// name is sent. The name is compared with its blanks, so trimming it anywhere on the way would
// fail the test.
TEST_F(MethodsTest, AddImpAddsAnImporterToBothLanguagesOfTheCompanysList) {
  const std::string name = "  شركة بيروت للتجارة ";  // sent as typed, blanks included
  const auto a = demo->call("AddImp", json::array({kDemoId, name, 422, "شارع الحمرا، بيروت"}));
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, json({{"result", json::array()}}));
  for (const char* provider : {"ImporterPR", "ImporterEPR"}) {
    const auto rows = rowsOf(demo->open(provider, {{"OrgID", kDemoId}}));
    ASSERT_FALSE(rows.empty());
    // Relies on the list putting the newest importer last; the same holds for items and producers
    // in the next test.
    const json& added = rows.back();
    EXPECT_EQ(added.at("Description"), name) << provider;
    EXPECT_EQ(added.at("CountryID"), 422);
    EXPECT_EQ(added.at("FullAddress"), "شارع الحمرا، بيروت");
    EXPECT_EQ(added.at("OrganizationID"), kDemoId);
    EXPECT_EQ(added.at("CreatedBy"), kDemoId);
    // The date is the server's own, so only its form is checked: date and time joined by T,
    // without fractions or a zone.
    EXPECT_TRUE(std::regex_match(added.at("CreationDate").get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
  }
}

// The caller sends just its company id and a name. The server has to add the rest: a key for the
// item and a city for the producer.
TEST_F(MethodsTest, AddItemAndAddProdAddToTheCompanysListsWithServerKeys) {
  ASSERT_EQ(demo->call("AddItem", json::array({kDemoId, "دبس الخروب"})).status, 200);
  ASSERT_EQ(demo->call("AddProd", json::array({kDemoId, "معصرة دورا"})).status, 200);
  for (const char* provider : {"ItemsPR", "ItemsEPR"}) {
    const auto rows = rowsOf(demo->open(provider, {{"OrgID", kDemoId}}));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().at("Description"), "دبس الخروب");
    EXPECT_EQ(rows.back().at("OrganizationID"), kDemoId);
    // the key is a whole number written as text, and unique in the list
    std::set<std::string> keys;
    for (const auto& r : rows) {
      EXPECT_TRUE(std::regex_match(r.at("ProductID").get<std::string>(), std::regex("[1-9][0-9]*")));
      keys.insert(r.at("ProductID").get<std::string>());
    }
    // A set drops repeated keys, so it is as large as the list only if no key occurs twice.
    EXPECT_EQ(keys.size(), rows.size());
  }
  const auto producers = rowsOf(demo->open("ProPR", {{"OrgID", kDemoId}}));
  ASSERT_FALSE(producers.empty());
  EXPECT_EQ(producers.back().at("Description"), "معصرة دورا");
  EXPECT_EQ(producers.back().at("CityID"), 318) << "a new producer lies in the company's city";
}

// The row count before and after shows that the refusal comes before anything is stored, not
// merely that an error is reported.
TEST_F(MethodsTest, AddImpRefusesACountryThatIsNotInTheListAndAddsNothing) {
  const auto before = rowsOf(demo->open("ImporterPR", {{"OrgID", kDemoId}})).size();
  const auto a = demo->call("AddImp", json::array({kDemoId, "Nowhere Ltd", 999, "Somewhere"}));
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body.at("error"), "Country 999 does not exist");
  EXPECT_EQ(rowsOf(demo->open("ImporterPR", {{"OrgID", kDemoId}})).size(), before);
}

// `company` says how the list is opened: true means by a logged-in client with an OrgID, false
// means by a new client without a session.
struct ProviderCase {
  const char* name;
  std::vector<Column> fields;
  bool company;
};

// GoogleTest finds this function by the type's namespace and uses it to print the parameter.
// Without it a failure would show the struct's raw bytes, so it has to stay in the same namespace
// as ProviderCase.
void PrintTo(const ProviderCase& c, std::ostream* os) {
  *os << c.name;
}

// The Arabic and English list of a pair share one layout, so a column added to only one of them on
// the server fails a case. Names are compared letter by letter, including the spelling of
// TrasportationMethodID. Types without a length have size 0.
std::vector<ProviderCase> providerCases() {
  const std::vector<Column> countries{
      {"CountryID", "integer", 0}, {"CountryCode", "text8", 6}, {"Description", "text", 100}};
  const std::vector<Column> currencies{{"CurrencyID", "integer", 0}, {"Description", "text", 100}};
  const std::vector<Column> transport{{"Description", "text8", 20}, {"TrasportationMethodID", "integer", 0}};
  const std::vector<Column> units{
      {"MeasureUnitTypeID", "integer", 0}, {"MeasureUnitID", "integer", 0}, {"Description", "text", 100}};
  const std::vector<Column> items{{"ProductID", "text8", 10},
                                  {"ProductCategoryID", "integer", 0},
                                  {"Description", "text", 1000},
                                  {"OrganizationID", "integer", 0}};
  const std::vector<Column> producers{
      {"PID1", "integer", 0}, {"CityID", "integer", 0}, {"Description", "text", 100}};
  const std::vector<Column> importers{{"AgentOrganizationID", "integer", 0}, {"OrganizationID", "integer", 0},
                                      {"CountryID", "integer", 0},           {"FullAddress", "text", 128},
                                      {"CreationDate", "datetime", 0},       {"CreatedBy", "integer", 0},
                                      {"Description", "text", 100}};
  const std::vector<Column> certList{{"CERTIFICATEDATE", "date", 0},
                                     {"BILLSERIAL", "text", 128},
                                     {"BILLDATE", "date", 0},
                                     {"COMID", "integer", 0},
                                     {"KARVENID", "integer", 0},
                                     // the chamber's side, read-only for the company
                                     {"STATUS", "integer", 0},
                                     {"SERIALNUMBER", "text", 50},
                                     {"REASON", "text", 500},
                                     {"ISSUEDATE", "date", 0}};
  return {
      {"CountryPR", countries, false}, {"CountryEPR", countries, false}, {"CurPR", currencies, false},
      {"CurEPR", currencies, false},   {"TransPR", transport, false},    {"TransEPR", transport, false},
      {"UnitPR", units, false},        {"UnitEPR", units, false},        {"Unit2PR", units, false},
      {"Unit2EPR", units, false},      {"Unit3PR", units, false},        {"Unit3EPR", units, false},
      {"ItemsPR", items, true},        {"ItemsEPR", items, true},        {"ProPR", producers, true},
      {"ProEPR", producers, true},     {"ImporterPR", importers, true},  {"ImporterEPR", importers, true},
      {"CertListPR", certList, true},
  };
}

class ProviderLayoutTest : public ChamberTest, public ::testing::WithParamInterface<ProviderCase> {};

// Checks names, types, sizes and order at once. A row is an array without names, so it must hold
// one value per field for a reader to match the two.
TEST_P(ProviderLayoutTest, ServesExactlyTheFieldsOfItsRowLayout) {
  const auto& c = GetParam();
  const auto a = c.company ? demo->open(c.name, {{"OrgID", kDemoId}}) : newClient()->open(c.name);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(fieldsOf(a), c.fields);
  for (const auto& row : a.body.at("rows")) ASSERT_EQ(row.size(), c.fields.size());
  // The certificate list is left out because certificates come from the companies' own inserts, so
  // it may well be empty here.
  if (std::string(c.name) != "CertListPR") {
    EXPECT_FALSE(a.body.at("rows").empty()) << "the demo database fills every list";
  }
}

// Names each test after its provider. GoogleTest accepts only letters, digits and underscores
// here, and no name twice, so provider names in the table must keep to that.
INSTANTIATE_TEST_SUITE_P(AllLists, ProviderLayoutTest, ::testing::ValuesIn(providerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Asks for an id that selects nothing, so the answer is the bare layout: the 86 columns of the
// record followed by five more, 91 in all.
TEST_F(ChamberTest, CertificateProviderServesThe86ColumnsInTheRecordsOrderThenTheChambers) {
  const auto a = demo->open(kCertificate, {{"COMID", kDemoId}, {"KARVENID", -1}});
  ASSERT_EQ(a.status, 200) << a.body;
  std::vector<Column> expected = certificateColumns();
  expected.insert(expected.end(), {{"REASON", "text", 500},
                                   {"ISSUEDATE", "date", 0},
                                   {"DECISIONDATE", "date", 0},
                                   {"VERIFYURL", "text", 300},
                                   {"EXPORTERNAME", "text", 2000}});
  EXPECT_EQ(fieldsOf(a), expected);
  // Pins the length of the shared expected list, so that a column dropped from it by mistake is
  // noticed here.
  EXPECT_EQ(certificateColumns().size(), 86u);
  EXPECT_TRUE(a.body.at("rows").empty()) << "KARVENID -1 selects no certificate";
}

// Returns the first match, or a null json when there is none; callers test is_object() before they
// read a field. A row without the key makes at() throw.
json findRow(const std::vector<json>& rows, const char* key, const json& value) {
  for (const auto& r : rows)
    if (r.at(key) == value) return r;
  return json();
}

// Looks up the same id in both lists of a pair, so 400 must give the Arabic name in CountryPR and
// "Jordan" in CountryEPR. The lookups use a new client, as these lists need no session.
TEST_F(ChamberTest, SharedListsCarryTheArabicOrEnglishNamesOfTheirLanguage) {
  struct Case {
    const char* provider;
    const char* key;
    json id;
    const char* description;
  };
  const std::vector<Case> cases{
      {"CountryPR", "CountryID", 400, "الأردن"},      {"CountryEPR", "CountryID", 400, "Jordan"},
      {"CountryPR", "CountryID", 276, "ألمانيا"},     {"CountryEPR", "CountryID", 276, "Germany"},
      {"CurPR", "CurrencyID", 2, "الدولار الأمريكي"}, {"CurEPR", "CurrencyID", 2, "US Dollar"},
      {"TransPR", "TrasportationMethodID", 2, "بري"}, {"TransEPR", "TrasportationMethodID", 2, "By land"},
      {"UnitPR", "MeasureUnitID", 1, "كيلوغرام"},     {"UnitEPR", "MeasureUnitID", 1, "Kilogram"},
      {"Unit3EPR", "MeasureUnitID", 21, "Carton"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    const json row = findRow(rowsOf(newClient()->open(c.provider)), c.key, c.id);
    ASSERT_TRUE(row.is_object());
    EXPECT_EQ(row.at("Description"), c.description);
  }
  const json jordan = findRow(rowsOf(newClient()->open("CountryEPR")), "CountryID", 400);
  EXPECT_EQ(jordan.at("CountryCode"), "JO");
  // A lower bound and not an exact count, so the list may gain or lose an entry without breaking
  // the test.
  EXPECT_GT(rowsOf(newClient()->open("CountryPR")).size(), 240u) << "every ISO 3166 country";
}

// UnitPR must hold only kind 1, Unit2PR only kind 2 and Unit3PR only kind 3, and their English
// lists the same. The check for an empty list comes first, because the loop over no rows would
// pass.
TEST_F(ChamberTest, EachUnitListOffersOneKindOfUnit) {
  const std::vector<std::pair<const char*, int>> lists{{"UnitPR", 1},   {"UnitEPR", 1}, {"Unit2PR", 2},
                                                       {"Unit2EPR", 2}, {"Unit3PR", 3}, {"Unit3EPR", 3}};
  for (const auto& [provider, kind] : lists) {
    const auto rows = rowsOf(newClient()->open(provider));
    ASSERT_FALSE(rows.empty()) << provider;
    for (const auto& r : rows) EXPECT_EQ(r.at("MeasureUnitTypeID"), kind) << provider;
  }
}

// Opens each list as two different companies. Both answers must have rows, or the loops over them
// would prove nothing.
TEST_F(ChamberTest, CompanyListsHoldOnlyTheCompanysOwnRows) {
  for (const char* provider : {"ItemsPR", "ItemsEPR", "ImporterPR", "ImporterEPR"}) {
    const auto mine = rowsOf(demo->open(provider, {{"OrgID", kDemoId}}));
    const auto theirs = rowsOf(other->open(provider, {{"OrgID", kOtherId}}));
    ASSERT_FALSE(mine.empty());
    ASSERT_FALSE(theirs.empty());
    for (const auto& r : mine) EXPECT_EQ(r.at("OrganizationID"), kDemoId) << provider;
    for (const auto& r : theirs) EXPECT_EQ(r.at("OrganizationID"), kOtherId) << provider;
  }
  // The producer layout has no OrganizationID to check, so ownership is tested indirectly: no PID1
  // in the other company's list may occur in this one's.
  const auto mine = rowsOf(demo->open("ProEPR", {{"OrgID", kDemoId}}));
  const auto theirs = rowsOf(other->open("ProEPR", {{"OrgID", kOtherId}}));
  for (const auto& r : theirs) EXPECT_FALSE(findRow(mine, "PID1", r.at("PID1")).is_object());
}

// Sorts the importers by country code into two groups and needs at least one in each. Only the
// codes in the set count as Arab, so a demo importer from a country missing here would land in the
// other group.
TEST_F(ChamberTest, DemoImportersLieInArabAndNonArabCountries) {
  const std::set<int> arab{400, 682, 784, 414, 634, 512, 48, 818, 422, 760, 368, 275};
  bool arabSeen = false, otherSeen = false;
  // The conditional picks one of the two flags and the assignment sets it, so each importer marks
  // exactly one.
  for (const auto& r : rowsOf(demo->open("ImporterEPR", {{"OrgID", kDemoId}}))) {
    (arab.count(r.at("CountryID").get<int>()) ? arabSeen : otherSeen) = true;
  }
  EXPECT_TRUE(arabSeen);
  EXPECT_TRUE(otherSeen);
}

// A forgotten OrgID gives a normal answer without rows: neither an error nor the rows of every
// company.
TEST_F(ChamberTest, CompanyListOpenedWithoutOrgIdIsEmpty) {
  for (const char* provider : {"ItemsPR", "ProEPR", "ImporterPR", "CertListPR"}) {
    const auto a = demo->open(provider);
    EXPECT_EQ(a.status, 200) << provider << a.body;
    EXPECT_TRUE(a.body.at("rows").empty()) << provider;
  }
}

// Newest means the highest KARVENID. The strict comparison of neighbours also rules out the same
// certificate appearing twice, and the two inserts make sure there is at least one pair to
// compare.
TEST_F(ChamberTest, CertificateListIsNewestFirst) {
  const int first = insertCertificate(*demo, kDemoId, "LIST-A");
  const int second = insertCertificate(*demo, kDemoId, "LIST-B");
  EXPECT_GT(second, first);
  const auto rows = rowsOf(demo->open("CertListPR", {{"OrgID", kDemoId}}));
  ASSERT_GE(rows.size(), 2u);
  for (std::size_t i = 1; i < rows.size(); ++i)
    EXPECT_GT(rows[i - 1].at("KARVENID").get<int>(), rows[i].at("KARVENID").get<int>());
  EXPECT_EQ(rows.front().at("KARVENID"), second);
  EXPECT_EQ(rows.front().at("COMID"), kDemoId);
  EXPECT_EQ(rows.front().at("BILLSERIAL"), "LIST-B");
}

// Compares two readings of the counters around two GetVer calls. The total must rise by exactly 2,
// so reading the stats must not count itself.
TEST_F(ChamberTest, HealthAndStatsAnswer) {
  auto client = newClient();
  // This call also opens the client's connection before the first reading. Without it, the first
  // GetVer would connect and the connection counts would differ by one.
  EXPECT_EQ(client->get("/datasnap/health").body, json({{"status", "ok"}}));
  const auto before = server().stats();
  client->call("GetVer", json::array());
  client->call("GetVer", json::array());
  const auto after = server().stats();
  const std::string getVer = "/datasnap/rest/TServerMethods1/GetVer";
  // A path that has not been called yet may be missing from the stats, and value() then counts it
  // as 0, so the check holds whether or not GetVer was used before.
  EXPECT_EQ(after.at("paths").value(getVer, 0), before.at("paths").value(getVer, 0) + 2);
  EXPECT_EQ(after.at("total").get<int>(), before.at("total").get<int>() + 2);
  EXPECT_EQ(after.at("connections").get<int>(), before.at("connections").get<int>())
      << "a keep-alive client reuses the connection it made for /health";
}

}  // namespace
}  // namespace chambertest
