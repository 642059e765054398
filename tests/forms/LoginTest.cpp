// SPDX-License-Identifier: MIT
// The login dialog against a real server: the steps of a login, its silent failures, cancel, the Enter key.
#include <memory>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "forms/LogInU.h"
#include "platform/remote/Connection.h"
#include "tests/forms/Harness.h"

namespace formstest {
namespace {

using platform::ui::BoxKind;
using testsupport::ServerProcess;

// The first line of the welcome box. The test adds a line break and the company's name to build
// the whole expected text.
const QString kWelcome = QStringLiteral("مرحبا بكم : ");
// The second demo company's password carries blanks at both ends.
const std::string kBlankedPassword = "  second pw  ";
// Stands for the demo password in the table.
const QString kDemoPassword = QStringLiteral("<demo password>");

class LoginDialog : public ShellTest {
 protected:
  LoginDialog() : connection(platform::remote::Endpoint::parse(server.address())) {
    // Gives the second company its password through the server's own command. The line break ends
    // the input, and the blanks before it belong to the password, as the two cases for
    // registration 1002 show.
    const auto set = server.runCommand(
        {"set-password", "--registration", std::to_string(ServerProcess::kSecondRegistration)},
        kBlankedPassword + "\n");
    if (set.exitCode != 0) throw std::runtime_error("set-password failed: " + set.err);
    // The connection is opened here, before a test takes its starting request count, so requests
    // made by opening are not mistaken for those of a login.
    connection.open();
  }

  // The case table is built before a test's server exists, so it cannot contain the demo password.
  // The marker is replaced here at run time, and other text passes through unchanged.
  QString typed(const QString& password) const {
    return password == kDemoPassword ? QString::fromStdString(server.password()) : password;
  }

  // The server must be declared before the connection, since members are built in this order and
  // the connection needs its address. Destruction runs the other way, so the connection goes while
  // the server is still there.
  ServerProcess server;
  platform::remote::Connection connection;
};

// What is seen after the click on Button1: the dialog is still visible, it closed with UserOrgID
// left at -1, or it closed with a company set.
enum class Outcome { StaysOpen, NobodyLoggedIn, LoggedIn };

// The outcome and callsServer are separate because a failed login may or may not reach the server:
// "10a1" closes the dialog without a request, while the password "wrong" closes it after one.
struct LoginCase {
  const char* name;
  QString registration;
  QString password;
  int language;
  Outcome outcome;
  bool callsServer;
  QString registrationShown;  // what the registration number field holds afterwards
  int companyId;              // when logged in
};

// Inside this namespace the fixture's name hides the struct formstest::Login, so the scripts pass
// fill() a braced list instead of naming the type.
class Login : public LoginDialog, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(Login, FollowsTheStepsInOrder) {
  const LoginCase& c = GetParam();
  // The expected names are read through another connection, which leaves this connection's request
  // count alone. They are read only for a login that succeeds, because reading them takes a valid
  // password.
  const CompanyNames names =
      c.outcome == Outcome::LoggedIn
          ? companyNames(server,
                         c.companyId == ServerProcess::kDemoCompanyId ? ServerProcess::kDemoRegistration
                                                                      : ServerProcess::kSecondRegistration,
                         typed(c.password).toStdString())
          : CompanyNames{};
  bool stayedOpen = false;
  // The script runs while runModal() is waiting, so visibility has to be noted here. A dialog left
  // open must also be rejected here, or runModal() would not return.
  user.onDialog = [&](QDialog& dialog) {
    auto& login = dynamic_cast<TfrmLogin&>(dialog);
    fill(login, {c.registration, typed(c.password), c.language});
    QTest::mouseClick(control<QPushButton>(login, "Button1"), Qt::LeftButton);
    stayedOpen = login.isVisible();
    if (stayedOpen) login.reject();
  };
  TfrmLogin login(connection);
  // Taken after the dialog is built, so the later comparison covers only what happens while it
  // runs.
  const auto requestsBefore = connection.requestCount();

  application.runModal(login);

  EXPECT_EQ(stayedOpen, c.outcome == Outcome::StaysOpen);
  EXPECT_EQ(connection.requestCount() > requestsBefore, c.callsServer);
  // The trimmed number is written back only when something remains: "  1001  " becomes "1001", but
  // a field of three blanks keeps them.
  EXPECT_EQ(control<QLineEdit>(login, "Edit1")->text(), c.registrationShown);
  EXPECT_FALSE(application.quitRequested());
  // Both kinds of failure leave the same trace: no company, no name and no box. The checks below
  // apply only to a successful login.
  if (c.outcome != Outcome::LoggedIn) {
    EXPECT_EQ(login.UserOrgID, -1);
    EXPECT_EQ(login.UserComName, QString());
    EXPECT_TRUE(user.boxes.empty()) << "a failed login is silent";
    return;
  }
  const QString name = c.language == 0 ? names.arabic : names.english;
  // If the name were empty, the comparisons below could pass with nothing shown to the user.
  EXPECT_FALSE(name.isEmpty());
  EXPECT_EQ(login.UserOrgID, c.companyId);
  EXPECT_EQ(login.UserComName, name);
  // An ASSERT, because the next lines read the first box and there may be none.
  ASSERT_EQ(user.boxes.size(), 1u);
  EXPECT_EQ(user.boxes[0].kind, BoxKind::Message);
  EXPECT_EQ(user.boxes[0].text, kWelcome + "\n" + name);
}

constexpr int kDemoId = ServerProcess::kDemoCompanyId;
constexpr int kSecondId = ServerProcess::kSecondCompanyId;

// Several rows work as pairs. Registration 1002 is accepted with the blanks of its password and
// refused without them, so the password is not trimmed although the number is. Blank fields keep
// the dialog open, while a malformed number closes it; neither sends a request.
INSTANTIATE_TEST_SUITE_P(
    Dialog, Login,
    ::testing::Values(
        LoginCase{"EmptyFields", "", "", 0, Outcome::StaysOpen, false, "", -1},
        LoginCase{"BlankRegistration", "   ", kDemoPassword, 0, Outcome::StaysOpen, false, "   ", -1},
        LoginCase{"BlankPassword", "1001", "   ", 0, Outcome::StaysOpen, false, "1001", -1},
        LoginCase{"BlanksAroundTheNumberTrimmed", "  1001  ", kDemoPassword, 0, Outcome::LoggedIn, true,
                  "1001", kDemoId},
        LoginCase{"LettersInTheNumber", "10a1", kDemoPassword, 0, Outcome::NobodyLoggedIn, false, "10a1", -1},
        LoginCase{"BlankInsideTheNumber", "10 01", kDemoPassword, 0, Outcome::NobodyLoggedIn, false, "10 01",
                  -1},
        LoginCase{"WrongPassword", "1001", "wrong", 0, Outcome::NobodyLoggedIn, true, "1001", -1},
        LoginCase{"UnknownRegistration", "424242", kDemoPassword, 0, Outcome::NobodyLoggedIn, true, "424242",
                  -1},
        LoginCase{"EnglishCertificate", "1001", kDemoPassword, 1, Outcome::LoggedIn, true, "1001", kDemoId},
        LoginCase{"PasswordBlanksSentAsTyped", "1002", QString::fromStdString(kBlankedPassword), 0,
                  Outcome::LoggedIn, true, "1002", kSecondId},
        LoginCase{"PasswordWithoutItsBlanksRefused", "1002", "second pw", 1, Outcome::NobodyLoggedIn, true,
                  "1002", -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginDialog, CancelEndsTheProgramWithNobodyLoggedIn) {
  user.onDialog = [&](QDialog& dialog) {
    auto& login = dynamic_cast<TfrmLogin&>(dialog);
    // A valid login is typed first, so it is the cancel and not missing input that leaves nobody
    // logged in.
    fill(login, {QString::number(server.demoRegistration()), QString::fromStdString(server.password()), 0});
    QTest::mouseClick(control<QPushButton>(login, "Button2"), Qt::LeftButton);
  };
  TfrmLogin login(connection);
  const auto requestsBefore = connection.requestCount();

  application.runModal(login);

  // This is what sets a cancel apart from a failed login, which also closes the dialog with
  // UserOrgID at -1 but does not ask the program to quit.
  EXPECT_TRUE(application.quitRequested());
  EXPECT_FALSE(login.isVisible());
  EXPECT_EQ(login.UserOrgID, -1);
  EXPECT_EQ(login.UserComName, QString());
  EXPECT_EQ(connection.requestCount(), requestsBefore);
  EXPECT_TRUE(user.boxes.empty());
}

TEST_F(ShellTest, ALoginTheServerHoldsBackIsASilentFailedLogin) {
  // Uses the plain ShellTest fixture because the server takes its options when it is constructed,
  // and LoginDialog's server is started without any.
  testsupport::ServerOptions options;
  options.serveArgs = {"--login-check-queue", "0"};  // every login finds the checks busy: 429
  ServerProcess server(options);
  platform::remote::Connection connection(platform::remote::Endpoint::parse(server.address()));
  connection.open();
  user.onDialog = [&](QDialog& dialog) {
    auto& login = dynamic_cast<TfrmLogin&>(dialog);
    fill(login, {QString::number(server.demoRegistration()), QString::fromStdString(server.password()), 0});
    QTest::mouseClick(control<QPushButton>(login, "Button1"), Qt::LeftButton);
  };
  TfrmLogin login(connection);

  application.runModal(login);

  // Shows that the refusal really took place. The other checks would pass just as well for a login
  // that failed for another reason, such as a wrong password.
  EXPECT_EQ(server.stats().at("loginsRefusedAtOnce"), 1) << "the server answered 429";
  EXPECT_FALSE(login.isVisible());
  EXPECT_FALSE(application.quitRequested());
  EXPECT_EQ(login.UserOrgID, -1);
  EXPECT_EQ(login.UserComName, QString());
  EXPECT_TRUE(user.boxes.empty()) << "a failed login is silent";
}

// Enter moves the focus registration number -> password -> the chosen certificate -> Button1, and on the
// focused Button1 it logs in.
class LoginEnterKey : public LoginDialog, public ::testing::WithParamInterface<int> {};

TEST_P(LoginEnterKey, MovesThroughTheTabStopsAndPressesTheButton) {
  const int language = GetParam();
  // Both lists are filled inside the script, where the controls can be reached, and compared after
  // the modal run. They hold pointers into the dialog, which is still alive then.
  std::vector<QWidget*> focusAfterEnter;
  std::vector<QWidget*> expected;
  bool closedByEnter = false;
  user.onDialog = [&](QDialog& dialog) {
    auto& login = dynamic_cast<TfrmLogin&>(dialog);
    expected = {control<QLineEdit>(login, "Edit2"),
                control<platform::ui::RadioGroup>(login, "RadioGroup1")->button(language),
                control<QPushButton>(login, "Button1")};
    control<platform::ui::RadioGroup>(login, "RadioGroup1")->setItemIndex(language);
    // The keys are sent straight to each field, which does not move the focus, so the walk still
    // starts at Edit1.
    QTest::keyClicks(control<QLineEdit>(login, "Edit1"), QString::number(server.demoRegistration()));
    QTest::keyClicks(control<QLineEdit>(login, "Edit2"), QString::fromStdString(server.password()));
    EXPECT_EQ(login.focusWidget(), control<QLineEdit>(login, "Edit1"))
        << "the dialog opens with the focus in the registration number";
    // Three presses are needed: from Edit1 to Edit2, on to the radio button of the chosen
    // language, then to Button1. The focus is noted after each one.
    for (std::size_t step = 0; step < expected.size(); ++step) {
      QTest::keyClick(login.focusWidget(), Qt::Key_Return);
      focusAfterEnter.push_back(login.focusWidget());
    }
    // The fourth press logs in. It uses Key_Enter, the keypad's key, where the steps above used
    // Key_Return, so both keys are covered.
    QTest::keyClick(login.focusWidget(), Qt::Key_Enter);
    closedByEnter = !login.isVisible();
    if (!closedByEnter) login.reject();
  };
  TfrmLogin login(connection);

  application.runModal(login);

  EXPECT_EQ(focusAfterEnter, expected);
  EXPECT_TRUE(closedByEnter);
  EXPECT_EQ(login.UserOrgID, ServerProcess::kDemoCompanyId);
  EXPECT_EQ(control<QLineEdit>(login, "Edit2")->text(), QString::fromStdString(server.password()))
      << "Enter typed nothing";
}

// The parameter is the item index in RadioGroup1. It selects the language and also picks the radio
// button that Enter is expected to stop at.
INSTANTIATE_TEST_SUITE_P(Dialog, LoginEnterKey, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Arabic" : "English"; });

TEST_F(LoginDialog, EscapeLeavesTheDialogOpen) {
  bool stayedOpen = false;
  user.onDialog = [&](QDialog& dialog) {
    // QDialog rejects itself on Escape by default, so this holds only as long as the login dialog
    // overrides that. The script then rejects it explicitly to end the modal run.
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Escape);
    stayedOpen = dialog.isVisible();
    dialog.reject();
  };
  TfrmLogin login(connection);
  application.runModal(login);
  EXPECT_TRUE(stayedOpen);
}

}  // namespace
}  // namespace formstest
