// SPDX-License-Identifier: MIT
// The previous-certificates command (its second login, its list dialog) and deleting a certificate.
#include <QCloseEvent>
#include <QHeaderView>
#include <QTabWidget>
#include <QTest>

#include "forms/FindU.h"
#include "forms/LogInU.h"
#include "forms/SavedU.h"
#include "platform/ui/InputBox.h"
#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

using platform::data::DataSetState;
using platform::data::Value;
using testsupport::ServerProcess;

const QString kNotLoggedIn = QStringLiteral("لم يتم تسجيل الدخول !!");
const QString kNotDeleted = QStringLiteral("لم يتم حذف الشهادة");
const QString kFind = QStringLiteral("TfrmFind");
const QString kLogin = QStringLiteral("TfrmLogin");

class Previous : public E2eTest {
 protected:
  /// Creates and sends a certificate through the client; the company's certificate numbers afterwards.
  std::vector<int> storeCertificate(TfrmMain& main, OtherSession& office, const QString& serial) {
    const DemoNames names = demoNames(main.UserLang);
    click(control<QPushButton>(main, "Button1"));
    fillCertificate(main, names, serial, {{1, names.item1, "1", "1", "1"}});
    user.answers.push_back(Answer::Yes);
    user.scripts.push_back(
        in<TfrmSaved>([](TfrmSaved& saved) { click(control<QPushButton>(saved, "Button1")); }));
    click(control<QPushButton>(main, "Button3"));
    return office.certificateIds();
  }

  /// Opens the list and confirms the row the list stands on after `move`.
  void reopen(TfrmMain& main, const std::function<void(TfrmFind&)>& move = {}) {
    user.scripts.push_back(in<TfrmFind>([move](TfrmFind& find) {
      if (move) move(find);
      click(control<QPushButton>(find, "OKBtn"));
    }));
    click(control<QPushButton>(main, "Button2"));
  }

  Script wrongPassword(int language = kArabic) const {
    return logIn(ServerProcess::kDemoRegistration, QStringLiteral("not the password"), language);
  }
};

TEST_F(Previous, NobodyLoggedInThenASecondLogin) {
  auto main = startClient(wrongPassword());
  ASSERT_EQ(main->UserOrgID, kNobody);
  user.forget();

  // Only the new-certificate command says so; the others do nothing; nothing reaches the server.
  Requests before = requestsOf(server);
  click(control<QPushButton>(*main, "Button1"));
  EXPECT_EQ(user.messages(), std::vector<QString>{kNotLoggedIn});
  user.forget();
  for (QAbstractButton* quiet : std::initializer_list<QAbstractButton*>{
           control<QPushButton>(*main, "Button3"), control<QPushButton>(*main, "Button5"),
           control<QToolButton>(*main, "SpeedButton1"), control<QToolButton>(*main, "SpeedButton2"),
           control<QToolButton>(*main, "SpeedButton3")})
    click(quiet);
  EXPECT_TRUE(user.boxes.empty());
  EXPECT_TRUE(user.dialogs.empty());
  EXPECT_TRUE(since(server, before).empty());
  EXPECT_FALSE(main->data().ClientDataSet1.isActive());

  // A second login that fails again: the message, and no list.
  before = requestsOf(server);
  user.scripts.push_back(wrongPassword());
  click(control<QPushButton>(*main, "Button2"));
  EXPECT_EQ(user.dialogs, std::vector<QString>{kLogin});
  EXPECT_EQ(user.messages(), std::vector<QString>{kNotLoggedIn});
  EXPECT_EQ(since(server, before), (Requests{{"IsOk", 1}}));
  user.forget();

  // A second login that succeeds, with the English form chosen this time: the session takes the company
  // and its English name but keeps the Arabic certificate, and the list opens at once.
  ServedLog served(server);
  user.scripts.push_back(
      logIn(ServerProcess::kDemoRegistration, QString::fromStdString(server.password()), kEnglish));
  user.scripts.push_back(in<TfrmFind>([](TfrmFind& find) {
    EXPECT_EQ(find.UserOrgID, ServerProcess::kDemoCompanyId);
    EXPECT_EQ(control<platform::ui::DataGrid>(find, "FindGrid")->model()->rowCount(), 0);
    click(control<QPushButton>(find, "OKBtn"));
  }));
  click(control<QPushButton>(*main, "Button2"));
  EXPECT_EQ(user.dialogs, (std::vector<QString>{kLogin, kFind}));
  EXPECT_EQ(main->UserOrgID, ServerProcess::kDemoCompanyId);
  EXPECT_EQ(main->UserComName, demoNames(kEnglish).companyName);
  EXPECT_EQ(main->UserLang, kArabic);
  EXPECT_EQ(control<QTabWidget>(*main, "PageControl1")->currentWidget(),
            control<QWidget>(*main, "ArabicSheet"));
  EXPECT_EQ(served.served(),
            (std::vector<std::string>{"IsOk", "ComNameE", "ComID", "CertListPR open", "TransPR open",
                                      "Unit2PR open", "Unit3PR open", "UnitPR open", "CurPR open",
                                      "ItemsPR open", "ProPR open", "ImporterPR open", "CountryEPR open",
                                      "CountryPR open", "ProEPR open", "DataSetProvider1 open"}));
  EXPECT_TRUE(user.errors().empty());
}

TEST_F(Previous, CancellingTheSecondLoginEndsTheProgram) {
  auto main = startClient(wrongPassword());
  user.forget();
  user.scripts.push_back(
      in<TfrmLogin>([](TfrmLogin& login) { click(control<QPushButton>(login, "Button2")); }));
  click(control<QPushButton>(*main, "Button2"));
  EXPECT_TRUE(application.quitRequested());
  EXPECT_EQ(user.dialogs, std::vector<QString>{kLogin});
  EXPECT_TRUE(user.boxes.empty());
}

TEST_F(Previous, AnEmptyListConfirmedWithOkOpensNumberZero) {
  auto main =
      startClient(logIn(ServerProcess::kSecondRegistration, QString::fromStdString(server.password())));
  ASSERT_EQ(main->UserOrgID, ServerProcess::kSecondCompanyId);
  click(control<QPushButton>(*main, "Button1"));
  type(box(*main, QStringLiteral("BILLSERIAL")), QStringLiteral("UNSENT"));
  user.forget();

  reopen(*main);
  // The unsent certificate is dropped without a question; the record asks for number 0 and holds nothing.
  EXPECT_TRUE(user.questions().empty());
  EXPECT_EQ(main->data().ClientDataSet1.param("KARVENID"), 0);
  EXPECT_TRUE(main->data().ClientDataSet1.isActive());
  EXPECT_TRUE(main->data().ClientDataSet1.isEmpty());

  // Sending and deleting then find nothing to do.
  const Requests before = requestsOf(server);
  click(control<QPushButton>(*main, "Button3"));
  click(control<QPushButton>(*main, "Button5"));
  EXPECT_TRUE(user.boxes.empty());
  EXPECT_TRUE(since(server, before).empty());
}

TEST_F(Previous, TheListDialog) {
  auto main = startClient(kArabic);
  OtherSession office(server, ServerProcess::kDemoRegistration);
  storeCertificate(*main, office, QStringLiteral("FIRST"));
  const std::vector<int> ids = storeCertificate(*main, office, QStringLiteral("SECOND"));
  ASSERT_EQ(ids.size(), 2u);
  user.forget();

  user.scripts.push_back(in<TfrmFind>([](TfrmFind& find) {
    EXPECT_EQ(find.windowTitle(), QStringLiteral("البحث"));
    EXPECT_EQ(find.size(), QSize(540, 381));
    EXPECT_EQ(find.minimumSize(), QSize(519, 205));
    EXPECT_TRUE(find.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(find.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(find.focusWidget(), static_cast<QWidget*>(control<platform::ui::DataGrid>(find, "FindGrid")));
    // Three columns titled with their labels, then the chamber's; the organisation and the number are not shown.
    const QAbstractItemModel& model = *control<platform::ui::DataGrid>(find, "FindGrid")->model();
    ASSERT_EQ(model.columnCount(), 6);  // then the chamber's state, issued number and reason
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("تاريخ الشهادة"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("رقم الفاتورة"));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("تاريخ الفاتورة"));
    EXPECT_EQ(control<platform::ui::DataGrid>(find, "FindGrid")->horizontalHeader()->sectionSize(0), 118);
    EXPECT_EQ(control<platform::ui::DataGrid>(find, "FindGrid")->horizontalHeader()->sectionSize(1), 183);
    EXPECT_EQ(control<platform::ui::DataGrid>(find, "FindGrid")->horizontalHeader()->sectionSize(2), 98);
    EXPECT_EQ(model.rowCount(), 2);
    // The grid grows with the window; the buttons keep their place.
    find.resize(700, 500);
    EXPECT_EQ(control<platform::ui::DataGrid>(find, "FindGrid")->geometry(), QRect(8, 78, 681, 414));
    EXPECT_EQ(control<QPushButton>(find, "OKBtn")->geometry(), QRect(12, 14, 75, 25));
    click(control<QPushButton>(find, "CancelBtn"));
  }));
  click(control<QPushButton>(*main, "Button2"));
  EXPECT_EQ(user.dialogs, std::vector<QString>{kFind});
  EXPECT_EQ(frmFind, nullptr);

  // A new, unsent certificate is on the sheet; picking the second row drops it without a question.
  click(control<QPushButton>(*main, "Button1"));
  type(box(*main, QStringLiteral("BILLSERIAL")), QStringLiteral("UNSENT"));
  user.forget();
  QString pickedSerial;
  reopen(*main, [&pickedSerial](TfrmFind& find) {
    find.CertList.moveTo(1);
    pickedSerial = QString::fromStdString(find.CertList.field("BILLSERIAL").asText());
  });
  EXPECT_TRUE(user.questions().empty());
  EXPECT_EQ(main->data().ClientDataSet1.state(), DataSetState::Browse);
  EXPECT_EQ(QString::fromStdString(valueOf(*main, "BILLSERIAL")), pickedSerial);
  EXPECT_EQ(control<platform::ui::InputBox>(*main, "DBEdit5")->text(), pickedSerial);
}

TEST_F(Previous, LeavingTheListWithoutOkKeepsTheCertificateBeingEdited) {
  auto main = startClient(kArabic);
  OtherSession office(server, ServerProcess::kDemoRegistration);
  storeCertificate(*main, office, QStringLiteral("STORED"));
  reopen(*main);
  type(box(*main, QStringLiteral("BILLSERIAL")), QStringLiteral("HALF-EDITED"));

  struct WayOut {
    const char* what;
    std::function<void(TfrmFind&)> leave;
  };
  const std::vector<WayOut> waysOut{
      {"the cancel button", [](TfrmFind& find) { click(control<QPushButton>(find, "CancelBtn")); }},
      {"Esc",
       [](TfrmFind& find) {
         QTest::keyClick(control<platform::ui::DataGrid>(find, "FindGrid"), Qt::Key_Escape);
       }},
      {"the window's close box", [](TfrmFind& find) { find.close(); }},
  };
  for (const WayOut& way : waysOut) {
    SCOPED_TRACE(way.what);
    user.forget();
    const Requests before = requestsOf(server);
    user.scripts.push_back(in<TfrmFind>(way.leave));
    click(control<QPushButton>(*main, "Button2"));
    EXPECT_EQ(user.dialogs, std::vector<QString>{kFind});
    EXPECT_EQ(since(server, before), (Requests{{"open CertListPR", 1}}));
    EXPECT_EQ(main->data().ClientDataSet1.state(), DataSetState::Edit);
    EXPECT_EQ(valueOf(*main, "BILLSERIAL"), "HALF-EDITED");
  }
}

TEST_F(Previous, ARefusedDeleteKeepsTheCertificateOnTheServer) {
  auto main = startClient(kArabic);
  OtherSession office(server, ServerProcess::kDemoRegistration);
  const std::vector<int> ids = storeCertificate(*main, office, QStringLiteral("KEPT"));
  ASSERT_EQ(ids.size(), 1u);
  reopen(*main);
  type(box(*main, QStringLiteral("BILLSERIAL")), QStringLiteral("EDIT DROPPED"));

  // Another session changed the row meanwhile: the deletion is refused.
  office.setSerial(ids.front(), "CHANGED");
  user.forget();
  Requests before = requestsOf(server);
  user.answers.push_back(Answer::Yes);
  click(control<QPushButton>(*main, "Button5"));
  EXPECT_EQ(user.messages(), std::vector<QString>{kNotDeleted});
  EXPECT_TRUE(user.errors().empty());
  EXPECT_EQ(since(server, before), (Requests{{"apply DataSetProvider1", 1}}));
  EXPECT_TRUE(main->data().ClientDataSet1.isEmpty());
  EXPECT_TRUE(main->data().ClientDataSet1.hasPendingChanges());
  EXPECT_EQ(office.certificateIds(), ids);

  // Opening it again drops the waiting deletion and shows the stored row, which can then be deleted.
  reopen(*main);
  EXPECT_EQ(valueOf(*main, "BILLSERIAL"), "CHANGED");
  EXPECT_FALSE(main->data().ClientDataSet1.hasPendingChanges());
  user.forget();
  before = requestsOf(server);
  user.answers.push_back(Answer::Yes);
  click(control<QPushButton>(*main, "Button5"));
  EXPECT_TRUE(user.messages().empty());
  EXPECT_EQ(since(server, before), (Requests{{"apply DataSetProvider1", 1}}));
  EXPECT_TRUE(office.certificateIds().empty());
}

TEST_F(Previous, WithTheServerDownTheCommandsShowTheTransportError) {
  auto main = startClient(kArabic);
  click(control<QPushButton>(*main, "Button1"));
  type(box(*main, QStringLiteral("BILLSERIAL")), QStringLiteral("ON SCREEN"));
  server.stop();
  user.forget();

  // The list cannot be fetched: the dialog goes, the error shows, the certificate stays.
  user.scripts.push_back(in<TfrmFind>([](TfrmFind& find) {
    EXPECT_FALSE(find.CertList.isActive());
    click(control<QPushButton>(find, "CancelBtn"));
  }));
  click(control<QPushButton>(*main, "Button2"));
  ASSERT_EQ(user.errors().size(), 1u);
  EXPECT_TRUE(user.messages().empty());
  EXPECT_EQ(main->data().ClientDataSet1.state(), DataSetState::Insert);
  EXPECT_EQ(valueOf(*main, "BILLSERIAL"), "ON SCREEN");

  // A new certificate cannot open its record: the error shows, and the previous one is gone.
  user.forget();
  click(control<QPushButton>(*main, "Button1"));
  EXPECT_EQ(user.errors().size(), 1u);
  EXPECT_FALSE(main->data().ClientDataSet1.isActive());
}

}  // namespace
}  // namespace e2e
