// SPDX-License-Identifier: MIT
// The certificate editing rules on a logged-in main window: new certificate, calculation, amount, item,
// importer, producer and the clear-line buttons of both sheets.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <QTest>
#include <QToolButton>

#include "platform/data/Value.h"
#include "platform/ui/DisplayBox.h"
#include "platform/ui/InputBox.h"
#include "platform/ui/LookupBox.h"
#include "tests/forms/CertificateHarness.h"
#include "tests/platform/data/MemoryProvider.h"

namespace formstest {
namespace {

using platform::data::DataSet;
using platform::data::DataSetState;
using platform::data::Date;
using platform::data::DateTime;
using platform::data::FieldKind;
using platform::data::Value;
using platform::ui::BoxKind;

// Lines are numbered from 1, as in the column names; arrays with one entry per line are therefore
// read at line - 1.
constexpr int kLines = 4;

// The prefix must bring its own underscore: "TOTALAMOUNT_" and 2 give "TOTALAMOUNT_2".
std::string column(const char* prefix, int line) {
  return prefix + std::to_string(line);
}

/// Every data column of the record with its value, by name.
std::vector<std::pair<std::string, Value>> dataColumns(const DataSet& record) {
  std::vector<std::pair<std::string, Value>> out;
  // The kind filter leaves out derived fields such as CertTotal and CoCoName, which change as a
  // consequence of other columns. The values are copied, so a list taken before a click can be
  // compared with one taken after it.
  for (int i = 0; i < record.fieldCount(); ++i)
    if (record.fieldAt(i).kind() == FieldKind::Data)
      out.emplace_back(record.fieldAt(i).name(), record.fieldAt(i).value());
  return out;
}

// The parameter is the session's language. Each rule runs once per sheet, because the two sheets
// have their own controls and their own lists over one shared record.
class Rules : public CertificateTest, public ::testing::WithParamInterface<int> {
 protected:
  // Gives a logged-in window whose record holds a filled certificate that is not stored yet, so it
  // is still in the Insert state. A test that needs a viewed certificate has to store and reopen
  // it.
  std::unique_ptr<TfrmMain> startFilled() {
    auto frm = logIn(GetParam());
    openSheetLists(*frm);
    startCertificate(*frm);
    fillCertificate(*frm);
    return frm;
  }
  bool arabic() const { return GetParam() == kArabic; }
};

INSTANTIATE_TEST_SUITE_P(BothSheets, Rules, ::testing::Values(kArabic, kEnglish),
                         [](const auto& info) { return info.param == kArabic ? "Arabic" : "English"; });

// Goes through all data columns of the record and not just the expected defaults, so a column that
// gains a value without being listed here fails the test. The sheet lists stay closed: the
// defaults must not depend on them.
TEST_P(Rules, NewCertificateGetsItsDefaultsAndNothingElse) {
  const auto frm = logIn(GetParam());
  // The exact moment of insertion cannot be known, so INSERTDATE is checked to lie between two
  // readings of the clock, one on each side of the start.
  const DateTime before = DateTime::now();
  startCertificate(*frm);
  const DateTime after = DateTime::now();

  DataSet& record = frm->data().ClientDataSet1;
  ASSERT_EQ(record.state(), DataSetState::Insert);
  const Date today = Date::today();
  // A Value also compares by the type it holds, so the literals matter: 100.0 expects a
  // floating-point column, 0 an integer one. CERTLANG is 1 for an Arabic session and 2 for an
  // English one.
  const std::vector<std::pair<std::string, Value>> defaults{
      {"KARVENID", 0},
      {"BILLDATE", today},
      {"CERTIFICATEDATE", today},
      {"CERTLANG", arabic() ? 1 : 2},
      {"STATUS", 1},
      {"CURRENCYID", 2},
      {"LOCALINPUTSRATIO", 100.0},
      {"TRANSPORTATIONDATE", today},
      {"TRASPORTATIONMETHODID", 2},
      {"APPLYACCUMULATION", 0},
      {"EXPORTATIONCENTERCITYID", 318},
      {"EXPORTERCITYID", 318},
      {"PROVIDEDSERVICEID", 0},
      {"COMID", testsupport::ServerProcess::kDemoCompanyId},
  };
  for (const auto& [name, value] : dataColumns(record)) {
    SCOPED_TRACE(name);
    if (name == "INSERTDATE") {
      // The pointer is null when the column is empty or holds another type; the assertion then
      // ends the test before the comparisons read through it.
      const auto* inserted = std::get_if<DateTime>(&value);
      ASSERT_NE(inserted, nullptr);
      EXPECT_LE(before, *inserted);
      EXPECT_LE(*inserted, after);
      continue;
    }
    // The search goes by column name: STATUS finds 1, while a column without an entry must equal
    // the empty Value, which is null and not 0 or an empty text.
    const auto expected = std::ranges::find(defaults, name, &std::pair<std::string, Value>::first);
    EXPECT_EQ(value, expected == defaults.end() ? Value{} : expected->second);
  }
  // Derived fields follow at once: a total of 0 and the company's name.
  EXPECT_EQ(record.field("CertTotal").value(), Value{0.0});
  EXPECT_EQ(record.field("CoCoName").asText(), frm->UserComName.toStdString());
  // Without this check the comparison above would also pass with two empty names.
  EXPECT_FALSE(frm->UserComName.isEmpty());
}

struct AmountCase {
  const char* name;
  std::optional<double> amounts[kLines];
  double total;
};

// A fixture of its own, because its parameter is a set of amounts and not a language; its test
// runs in an Arabic session.
class Amounts : public CertificateTest, public ::testing::WithParamInterface<AmountCase> {};

// The totals are compared exactly, so each must be representable as a double. Near 1e16 doubles
// lie 2 apart: 1e16 + 1 rounds back to 1e16, and adding the second 1 does the same, while the true
// sum 1e16 + 2 can be stored. AllEmpty expects a total of 0, not an empty one.
const AmountCase kAmountCases[] = {
    {"SomeEmpty", {1.5, std::nullopt, 2.25, std::nullopt}, 3.75},
    {"AllEmpty", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, 0},
    // Added left to right in extended precision: in doubles each 1 would vanish against 1e16.
    {"ExtendedPrecision", {1e16, 1, 1, std::nullopt}, 10000000000000002.0},
    {"Negative", {-5, 2.5, std::nullopt, 0.25}, -2.25},
};

INSTANTIATE_TEST_SUITE_P(Cases, Amounts, ::testing::ValuesIn(kAmountCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Amounts, CertificateTotalIsTheSumOfTheLineAmounts) {
  const auto frm = logIn(kArabic);
  startCertificate(*frm);
  DataSet& record = frm->data().ClientDataSet1;
  for (int line = 1; line <= kLines; ++line) {
    const auto& amount = GetParam().amounts[line - 1];
    // An absent amount is written as null and not as 0, so the sum really meets empty columns.
    record.field(column("TOTALAMOUNT_", line)).setValue(amount ? Value{*amount} : Value{});
  }
  // Nothing asks for a calculation here: the total has to follow from writing the amounts, before
  // the record is posted.
  EXPECT_EQ(record.field("CertTotal").value(), Value{GetParam().total});
  record.post();
  EXPECT_EQ(record.field("CertTotal").value(), Value{GetParam().total}) << "recalculated for the posted row";
}

// The limit counts characters, not bytes: 200 letters take 400 bytes and must come out as 150
// letters in 300 bytes. A cut at 150 bytes would leave 75 letters.
TEST_F(CertificateTest, CompanyNameIsCutTo150Characters) {
  const auto frm = logIn(kArabic);
  startCertificate(*frm);
  frm->UserComName = QString(200, QChar(0x0634));  // an Arabic letter, two bytes in UTF-8
  // The serial number itself is not checked. Changing a column makes the record work out its
  // derived fields again, now with the long name set on the window above.
  frm->data().ClientDataSet1.field("BILLSERIAL").setValue(std::string("1"));
  EXPECT_EQ(QString::fromStdString(frm->data().ClientDataSet1.field("CoCoName").asText()),
            QString(150, QChar(0x0634)));
}

TEST_P(Rules, PickingAnItemOverwritesTheTypedNameOfThatLineOnly) {
  const auto frm = logIn(GetParam());
  openSheetLists(*frm);
  startCertificate(*frm);
  DataSet& record = frm->data().ClientDataSet1;
  platform::ui::InputBox* name3 = control<platform::ui::InputBox>(*frm, arabic() ? "DBEdit18" : "DBEdit55");
  platform::ui::InputBox* name2 = control<platform::ui::InputBox>(*frm, arabic() ? "DBEdit12" : "DBEdit49");
  platform::ui::LookupBox* item3 =
      control<platform::ui::LookupBox>(*frm, arabic() ? "DBLookupComboBox16" : "DBLookupComboBox37");
  showActive(*frm);
  for (auto* box : {name2, name3}) {
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("typed by hand"));
  }
  control<platform::ui::InputBox>(*frm, "DBEdit5")->setFocus();  // leaving the box writes its text
  ASSERT_EQ(record.field("PRODUCTNAME_3").asText(), "typed by hand");

  DataSet& items = arabic() ? frm->data().ItemsPR : frm->data().ItemsPRE;
  ASSERT_GE(items.recordCount(), 3);
  // Rows count from 0, so this picks the third item; hence the check for at least three records.
  ASSERT_TRUE(item3->pick(2));

  const std::string picked = std::get<std::string>(items.valueAt(2, items.field("Description").index()));
  EXPECT_EQ(record.field("PRODUCTNAME_3").asText(), picked);
  EXPECT_EQ(name3->text().toStdString(), picked);
  EXPECT_EQ(record.field("PRODUCTNAME_2").asText(), "typed by hand");
  EXPECT_TRUE(record.field("PRODUCTNAME_1").isNull());
  EXPECT_TRUE(record.field("PRODUCTNAME_4").isNull());
  EXPECT_EQ(record.field("CERTIFICATEPRODUCTID_3").asText(),
            std::get<std::string>(items.valueAt(2, items.field("ProductID").index())));
  EXPECT_EQ(item3->shownText().toStdString(), picked);
}

// One pick fills three columns: the importer's country, the country of the importation centre and
// the full address. The two country names and the display boxes then follow from those columns.
TEST_P(Rules, PickingAnImporterCopiesItsCountryAndAddress) {
  const auto frm = logIn(GetParam());
  openSheetLists(*frm);
  startCertificate(*frm);
  DataSet& record = frm->data().ClientDataSet1;
  DataSet& importers = arabic() ? frm->data().ImporterCDS : frm->data().ImporterCEDS;
  ASSERT_TRUE(
      control<platform::ui::LookupBox>(*frm, arabic() ? "DBLookupComboBox2" : "DBLookupComboBox24")->pick(0));

  const Value country = importers.valueAt(0, importers.field("CountryID").index());
  EXPECT_EQ(record.field("IMPORTERCOUNTRYID").value(), country);
  EXPECT_EQ(record.field("IMPORTATIONCENTERCOUNTRYID").value(), country);
  EXPECT_EQ(record.field("IMPORTERFULLADDRESS").value(),
            importers.valueAt(0, importers.field("FullAddress").index()));
  // Both country names follow the one country column.
  const auto nameIn = [&](const DataSet& countries) {
    // A country missing from the list gives an empty Value instead of reading a row that is not
    // there.
    const auto row = countries.findRow("CountryID", country);
    return row ? countries.valueAt(*row, countries.field("Description").index()) : Value{};
  };
  EXPECT_EQ(record.field("ImCountAr").value(), nameIn(frm->data().CountryPR));
  EXPECT_EQ(record.field("ImCountryN").value(), nameIn(frm->data().CountryE));
  // Fails if both names came from the same list, and also if the country was found in neither,
  // where two empty values would have passed the checks above.
  EXPECT_NE(record.field("ImCountAr").value(), record.field("ImCountryN").value());
  EXPECT_EQ(control<platform::ui::DisplayBox>(*frm, arabic() ? "DBText1" : "DBText6")->text().toStdString(),
            record.field(arabic() ? "ImCountAr" : "ImCountryN").asText());
  EXPECT_EQ(control<platform::ui::DisplayBox>(*frm, arabic() ? "DBText2" : "DBText5")->text().toStdString(),
            record.field("IMPORTERFULLADDRESS").asText());
}

TEST_P(Rules, AnImporterWithoutCountryOrAddressGivesZeroAndEmptyText) {
  const auto frm = logIn(GetParam());
  openSheetLists(*frm);
  // The server's importers always have a country; this list has one without country and address.
  testing_support::MemoryProvider memory;
  // The row's values follow the column order. The two ids differ, 90 and 7, so the check below
  // shows that the record stores AgentOrganizationID and not OrganizationID.
  memory.tables["Importers"] = {{{"AgentOrganizationID", platform::data::FieldType::Integer},
                                 {"OrganizationID", platform::data::FieldType::Integer},
                                 {"CountryID", platform::data::FieldType::Integer},
                                 {"FullAddress", platform::data::FieldType::Text, 128},
                                 {"CreationDate", platform::data::FieldType::DateTime},
                                 {"CreatedBy", platform::data::FieldType::Integer},
                                 {"Description", platform::data::FieldType::Text, 100}},
                                {{90, 7, Value{}, Value{}, Value{}, Value{}, std::string("No country")}}};
  DataSet& importers = arabic() ? frm->data().ImporterCDS : frm->data().ImporterCEDS;
  // The list already holds the server's rows. It is closed, given the new provider and opened
  // again so that its rows come from memory.
  importers.close();
  importers.setProvider(&memory, "Importers");
  importers.open();
  startCertificate(*frm);
  DataSet& record = frm->data().ClientDataSet1;
  // Leftovers of an earlier choice: the pick must replace them with 0 and an empty text, not skip
  // them because the importer has nothing to copy.
  record.field("IMPORTERCOUNTRYID").setValue(std::int32_t{999});
  record.field("IMPORTERFULLADDRESS").setValue(std::string("old address"));

  ASSERT_TRUE(
      control<platform::ui::LookupBox>(*frm, arabic() ? "DBLookupComboBox2" : "DBLookupComboBox24")->pick(0));

  EXPECT_EQ(record.field("IMPORTERAGENTORGANIZATION").value(), Value{90});
  EXPECT_EQ(record.field("IMPORTERCOUNTRYID").value(), Value{0});
  EXPECT_EQ(record.field("IMPORTATIONCENTERCOUNTRYID").value(), Value{0});
  EXPECT_EQ(record.field("IMPORTERFULLADDRESS").value(), Value{std::string()});
  // Country 0 has no name in either country list, so the derived names are null, unlike the
  // address, which is an empty text.
  EXPECT_TRUE(record.field("ImCountAr").isNull());
  EXPECT_TRUE(record.field("ImCountryN").isNull());
}

TEST_P(Rules, PickingAProducerCopiesItsCity) {
  const auto frm = logIn(GetParam());
  openSheetLists(*frm);
  frm->data().ProPREDS.setParam("OrgID", frm->UserOrgID);  // PrdNm reads the English list in both sessions
  frm->data().ProPREDS.open();
  startCertificate(*frm);
  DataSet& producers = arabic() ? frm->data().ProPRDS : frm->data().ProPREDS;
  ASSERT_GE(producers.recordCount(), 3);
  ASSERT_TRUE(
      control<platform::ui::LookupBox>(*frm, arabic() ? "DBLookupComboBox1" : "DBLookupComboBox23")->pick(2));

  DataSet& record = frm->data().ClientDataSet1;
  EXPECT_EQ(record.field("PRDID").value(), producers.valueAt(2, producers.field("PID1").index()));
  EXPECT_EQ(record.field("PRODUCERCITYID").value(), producers.valueAt(2, producers.field("CityID").index()));
  // The pick was made in the session's own list, but the name is read from row 2 of the English
  // one. In an Arabic session this holds as long as both lists give the producers in the same
  // order.
  EXPECT_EQ(record.field("PrdNm").value(),
            frm->data().ProPREDS.valueAt(2, frm->data().ProPREDS.field("Description").index()));
}

QToolButton* clearButton(TfrmMain& frm, int line) {
  QToolButton* arabic[] = {
      control<QToolButton>(frm, "SpeedButton4"), control<QToolButton>(frm, "SpeedButton5"),
      control<QToolButton>(frm, "SpeedButton6"), control<QToolButton>(frm, "SpeedButton7")};
  QToolButton* english[] = {
      control<QToolButton>(frm, "SpeedButton10"), control<QToolButton>(frm, "SpeedButton11"),
      control<QToolButton>(frm, "SpeedButton12"), control<QToolButton>(frm, "SpeedButton13")};
  return (frm.UserLang == kArabic ? arabic : english)[line - 1];
}

// The columns that clearing a line empties; the line number is appended to each.
const char* const kLineColumns[] = {"CERTIFICATEPRODUCTID_", "NETWEIGHT_",   "NUMBEROFPACKAGES_",
                                    "PACKAGEUNITID_",        "PRODUCTNAME_", "QUANTITY_",
                                    "QUANTITYUNITID_",       "TOTALAMOUNT_", "WEIGHT_",
                                    "WEIGHTUNITID_"};
// These carry a line number too, but clearing leaves them as they are.
const char* const kUnusedLineColumns[] = {"CURRENCYID_", "PRODUCERID_", "PRODUCTID_", "TRADEMARKID_"};

TEST_P(Rules, ClearingLine2EmptiesItsTenColumnsAndLowersTheTotal) {
  const auto frm = startFilled();
  DataSet& record = frm->data().ClientDataSet1;
  // Values in two columns that clearing must not touch. They are set before the snapshot, so the
  // comparison after the click would notice their loss.
  record.field("CURRENCYID_2").setValue(std::int32_t{5});
  record.field("PRODUCTID_2").setValue(std::string("P-2"));
  const auto before = dataColumns(record);
  const double total = record.field("CertTotal").asNumber();
  const double amount2 = record.field("TOTALAMOUNT_2").asNumber();
  // With an amount of 0 the total would stay the same, and the check that it drops would prove
  // nothing.
  ASSERT_GT(amount2, 0);

  QTest::mouseClick(clearButton(*frm, 2), Qt::LeftButton);

  EXPECT_TRUE(user.boxes.empty());
  for (const char* prefix : kLineColumns) EXPECT_TRUE(record.field(column(prefix, 2)).isNull()) << prefix;
  for (const auto& [name, value] : dataColumns(record)) {
    // The name is copied into n because not every compiler lets a lambda capture a structured
    // binding directly.
    const bool cleared = std::ranges::any_of(
        kLineColumns, [&, n = name](const char* prefix) { return n == column(prefix, 2); });
    if (cleared) continue;
    EXPECT_EQ(value, std::ranges::find(before, name, &std::pair<std::string, Value>::first)->second) << name;
  }
  // An exact comparison works here: the filled amounts 12,500.50, 3,120.00 and 845.25 have
  // fractions that doubles hold without rounding.
  EXPECT_EQ(record.field("CertTotal").asNumber(), total - amount2);
  EXPECT_EQ(record.state(), DataSetState::Insert);

  // A line that is empty already stays empty.
  QTest::mouseClick(clearButton(*frm, 4), Qt::LeftButton);
  for (const char* prefix : kLineColumns) EXPECT_TRUE(record.field(column(prefix, 4)).isNull()) << prefix;
  for (const char* prefix : kUnusedLineColumns)
    EXPECT_TRUE(record.field(column(prefix, 4)).isNull()) << prefix;
}

TEST_P(Rules, ClearingAViewedCertificateIsRefusedUntilTheSheetChangesIt) {
  const auto frm = startFilled();
  const int karvenId = storeCertificate(*frm);
  openCertificate(*frm, karvenId);
  DataSet& record = frm->data().ClientDataSet1;
  ASSERT_EQ(record.state(), DataSetState::Browse);
  const auto viewed = dataColumns(record);
  ASSERT_FALSE(record.field("TOTALAMOUNT_1").isNull());

  QTest::mouseClick(clearButton(*frm, 1), Qt::LeftButton);

  ASSERT_EQ(user.boxes.size(), 1u);
  EXPECT_EQ(user.boxes[0].kind, BoxKind::Error);
  EXPECT_EQ(user.boxes[0].text, QStringLiteral("ClientDataSet1: Dataset not in edit or insert mode."));
  EXPECT_EQ(dataColumns(record), viewed);
  EXPECT_EQ(record.state(), DataSetState::Browse);

  // A change typed into a sheet box puts the record into editing; then the same click clears.
  showActive(*frm);
  platform::ui::InputBox* serial = control<platform::ui::InputBox>(*frm, arabic() ? "DBEdit5" : "DBEdit39");
  serial->setFocus();
  // Moves the cursor to the end, so that the letter is added to the serial number instead of
  // replacing or splitting it.
  QTest::keyClick(serial, Qt::Key_End);
  QTest::keyClicks(serial, QStringLiteral("A"));
  ASSERT_EQ(record.state(), DataSetState::Edit);
  QTest::mouseClick(clearButton(*frm, 1), Qt::LeftButton);
  // Still the one box from the refused click: the second click brought no message.
  EXPECT_EQ(user.boxes.size(), 1u);
  for (const char* prefix : kLineColumns) EXPECT_TRUE(record.field(column(prefix, 1)).isNull()) << prefix;
  EXPECT_FALSE(record.field("TOTALAMOUNT_2").isNull());
}

// Takes the buttons through four situations in turn: nobody logged in, a closed record, an open
// record without a row, and a filled row after the login is gone. None may change data or show an
// error.
TEST_P(Rules, ClearButtonsDoNothingWithoutALoginOrARow) {
  const auto clickAll = [](TfrmMain& frm) {
    for (int line = 1; line <= kLines; ++line) QTest::mouseClick(clearButton(frm, line), Qt::LeftButton);
  };
  const auto nobody = openWithoutLogin(GetParam());
  ASSERT_EQ(nobody->UserOrgID, -1);
  clickAll(*nobody);
  EXPECT_FALSE(nobody->data().ClientDataSet1.isActive());

  const auto frm = logIn(GetParam());
  openSheetLists(*frm);
  clickAll(*frm);  // the record is closed
  // No certificate has the number -1, so the record opens but stays empty.
  frm->data().ClientDataSet1.setParam("KARVENID", -1);
  frm->data().ClientDataSet1.setParam("COMID", frm->UserOrgID);
  frm->data().openRecord();
  ASSERT_TRUE(frm->data().ClientDataSet1.isEmpty());
  clickAll(*frm);  // open without a row
  EXPECT_TRUE(frm->data().ClientDataSet1.isEmpty());
  EXPECT_EQ(frm->data().ClientDataSet1.state(), DataSetState::Browse);

  // A certificate with a row, once nobody is logged in any more, is left alone too.
  startCertificate(*frm);
  fillCertificate(*frm);
  const auto filled = dataColumns(frm->data().ClientDataSet1);
  // The row is still there and being inserted, so the missing login is the one thing left that can
  // hold the buttons back.
  frm->UserOrgID = -1;
  clickAll(*frm);
  EXPECT_EQ(dataColumns(frm->data().ClientDataSet1), filled);
  // Looks at the boxes of the whole test, but rejects just errors; a box of another kind does not
  // fail it.
  for (const auto& box : user.boxes) EXPECT_NE(box.kind, BoxKind::Error) << box.text.toStdString();
}

}  // namespace
}  // namespace formstest
