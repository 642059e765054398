// SPDX-License-Identifier: MIT
// A session that the server ended while the clerk was away (a short idle time here): the clerk gives the
// company's password again in a dialog of the client's own, the refused send goes once more and the
// certificate typed before is stored once; a cancelled dialog keeps what was typed for a later send.
#include <QLabel>
#include <QLineEdit>

#include "forms/ReLogInU.h"
#include "forms/SavedU.h"
#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

using testsupport::ServerProcess;

const QString kNotSent = QStringLiteral("لم يتم نقل الشهادة !!!");
const QString kNobodyStatus = QStringLiteral("لم يسجل أحد الدخول");
const QString kCompanyStatus = QStringLiteral("الشركة: ");
const QString kWrongPassword = QStringLiteral("كلمة المرور غير صحيحة");
constexpr int kIdleSeconds = 2;
/// Long enough after the last request for the server to have ended the session.
constexpr int kAwayMs = kIdleSeconds * 1000 + 1500;

testsupport::ServerOptions shortIdle() {
  testsupport::ServerOptions options;
  options.serveArgs = {"--session-idle-seconds", std::to_string(kIdleSeconds)};
  return options;
}

Script readNotice() {
  return in<TfrmSaved>([](TfrmSaved& saved) { click(control<QPushButton>(saved, "Button1")); });
}

class SessionEnd : public E2eTest {
 protected:
  SessionEnd() : E2eTest(shortIdle()) {}

  /// Starts a certificate, fills it, and stays away until the server has ended the session.
  void fillThenGoAway(TfrmMain& main, const QString& serial) {
    click(control<QPushButton>(main, "Button1"));
    fillCertificate(
        main, demoNames(kArabic), serial,
        {{1, demoNames(kArabic).item1, QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("40")}});
    QTest::qWait(kAwayMs);
  }

  /// How many stored certificates of the company carry this invoice number.
  int stored(const std::string& serial) {
    OtherSession office(server, ServerProcess::kDemoRegistration);
    int count = 0;
    for (const int id : office.certificateIds()) {
      const Stored row = office.certificate(id);
      if (const auto* text = std::get_if<std::string>(&row.at("BILLSERIAL")); text && *text == serial)
        ++count;
    }
    return count;
  }

  static QString status(TfrmMain& main) { return control<QLabel>(main, "StatusArea")->text(); }

  /// What the clerk saw in the dialog.
  struct Seen {
    QString company;
    QString statusMeanwhile;
    QString refusal;
  };

  /// Sends the certificate; the dialog comes up, where the clerk types a wrong password first, which it
  /// refuses and stays open, then the right one; the send then ends with its notice.
  Seen sendGivingThePassword(TfrmMain& main) {
    Seen seen;
    const QString password = QString::fromStdString(server.password());
    user.forget();
    user.answers.push_back(Answer::Yes);
    user.scripts.push_back(in<TfrmReLogin>([&](TfrmReLogin& dialog) {
      seen.company = control<QLabel>(dialog, "Label2")->text();
      seen.statusMeanwhile = status(main);
      EXPECT_EQ(dialog.focusWidget(), static_cast<QWidget*>(control<QLineEdit>(dialog, "Edit1")));
      typeText(control<QLineEdit>(dialog, "Edit1"), QStringLiteral("not the password"));
      click(control<QPushButton>(dialog, "Button1"));
      seen.refusal = control<QLabel>(dialog, "Label4")->text();
      EXPECT_TRUE(dialog.isVisible()) << "a wrong password leaves the dialog open";
      EXPECT_TRUE(control<QLineEdit>(dialog, "Edit1")->text().isEmpty());
      typeText(control<QLineEdit>(dialog, "Edit1"), password);
      click(control<QPushButton>(dialog, "Button1"));
    }));
    user.scripts.push_back(readNotice());
    click(control<QPushButton>(main, "Button3"));
    EXPECT_EQ(user.dialogs,
              (std::vector<QString>{QStringLiteral("TfrmReLogin"), QStringLiteral("TfrmSaved")}));
    EXPECT_TRUE(user.messages().empty());
    EXPECT_TRUE(user.errors().empty());
    EXPECT_TRUE(status(main).startsWith(kCompanyStatus)) << status(main).toStdString();
    return seen;
  }
};

TEST_F(SessionEnd, ThePasswordGivenAgainStoresTheCertificateOnce) {
  auto main = startClient(kArabic);
  fillThenGoAway(*main, QStringLiteral("NIGHT-1"));
  const Requests before = requestsOf(server);
  const Seen seen = sendGivingThePassword(*main);
  EXPECT_TRUE(seen.company.contains(demoNames(kArabic).companyName)) << seen.company.toStdString();
  EXPECT_EQ(seen.refusal, kWrongPassword);
  EXPECT_TRUE(seen.statusMeanwhile.startsWith(kNobodyStatus)) << seen.statusMeanwhile.toStdString();
  EXPECT_EQ(since(server, before), (Requests{{"ReLogIn", 2}, {"apply DataSetProvider1", 2}}))
      << "the refused apply, then the same once more";
  EXPECT_EQ(stored("NIGHT-1"), 1);
}

TEST_F(SessionEnd, CancelKeepsWhatWasTypedForALaterSend) {
  auto main = startClient(kArabic);
  fillThenGoAway(*main, QStringLiteral("NIGHT-2"));
  user.answers.push_back(Answer::Yes);
  user.scripts.push_back(
      in<TfrmReLogin>([](TfrmReLogin& dialog) { click(control<QPushButton>(dialog, "Button2")); }));
  click(control<QPushButton>(*main, "Button3"));
  EXPECT_EQ(user.dialogs, std::vector<QString>{QStringLiteral("TfrmReLogin")});
  EXPECT_EQ(user.messages(), std::vector<QString>{kNotSent});
  EXPECT_TRUE(status(*main).startsWith(kNobodyStatus)) << status(*main).toStdString();
  EXPECT_EQ(main->UserOrgID, ServerProcess::kDemoCompanyId) << "the company stays the session's";
  EXPECT_EQ(valueOf(*main, "BILLSERIAL"), "NIGHT-2") << "what was typed is still there";
  EXPECT_EQ(stored("NIGHT-2"), 0);

  // The next send asks again; with the password the certificate goes, once.
  sendGivingThePassword(*main);
  EXPECT_EQ(stored("NIGHT-2"), 1);
}

}  // namespace
}  // namespace e2e
