// SPDX-License-Identifier: MIT
// The reference lists of the main window against a real origin-server, counting the requests it answers.
#include <sqlite3.h>

#include <set>
#include <stdexcept>
#include <string>

#include "platform/remote/Connection.h"
#include "platform/ui/LookupBox.h"
#include "server/ServerContract.h"
#include "tests/forms/CertificateHarness.h"

namespace formstest {
namespace {

using platform::data::DataSet;
using platform::data::Value;

/// A server of its own, since these tests add rows to the demo company's lists.
class Lists : public CertificateTest {
 protected:
  /// Adds an item to the demo company through a session of the test's own; returns nothing, as AddItem.
  static void addItem(const std::string& name) {
    // This connection is separate from the window's own, so a list the window has already opened
    // keeps its old rows until it reloads.
    platform::remote::Connection connection(platform::remote::Endpoint::parse(server().address()));
    connection.open();
    server::ServerMethods methods(connection);
    // The login has to succeed before AddItem is called. Any result other than 1 is thrown, so a
    // failed login shows up here and not later as a row that never appeared.
    if (methods.IsOk(server().demoRegistration(), server().password()) != 1)
      throw std::runtime_error("login");
    methods.AddItem(testsupport::ServerProcess::kDemoCompanyId, name);
  }

  /// Writes an item with a chosen key straight into the server's database.
  static void insertItem(int id, const std::string& name) {
    // AddItem is given only a company and a name, so a test that needs a particular id writes the
    // row itself. A window sees the row only if its list is fetched afterwards, so call this
    // before the list is opened.
    sqlite3* db = nullptr;
    if (sqlite3_open(server().dbPath().c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite open");
    // The server process works on the same database file. With the timeout, SQLite retries for up
    // to five seconds while the file is locked instead of failing at once with SQLITE_BUSY.
    constexpr int kBusyMilliseconds = 5000;
    sqlite3_busy_timeout(db, kBusyMilliseconds);
    const std::string sql = "INSERT INTO item (id, organisation_id, category_id, name_ar, name_en) VALUES (" +
                            std::to_string(id) + ", " +
                            std::to_string(testsupport::ServerProcess::kDemoCompanyId) + ", 1, '" + name +
                            "', '" + name + "')";
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // SQLite allocates the message and the caller frees it, so the text is copied first. The
    // pointer stays null on success, which sqlite3_free accepts. The result code is checked only
    // after the close, so the handle is released on the failing path as well.
    const std::string text = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("sqlite: " + text);
  }

  // Reads the column by row number, so position i of the result is row i of the list and back() is
  // its last row. A cell that holds anything but a string makes std::get throw.
  static std::vector<std::string> descriptions(const DataSet& list) {
    std::vector<std::string> out;
    for (int row = 0; row < list.recordCount(); ++row)
      out.push_back(std::get<std::string>(list.valueAt(row, list.field("Description").index())));
    return out;
  }
};

TEST_F(Lists, ASecondOpenSendsNothing) {
  const auto frm = logIn(kArabic);
  // Lists among these six need the company's id before they open; without it the server would
  // return no rows and the row check below would fail. The others are opened without the
  // parameter.
  const std::set<DataSet*> companyLists{&frm->data().ItemsPR,     &frm->data().ItemsPRE,
                                        &frm->data().ProPRDS,     &frm->data().ProPREDS,
                                        &frm->data().ImporterCDS, &frm->data().ImporterCEDS};
  for (DataSet* list : frm->data().referenceLists()) {
    SCOPED_TRACE(list->name());
    if (companyLists.contains(list)) list->setParam(server::providers::kParamOrgID, frm->UserOrgID);
    // The count is taken afresh for each provider just before the open, so requests made by the
    // login or by earlier rounds do not matter. The first open must add exactly one, and the
    // second, on an active list, none.
    const int before = opensOf(*frm, server(), list->providerName());
    list->open();
    EXPECT_EQ(opensOf(*frm, server(), list->providerName()), before + 1);
    const int rows = list->recordCount();
    EXPECT_GT(rows, 0);
    list->open();
    EXPECT_EQ(opensOf(*frm, server(), list->providerName()), before + 1);
    EXPECT_EQ(list->recordCount(), rows);
  }
  // Without this check an empty collection would skip the loop and pass. It also makes a list
  // added or removed later show up here.
  EXPECT_EQ(frm->data().referenceLists().size(), 18u);
}

TEST_F(Lists, OpeningTheRecordOpensItsThreeLookupListsOnlyWhenClosed) {
  const auto frm = logIn(kArabic);
  // CountryPR is opened beforehand to be the lookup list that is already active. The counts are
  // taken after that, so openRecord() must leave this one unchanged and raise the other two by
  // one.
  frm->data().CountryPR.open();
  const int countryPR = opensOf(*frm, server(), "CountryPR");
  const int countryE = opensOf(*frm, server(), "CountryEPR");
  const int producersE = opensOf(*frm, server(), "ProEPR");
  const int record = opensOf(*frm, server(), "DataSetProvider1");

  // The record's parameters are set before openRecord(), because that call also opens the record
  // itself, through DataSetProvider1.
  frm->data().ClientDataSet1.setParam("KARVENID", -1);
  frm->data().ClientDataSet1.setParam("COMID", frm->UserOrgID);
  frm->data().openRecord();
  EXPECT_EQ(opensOf(*frm, server(), "CountryPR"), countryPR);
  EXPECT_EQ(opensOf(*frm, server(), "CountryEPR"), countryE + 1);
  EXPECT_EQ(opensOf(*frm, server(), "ProEPR"), producersE + 1);
  EXPECT_EQ(opensOf(*frm, server(), "DataSetProvider1"), record + 1);
  // Nothing set the English producers' OrgID in an Arabic session: opened empty.
  EXPECT_TRUE(frm->data().ProPREDS.isActive());
  EXPECT_EQ(frm->data().ProPREDS.recordCount(), 0);

  // Only the record is closed, so the lookup lists are still active. The second openRecord()
  // therefore sends a single request: the record's count reaches two above the start while the
  // lookup counts stay where they were.
  frm->data().ClientDataSet1.close();
  frm->data().openRecord();
  EXPECT_EQ(opensOf(*frm, server(), "CountryEPR"), countryE + 1);
  EXPECT_EQ(opensOf(*frm, server(), "ProEPR"), producersE + 1);
  EXPECT_EQ(opensOf(*frm, server(), "DataSetProvider1"), record + 2);
}

TEST_F(Lists, ReloadFetchesAgainAndShowsARowAddedMeanwhile) {
  const auto frm = logIn(kArabic);
  openSheetLists(*frm);
  startCertificate(*frm);
  // The row count is taken before the item is added. It serves both as the number of old rows and
  // as the index of the new one: with 5 rows at first, the added item is row 5.
  const int rows = frm->data().ItemsPR.recordCount();
  const std::string added = "صنف أضيف للتو";
  addItem(added);

  const int before = opensOf(*frm, server(), "ItemsPR");
  // Opening an active list fetches nothing, so neither the data set nor the box bound to it knows
  // of the new item yet.
  frm->data().ItemsPR.open();
  EXPECT_EQ(frm->data().ItemsPR.recordCount(), rows);
  EXPECT_EQ(control<platform::ui::LookupBox>(*frm, "DBLookupComboBox4")->count(), rows);
  frm->data().ItemsPR.reload();
  EXPECT_EQ(opensOf(*frm, server(), "ItemsPR"), before + 1);
  // This has to be an ASSERT, because the lines below read the last row and the box item at index
  // rows, which exist only if the reload brought the item.
  ASSERT_EQ(frm->data().ItemsPR.recordCount(), rows + 1);
  EXPECT_EQ(descriptions(frm->data().ItemsPR).back(), added);
  // Every box of the list offers it at once.
  for (auto* box : {control<platform::ui::LookupBox>(*frm, "DBLookupComboBox4"),
                    control<platform::ui::LookupBox>(*frm, "DBLookupComboBox12"),
                    control<platform::ui::LookupBox>(*frm, "DBLookupComboBox16"),
                    control<platform::ui::LookupBox>(*frm, "DBLookupComboBox20")})
    EXPECT_EQ(box->itemText(rows).toStdString(), added);
}

TEST_F(Lists, AnOrgIdSetAfterOpeningChangesNothingUntilReload) {
  const auto frm = logIn(kEnglish);
  // The data set is named ItemsPRE but its requests go to the provider ItemsEPR, so the counts are
  // asked for under that name.
  const int before = opensOf(*frm, server(), "ItemsEPR");
  frm->data().ItemsPRE.open();  // no OrgID yet: the server names no company, so no rows
  EXPECT_EQ(frm->data().ItemsPRE.recordCount(), 0);
  frm->data().ItemsPRE.setParam(server::providers::kParamOrgID, frm->UserOrgID);
  // The list is already active, though empty, so this open neither sends a request nor applies the
  // new parameter. The count stays at one above the start until reload() makes it two.
  frm->data().ItemsPRE.open();
  EXPECT_EQ(frm->data().ItemsPRE.recordCount(), 0);
  EXPECT_EQ(opensOf(*frm, server(), "ItemsEPR"), before + 1);
  frm->data().ItemsPRE.reload();
  EXPECT_EQ(opensOf(*frm, server(), "ItemsEPR"), before + 2);
  EXPECT_GT(frm->data().ItemsPRE.recordCount(), 0);
}

TEST_F(Lists, AFailedOpenRaisesTheServersTextAndLeavesTheListClosed) {
  const auto frm = logIn(kArabic);
  // A second list is opened first, to show that the failure of one list leaves the others open
  // with their rows.
  frm->data().CountryPR.open();
  // The session belongs to the demo company, so asking for the second company's importers must be
  // refused.
  frm->data().ImporterCDS.setParam(server::providers::kParamOrgID,
                                   testsupport::ServerProcess::kSecondCompanyId);
  try {
    frm->data().ImporterCDS.open();
    FAIL() << "another company's importers were opened";
  } catch (const platform::remote::RemoteError& error) {
    // 403 is the HTTP status for a forbidden request. The server's text has to reach the caller
    // too, and it must name the parameter that was refused.
    EXPECT_EQ(error.status(), 403);
    EXPECT_NE(std::string(error.what()).find("OrgID"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(frm->data().ImporterCDS.isActive());
  EXPECT_TRUE(frm->data().CountryPR.isActive());
  EXPECT_GT(frm->data().CountryPR.recordCount(), 0);
}

TEST_F(Lists, TwoRowsWithOneDescriptionAreBothOfferedAndThePickedKeyIsStored) {
  const std::string twin = "Twin item";
  // Both items are added before the window logs in, so the first fetch of the list already
  // contains them.
  addItem(twin);
  addItem(twin);
  const auto frm = logIn(kEnglish);
  openSheetLists(*frm);
  startCertificate(*frm);
  DataSet& items = frm->data().ItemsPRE;
  // Collects the box positions that show the twin text. The same numbers are used below as rows of
  // the data set, so box item i must stand for row i.
  std::vector<int> rows;
  for (int i = 0; i < control<platform::ui::LookupBox>(*frm, "DBLookupComboBox25")->count(); ++i)
    if (control<platform::ui::LookupBox>(*frm, "DBLookupComboBox25")->itemText(i).toStdString() == twin)
      rows.push_back(i);
  ASSERT_EQ(rows.size(), 2u);
  std::set<std::int32_t> stored;
  for (int row : rows) {
    ASSERT_TRUE(control<platform::ui::LookupBox>(*frm, "DBLookupComboBox25")->pick(row));
    // The list holds ProductID as text while the certificate column holds an integer, so a key
    // "57" has to be stored as 57.
    const std::string key = std::get<std::string>(items.valueAt(row, items.field("ProductID").index()));
    EXPECT_EQ(frm->data().ClientDataSet1.field("CERTIFICATEPRODUCTID_1").value(), Value{std::stoi(key)});
    // The shown text is the same for both twins, so only the row number tells which of them the
    // box displays.
    EXPECT_EQ(control<platform::ui::LookupBox>(*frm, "DBLookupComboBox25")->shownRow(), row);
    stored.insert(frm->data().ClientDataSet1.field("CERTIFICATEPRODUCTID_1").asInteger());
  }
  // A set drops duplicates, so a size of two proves that the picks stored two different keys.
  EXPECT_EQ(stored.size(), 2u);
}

TEST_F(Lists, AMissingKeyShowsNothingAndKeepsTheKey) {
  const auto frm = logIn(kEnglish);
  openSheetLists(*frm);
  startCertificate(*frm);
  DataSet& record = frm->data().ClientDataSet1;
  // The test relies on none of the lists having a row with this key.
  constexpr std::int32_t kMissing = 987654;
  struct Case {
    const char* column;
    platform::ui::LookupBox* box;
  };
  for (const Case& c :
       {Case{"CERTIFICATEPRODUCTID_2", control<platform::ui::LookupBox>(*frm, "DBLookupComboBox33")},
        Case{"PRDID", control<platform::ui::LookupBox>(*frm, "DBLookupComboBox23")},
        Case{"CURRENCYID", control<platform::ui::LookupBox>(*frm, "DBLookupComboBox28")},
        Case{"WEIGHTUNITID_3", control<platform::ui::LookupBox>(*frm, "DBLookupComboBox35")}}) {
    SCOPED_TRACE(c.column);
    // The key is written straight to the field, as a stored certificate would bring it, and not
    // picked in the box. The box must show no text and no row, yet leave the number in the field.
    record.field(c.column).setValue(kMissing);
    EXPECT_TRUE(c.box->shownText().isEmpty());
    EXPECT_FALSE(c.box->shownRow().has_value());
    EXPECT_EQ(record.field(c.column).value(), Value{kMissing});
  }
  EXPECT_TRUE(record.field("PrdNm").isNull());
  record.field("IMPORTERCOUNTRYID").setValue(kMissing);
  EXPECT_TRUE(record.field("ImCountryN").isNull());
  EXPECT_TRUE(record.field("ImCountAr").isNull());
  // Posting must accept the unmatched keys and keep them, not reject or clear them.
  record.post();
  EXPECT_EQ(record.field("PRDID").value(), Value{kMissing});
  EXPECT_EQ(record.field("IMPORTERCOUNTRYID").value(), Value{kMissing});
}

TEST_F(Lists, TheItemKey42IsStoredAs42AndAStored42ShowsItsItem) {
  insertItem(42, "Item forty-two");
  const auto frm = logIn(kArabic);
  openSheetLists(*frm);
  startCertificate(*frm);
  DataSet& items = frm->data().ItemsPR;
  // The search key is the string "42" because the list holds ProductID as text; the column the
  // pick writes to receives the integer 42.
  const auto row = items.findRow("ProductID", Value{std::string("42")});
  ASSERT_TRUE(row.has_value());
  ASSERT_TRUE(control<platform::ui::LookupBox>(*frm, "DBLookupComboBox12")->pick(*row));
  EXPECT_EQ(frm->data().ClientDataSet1.field("CERTIFICATEPRODUCTID_2").value(), Value{42});
  EXPECT_EQ(frm->data().ClientDataSet1.field("PRODUCTNAME_2").asText(), "Item forty-two");

  // The opposite direction: the number is set in the record, and the box of that column has to
  // find the row whose text key is "42".
  frm->data().ClientDataSet1.field("CERTIFICATEPRODUCTID_4").setValue(std::int32_t{42});
  EXPECT_EQ(control<platform::ui::LookupBox>(*frm, "DBLookupComboBox20")->shownText(),
            QStringLiteral("Item forty-two"));
  EXPECT_EQ(control<platform::ui::LookupBox>(*frm, "DBLookupComboBox20")->shownRow(), row);
}

TEST_F(Lists, ClosingTheProviderAccessKeepsTheRowsAndTheNextRequestLinksAgain) {
  const auto frm = logIn(kArabic);
  openSheetLists(*frm);
  // Makes sure there is a link to close; otherwise the checks after close() would prove nothing.
  ASSERT_TRUE(frm->DSProviderConnection1.connected());
  const int rows = frm->data().CurPR.recordCount();
  frm->DSProviderConnection1.close();
  EXPECT_FALSE(frm->DSProviderConnection1.connected());
  EXPECT_TRUE(frm->data().CurPR.isActive());
  EXPECT_EQ(frm->data().CurPR.recordCount(), rows);
  // Only the provider access was closed. The session beneath it stays open, so the reload below
  // can link again without another login dialog.
  EXPECT_TRUE(frm->SQLConnection1->isOpen());
  frm->data().ItemsPR.reload();
  EXPECT_TRUE(frm->DSProviderConnection1.connected());
  EXPECT_GT(frm->data().ItemsPR.recordCount(), 0);
}

}  // namespace
}  // namespace formstest
