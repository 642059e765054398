// SPDX-License-Identifier: MIT
#include "tests/forms/CertificateHarness.h"

#include <stdexcept>
#include <vector>

#include <QTest>

#include "platform/remote/Connection.h"
#include "platform/ui/LookupBox.h"
#include "server/ServerContract.h"

namespace formstest {

namespace {
using platform::data::DataSet;
using platform::data::Value;
}  // namespace

// Logs in through the login dialog against one server process and then drives the data sets behind
// the main window. server_ lives from SetUpTestSuite to TearDownTestSuite, and the login helpers
// need it in between. The usual order is logIn, openSheetLists, startCertificate, fillCertificate
// and storeCertificate: the sheet's lists and the inserted record must be there before boxes are
// picked and fields written. A step that goes wrong throws, so helpers that return a value can
// still stop the test.
std::unique_ptr<testsupport::ServerProcess> CertificateTest::server_;

void CertificateTest::SetUpTestSuite() {
  server_ = std::make_unique<testsupport::ServerProcess>();
}

// Ends the server with the suite instead of leaving it to the destruction of statics at program
// exit.
void CertificateTest::TearDownTestSuite() {
  server_.reset();
}

// Dereferences without a check, so it may be called only while the suite is set up.
testsupport::ServerProcess& CertificateTest::server() {
  return *server_;
}

// The dialog handler must be in place before the window is constructed, because the login runs
// inside TfrmMain's constructor.
std::unique_ptr<TfrmMain> CertificateTest::logIn(int language) {
  // The qualified name selects the free function that builds a handler. Plain logIn would find
  // this member instead.
  user.onDialog = formstest::logIn(
      {QString::number(server().demoRegistration()), QString::fromStdString(server().password()), language});
  auto frm = std::make_unique<TfrmMain>(platform::remote::Endpoint::parse(server().address()));
  // A failed login still produces a window, so the company number is what tells whether it worked.
  if (frm->UserOrgID != testsupport::ServerProcess::kDemoCompanyId) throw std::runtime_error("login failed");
  user.boxes.clear();  // the login's welcome
  return frm;
}

// Unlike logIn, this keeps whatever boxes the failed login put in user.boxes, so a test can look
// at them.
std::unique_ptr<TfrmMain> CertificateTest::openWithoutLogin(int language) {
  user.onDialog =
      formstest::logIn({QString::number(server().demoRegistration()), QStringLiteral("wrong"), language});
  return std::make_unique<TfrmMain>(platform::remote::Endpoint::parse(server().address()));
}

void showActive(TfrmMain& frm) {
  frm.show();
  frm.activateWindow();
  // Activation arrives later through the event loop, so this processes events until it happens or
  // Qt's default time limit runs out.
  if (!QTest::qWaitForWindowActive(&frm)) throw std::runtime_error("the main window did not become active");
}

void openSheetLists(TfrmMain& frm) {
  const bool arabic = frm.UserLang == kArabic;
  const std::vector<DataSet*> shared =
      arabic ? std::vector<DataSet*>{&frm.data().TransPR, &frm.data().Unit2PR, &frm.data().Unit3PR,
                                     &frm.data().UnitPR, &frm.data().CurPR}
             : std::vector<DataSet*>{&frm.data().TransPRE, &frm.data().Unit2PRE, &frm.data().Unit3PRE,
                                     &frm.data().UnitPRE, &frm.data().CurPRE};
  // These lists take the company number as a parameter, which has to be set before each is opened;
  // the shared lists take none.
  const std::vector<DataSet*> company =
      arabic ? std::vector<DataSet*>{&frm.data().ItemsPR, &frm.data().ProPRDS, &frm.data().ImporterCDS}
             : std::vector<DataSet*>{&frm.data().ItemsPRE, &frm.data().ProPREDS, &frm.data().ImporterCEDS};
  for (DataSet* list : shared) list->open();
  for (DataSet* list : company) {
    list->setParam(server::providers::kParamOrgID, frm.UserOrgID);
    list->open();
  }
}

// The record is closed first so that the new parameters take effect when it is reopened, and
// insert() comes last because it needs an open data set.
void startCertificate(TfrmMain& frm) {
  frm.data().ClientDataSet1.close();
  frm.data().ClientDataSet1.setParam(server::providers::kParamKARVENID, -1);
  frm.data().ClientDataSet1.setParam(server::providers::kParamCOMID, frm.UserOrgID);
  frm.data().openRecord();
  frm.data().ClientDataSet1.insert();
}

// The same steps as startCertificate but with a real number and no insert, so the record is left
// on the stored row.
void openCertificate(TfrmMain& frm, int karvenId) {
  frm.data().ClientDataSet1.close();
  frm.data().ClientDataSet1.setParam(server::providers::kParamKARVENID, karvenId);
  frm.data().ClientDataSet1.setParam(server::providers::kParamCOMID, frm.UserOrgID);
  frm.data().openRecord();
}

void fillCertificate(TfrmMain& frm) {
  const bool arabic = frm.UserLang == kArabic;
  DataSet& record = frm.data().ClientDataSet1;
  // Turns a refused pick into an exception naming the box and the row, instead of letting the
  // certificate go on half filled.
  const auto pick = [&frm](const char* name, int row) {
    if (!control<platform::ui::LookupBox>(frm, name)->pick(row))
      throw std::runtime_error("could not pick row " + std::to_string(row) + " in " + name);
  };
  record.field("BILLSERIAL").setValue(std::string("INV-2024-0173"));
  record.field("CERTIFICATENOTE").setValue(std::string(arabic ? "شحنة مبردة" : "Chilled shipment"));
  pick(arabic ? "DBLookupComboBox1" : "DBLookupComboBox23", 0);
  pick(arabic ? "DBLookupComboBox2" : "DBLookupComboBox24", arabic ? 0 : 3);
  pick(arabic ? "DBLookupComboBox3" : "DBLookupComboBox22", 0);

  // Names the four boxes of one goods line, because their numbers follow no common pattern: the
  // third Arabic line uses 16, 15, 14 and 13.
  struct Line {
    const char* item;
    const char* quantityUnit;
    const char* packageUnit;
    const char* weightUnit;
  };
  const Line lines[] = {
      arabic ? Line{"DBLookupComboBox4", "DBLookupComboBox7", "DBLookupComboBox5", "DBLookupComboBox6"}
             : Line{"DBLookupComboBox25", "DBLookupComboBox26", "DBLookupComboBox30", "DBLookupComboBox27"},
      arabic ? Line{"DBLookupComboBox12", "DBLookupComboBox11", "DBLookupComboBox10", "DBLookupComboBox9"}
             : Line{"DBLookupComboBox33", "DBLookupComboBox32", "DBLookupComboBox29", "DBLookupComboBox31"},
      arabic ? Line{"DBLookupComboBox16", "DBLookupComboBox15", "DBLookupComboBox14", "DBLookupComboBox13"}
             : Line{"DBLookupComboBox37", "DBLookupComboBox36", "DBLookupComboBox34", "DBLookupComboBox35"},
  };
  const double amounts[] = {12500.5, 3120, 845.25};
  for (int n = 0; n < 3; ++n) {
    const std::string suffix = "_" + std::to_string(n + 1);
    pick(lines[n].item, n);
    pick(lines[n].quantityUnit, 0);
    pick(lines[n].packageUnit, 0);
    pick(lines[n].weightUnit, 0);
    record.field("QUANTITY" + suffix).setValue(100.0 * (n + 1));
    record.field("NUMBEROFPACKAGES" + suffix).setValue(static_cast<std::int32_t>(20 * (n + 1)));
    record.field("NETWEIGHT" + suffix).setValue(480.0 * (n + 1));
    record.field("WEIGHT" + suffix).setValue(510.0 * (n + 1));
    record.field("TOTALAMOUNT" + suffix).setValue(amounts[n]);
  }
}

// post() finishes the edit in the data set and applyUpdates() sends it, so the order matters. The
// new number is then read from the first row of the certificate list, which holds only if nothing
// else is stored in between.
int storeCertificate(TfrmMain& frm) {
  frm.data().ClientDataSet1.post();
  if (frm.data().ClientDataSet1.applyUpdates(0) != 0)
    throw std::runtime_error("the server refused the certificate");
  platform::data::Params params{{server::providers::kParamOrgID, frm.UserOrgID}};
  const auto list = frm.SQLConnection1->open(server::providers::kCertList, params);
  // The list comes newest first.
  if (list.rows.empty()) throw std::runtime_error("no stored certificate");
  // The column is found by name, so its position in the list does not matter. std::get throws if
  // the value is not a 32-bit integer.
  for (std::size_t i = 0; i < list.fields.size(); ++i)
    if (list.fields[i].name == "KARVENID") return std::get<std::int32_t>(list.rows.front()[i]);
  throw std::runtime_error("no KARVENID in the certificate list");
}

int opensOf(TfrmMain& frm, const testsupport::ServerProcess& server, const std::string& provider) {
  // The server counts a request once its answer is written. Requests on one connection are served in
  // turn, so once this call is answered every earlier request of the window has been counted.
  frm.GetV.GetVer();
  const nlohmann::json paths = server.stats().at("paths");
  // A path missing from the statistics counts as zero requests.
  const auto it = paths.find("/datasnap/provider/" + provider + "/open");
  return it == paths.end() ? 0 : it->get<int>();
}

QWidget& sheetOf(TfrmMain& frm) {
  return *control<QWidget>(frm, frm.UserLang == kArabic ? "ArabicSheet" : "EnglishSheet");
}

}  // namespace formstest
