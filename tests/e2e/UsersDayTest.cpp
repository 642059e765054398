// SPDX-License-Identifier: MIT
// A user's day, start to end, in each certificate language: log in, start a certificate, fill it on the
// sheet, send it, list it, reopen it, change it, send it again, delete it.
#include <QLabel>
#include <QTabWidget>
#include <QTest>

#include "forms/AddImp.h"
#include "forms/FindU.h"
#include "forms/SavedU.h"
#include "platform/ui/InputBox.h"
#include "platform/ui/LookupBox.h"
#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

using platform::data::DataSetState;
using platform::data::Value;
using testsupport::ServerProcess;

const QString kSendQuestion = QStringLiteral("هل تريد بالتأكيد نقل الشهادة للغرفة التجارية !");
const QString kSendCaption = QStringLiteral("نقل الشهادة");
const QString kDeleteQuestion = QStringLiteral("هل تريد بالتأكيد حذف الشهادة ؟");
const QString kDeleteCaption = QStringLiteral("حذف الشهادة");

const std::vector<std::string> kArabicListsInOrder{"TransPR open", "Unit2PR open",   "Unit3PR open",
                                                   "UnitPR open",  "CurPR open",     "ItemsPR open",
                                                   "ProPR open",   "ImporterPR open"};
const std::vector<std::string> kEnglishListsInOrder{"TransEPR open", "Unit2EPR open",   "Unit3EPR open",
                                                    "UnitEPR open",  "CurEPR open",     "ItemsEPR open",
                                                    "ProEPR open",   "ImporterEPR open"};

/// The user reads the notice and presses its button.
Script readNotice() {
  return in<TfrmSaved>([](TfrmSaved& saved) {
    EXPECT_EQ(frmSaved, &saved);
    EXPECT_EQ(control<QLabel>(saved, "Label1")->text(), QStringLiteral("غرفة تجارة وصناعة محافظة تافرين"));
    EXPECT_TRUE(control<QLabel>(saved, "Label2")->text().startsWith(QStringLiteral("هاتف : ")));
    EXPECT_EQ(saved.focusWidget(), static_cast<QWidget*>(control<QPushButton>(saved, "Button1")));
    click(control<QPushButton>(saved, "Button1"));
  });
}

/// The user confirms the certificate at `row` of the list: with Enter on the grid or a double click.
enum class Choose { Enter, DoubleClick };
Script chooseRow(int row, Choose how, int expectedRows) {
  return in<TfrmFind>([=](TfrmFind& find) {
    EXPECT_EQ(frmFind, &find);
    ASSERT_EQ(control<platform::ui::DataGrid>(find, "FindGrid")->model()->rowCount(), expectedRows);
    const QModelIndex cell = control<platform::ui::DataGrid>(find, "FindGrid")->model()->index(row, 0);
    QTest::mouseClick(control<platform::ui::DataGrid>(find, "FindGrid")->viewport(), Qt::LeftButton, {},
                      control<platform::ui::DataGrid>(find, "FindGrid")->visualRect(cell).center());
    EXPECT_EQ(find.CertList.recNo(), row);
    if (how == Choose::Enter) {
      QTest::keyClick(control<platform::ui::DataGrid>(find, "FindGrid"), Qt::Key_Return);
      return;
    }
    QTest::mouseDClick(control<platform::ui::DataGrid>(find, "FindGrid")->viewport(), Qt::LeftButton, {},
                       control<platform::ui::DataGrid>(find, "FindGrid")->visualRect(cell).center());
  });
}

class UsersDay : public E2eTest {
 protected:
  /// Sends the open certificate, confirming the question and reading the notice; the requests it made.
  Requests send(TfrmMain& main) {
    const Requests before = requestsOf(server);
    user.forget();
    user.answers.push_back(Answer::Yes);
    user.scripts.push_back(readNotice());
    click(control<QPushButton>(main, "Button3"));
    EXPECT_EQ(user.questions().size(), 1u);
    if (!user.questions().empty()) {
      EXPECT_EQ(user.questions().front().text, kSendQuestion);
      EXPECT_EQ(user.questions().front().caption, kSendCaption);
    }
    EXPECT_EQ(user.dialogs, std::vector<QString>{QStringLiteral("TfrmSaved")});
    EXPECT_TRUE(user.messages().empty());
    EXPECT_FALSE(main.data().ClientDataSet1.isActive());
    EXPECT_FALSE(main.DSProviderConnection1.connected());
    return since(server, before);
  }
};

TEST_F(UsersDay, ArabicCertificateFromStartToDeletion) {
  auto main = startClient(kArabic);
  const DemoNames names = demoNames(kArabic);
  OtherSession office(server, ServerProcess::kDemoRegistration);

  // A new certificate opens the Arabic sheet's lists in their order, then the record with its own lists.
  ServedLog served(server);
  Requests before = requestsOf(server);
  click(control<QPushButton>(*main, "Button1"));
  std::vector<std::string> expectedOrder = kArabicListsInOrder;
  expectedOrder.insert(expectedOrder.end(),
                       {"CountryEPR open", "CountryPR open", "ProEPR open", "DataSetProvider1 open"});
  EXPECT_EQ(served.served(), expectedOrder);
  EXPECT_EQ(since(server, before).size(), expectedOrder.size());
  EXPECT_EQ(main->data().ClientDataSet1.state(), DataSetState::Insert);
  EXPECT_EQ(main->focusWidget(), static_cast<QWidget*>(control<platform::ui::InputBox>(*main, "DBEdit5")));

  fillCertificate(*main, names, QStringLiteral("INV-2024-001"),
                  {{1, names.item1, "10", "5", "100.5"}, {2, names.item2, "4", "2", "20"}});
  EXPECT_EQ(main->data().ClientDataSet1.field("CertTotal").asNumber(), 120.5);
  EXPECT_EQ(valueOf(*main, "PRODUCTNAME_1"), names.item1.toStdString());

  // Sending stores it on the server with its total: one apply.
  EXPECT_EQ(send(*main), (Requests{{"apply DataSetProvider1", 1}}));
  const std::vector<int> ids = office.certificateIds();
  ASSERT_EQ(ids.size(), 1u);
  const int id = ids.front();
  Stored stored = office.certificate(id);
  EXPECT_EQ(stored["BILLSERIAL"], Value(std::string("INV-2024-001")));
  EXPECT_EQ(stored["OPERATIONTOTALAMOUNT"], Value(120.5));
  EXPECT_EQ(stored["CERTLANG"], Value(1));
  EXPECT_EQ(stored["COMID"], Value(ServerProcess::kDemoCompanyId));
  EXPECT_EQ(stored["QUANTITY_1"], Value(10.0));
  EXPECT_EQ(stored["NUMBEROFPACKAGES_2"], Value(2));
  EXPECT_EQ(stored["PRODUCTNAME_2"], Value(names.item2.toStdString()));

  // A send right after a send does nothing.
  before = requestsOf(server);
  user.forget();
  click(control<QPushButton>(*main, "Button3"));
  EXPECT_TRUE(user.boxes.empty());
  EXPECT_TRUE(since(server, before).empty());

  // The list shows it; Enter on the grid reopens it on the sheet. The lists are open already.
  before = requestsOf(server);
  user.scripts.push_back(chooseRow(0, Choose::Enter, 1));
  click(control<QPushButton>(*main, "Button2"));
  EXPECT_EQ(since(server, before), (Requests{{"open CertListPR", 1}, {"open DataSetProvider1", 1}}));
  EXPECT_EQ(frmFind, nullptr);
  EXPECT_EQ(main->data().ClientDataSet1.state(), DataSetState::Browse);
  EXPECT_EQ(main->data().ClientDataSet1.field("KARVENID").asInteger(), id);
  EXPECT_EQ(control<platform::ui::InputBox>(*main, "DBEdit5")->text(), QStringLiteral("INV-2024-001"));

  // Changed and sent again: the same row is updated, not a second one stored.
  type(box(*main, QStringLiteral("BILLSERIAL")), QStringLiteral("INV-2024-001A"));
  type(box(*main, QStringLiteral("TOTALAMOUNT_2")), QStringLiteral("30"));
  EXPECT_EQ(send(*main), (Requests{{"apply DataSetProvider1", 1}}));
  EXPECT_EQ(office.certificateIds(), std::vector<int>{id});
  stored = office.certificate(id);
  EXPECT_EQ(stored["BILLSERIAL"], Value(std::string("INV-2024-001A")));
  EXPECT_EQ(stored["OPERATIONTOTALAMOUNT"], Value(130.5));

  // Reopened with a double click and deleted: gone from the server before the command ends.
  user.scripts.push_back(chooseRow(0, Choose::DoubleClick, 1));
  click(control<QPushButton>(*main, "Button2"));
  ASSERT_EQ(main->data().ClientDataSet1.field("KARVENID").asInteger(), id);
  before = requestsOf(server);
  user.forget();
  user.answers.push_back(Answer::Yes);
  click(control<QPushButton>(*main, "Button5"));
  ASSERT_EQ(user.questions().size(), 1u);
  EXPECT_EQ(user.questions().front().text, kDeleteQuestion);
  EXPECT_EQ(user.questions().front().caption, kDeleteCaption);
  EXPECT_TRUE(user.messages().empty());
  EXPECT_EQ(since(server, before), (Requests{{"apply DataSetProvider1", 1}}));
  EXPECT_TRUE(office.certificateIds().empty());
  EXPECT_TRUE(main->data().ClientDataSet1.isActive());
  EXPECT_TRUE(main->data().ClientDataSet1.isEmpty());

  // A second delete finds no certificate and does nothing.
  before = requestsOf(server);
  user.forget();
  click(control<QPushButton>(*main, "Button5"));
  EXPECT_TRUE(user.boxes.empty());
  EXPECT_TRUE(since(server, before).empty());

  // A second new certificate fetches no list again: only the empty record.
  before = requestsOf(server);
  click(control<QPushButton>(*main, "Button1"));
  EXPECT_EQ(since(server, before), (Requests{{"open DataSetProvider1", 1}}));
  EXPECT_EQ(main->data().ClientDataSet1.state(), DataSetState::Insert);

  // Deleting it before it was ever sent asks, then drops it without a request or a message.
  before = requestsOf(server);
  user.forget();
  user.answers.push_back(Answer::Yes);
  click(control<QPushButton>(*main, "Button5"));
  EXPECT_EQ(user.questions().size(), 1u);
  EXPECT_TRUE(user.messages().empty());
  EXPECT_TRUE(since(server, before).empty());
  EXPECT_TRUE(main->data().ClientDataSet1.isEmpty());
  EXPECT_FALSE(main->data().ClientDataSet1.hasPendingChanges());

  // One TCP connection served the client's whole run.
  EXPECT_EQ(main->SQLConnection1->connectionCount(), 1u);
  EXPECT_EQ(connectionsSinceStart(), 1 + office.connection.connectionCount());
  // Every request went through the main window's connection, whose busy hook shows the wait cursor.
  EXPECT_EQ(requestsSinceStart(), main->SQLConnection1->requestCount() + office.connection.requestCount());
  EXPECT_TRUE(user.errors().empty());
  EXPECT_FALSE(user.waitCursorAtBox);
}

TEST_F(UsersDay, EnglishCertificateWithANewImporter) {
  auto main = startClient(kEnglish);
  const DemoNames names = demoNames(kEnglish);
  OtherSession office(server, ServerProcess::kDemoRegistration);
  EXPECT_FALSE(
      control<QTabWidget>(*main, "PageControl1")
          ->isTabVisible(
              control<QTabWidget>(*main, "PageControl1")->indexOf(control<QWidget>(*main, "ArabicSheet"))));

  // Only English lists (and the record's looked-up lists); the focus lands on the invoice currency.
  ServedLog served(server);
  click(control<QPushButton>(*main, "Button1"));
  std::vector<std::string> expectedOrder = kEnglishListsInOrder;
  expectedOrder.insert(expectedOrder.end(), {"CountryEPR open", "CountryPR open", "DataSetProvider1 open"});
  EXPECT_EQ(served.served(), expectedOrder);
  EXPECT_EQ(main->focusWidget(),
            static_cast<QWidget*>(control<platform::ui::LookupBox>(*main, "DBLookupComboBox28")));

  // The importer is missing from the list: the user adds it from the sheet and picks it at once.
  const QString newImporter = QStringLiteral("Nordic Olive Traders AB");
  user.scripts.push_back(in<TfrmAddImp>([&](TfrmAddImp& dialog) {
    typeText(control<QLineEdit>(dialog, "Edit1"), newImporter);
    control<QComboBox>(dialog, "ComboBox1")
        ->setCurrentIndex(control<QComboBox>(dialog, "ComboBox1")->findText(QStringLiteral("ألمانيا")));
    typeText(control<QLineEdit>(dialog, "Edit2"), QStringLiteral("Storgatan 1, Stockholm"));
    click(control<QPushButton>(dialog, "Button1"));
  }));
  click(control<QToolButton>(*main, "SpeedButton9"));
  EXPECT_EQ(user.messages(), std::vector<QString>{QStringLiteral("تم الحفظ !")});

  fillCertificate(*main, {names.producer, newImporter, names.item1, names.item2, names.companyName},
                  QStringLiteral("EXP-77"), {{3, names.item1, "1.5", "3", "0"}});
  EXPECT_FALSE(valueOf(*main, "IMPORTERFULLADDRESS").empty());

  EXPECT_EQ(send(*main), (Requests{{"apply DataSetProvider1", 1}}));
  const std::vector<int> ids = office.certificateIds();
  ASSERT_EQ(ids.size(), 1u);
  Stored stored = office.certificate(ids.front());
  EXPECT_EQ(stored["CERTLANG"], Value(2));
  EXPECT_EQ(stored["IMPORTERFULLADDRESS"], Value(std::string("Storgatan 1, Stockholm")));
  EXPECT_EQ(stored["OPERATIONTOTALAMOUNT"], Value(0.0));
  EXPECT_EQ(stored["PRODUCTNAME_3"], Value(names.item1.toStdString()));

  // Reopened on the English sheet: the English lists are open already.
  const Requests before = requestsOf(server);
  user.scripts.push_back(chooseRow(0, Choose::Enter, 1));
  click(control<QPushButton>(*main, "Button2"));
  EXPECT_EQ(since(server, before), (Requests{{"open CertListPR", 1}, {"open DataSetProvider1", 1}}));
  EXPECT_EQ(lookup(*main, QStringLiteral("IMPORTERAGENTORGANIZATION")).shownText(), newImporter);
  EXPECT_EQ(main->SQLConnection1->connectionCount(), 1u);
  EXPECT_TRUE(user.errors().empty());
}

}  // namespace
}  // namespace e2e
