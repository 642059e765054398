// SPDX-License-Identifier: MIT
// The client program from start to end: connection, version check, login, main window, message loop.
#include <memory>
#include <optional>

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include "forms/MainU.h"
#include "forms/Program.h"
#include "tests/forms/Harness.h"
#include "tests/support/DrawnText.h"

namespace formstest {
namespace {

using platform::ui::Application;
using platform::ui::BoxKind;

// Held without its final full stop, which the test adds when it compares the first line of the
// error box.
const QString kServerUnreachable =
    QStringLiteral("تعذر الاتصال بخادم الغرفة التجارية. تأكد من اتصالك بالشبكة ثم حاول مرة أخرى");
const QString kOutdatedClient =
    QStringLiteral("يجب الحصول على نسخة احدث من خلال صفحة الغرفة التجارية ! نأسف على الازعاج.");

enum class Server { Unreachable, Running };
enum class User { LogsIn, Cancels };

// One row of the start-up table. Version 1 is the one the client goes on with; 0 and 2 are both
// refused, so a server asking for an older client is turned down like one asking for a newer.
struct StartUpCase {
  const char* name;
  Server server;
  int acceptedVersion;  // what the server's GetVer answers
  User user;
  int exitCode;
  bool loginShown;
  bool mainWindowShown;  // also after a quit request: the main loop then ends within its first messages
};

class StartUp : public ShellTest, public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUp, EndsAsTheServerAndTheUserDecide) {
  const StartUpCase& c = GetParam();
  // Stays empty when the server is to be unreachable. It is declared outside the block so that the
  // process outlives runProgram and its calls can still be counted afterwards.
  std::optional<testsupport::ServerProcess> server;
  if (c.server == Server::Running) {
    testsupport::ServerOptions options;
    options.serveArgs = {"--client-version", std::to_string(c.acceptedVersion)};
    server.emplace(options);
  }
  const std::string address = server ? server->address() : unusedAddress();
  if (server) {
    const Login valid{QString::number(server->demoRegistration()),
                      QString::fromStdString(server->password())};
    // The answer is prepared even where the version is refused, so an unexpected login dialog
    // would be answered and then caught by the loginShown check.
    user.onDialog = c.user == User::LogsIn ? logIn(valid) : cancelLogin();
  }
  // Only a successful start-up leaves the main loop running until the user closes the main window.
  MainWindowWatch mainWindow(c.exitCode == 0 && c.acceptedVersion == 1 && c.user == User::LogsIn);

  const int exitCode = forms::runProgram(
      {QStringLiteral("origin-client"), QStringLiteral("--server"), QString::fromStdString(address)});

  EXPECT_EQ(exitCode, c.exitCode);
  EXPECT_EQ(!user.dialogs.empty(), c.loginShown);
  EXPECT_EQ(mainWindow.shown, c.mainWindowShown);
  // The global pointer to the main window must be cleared when the program ends, as the next case
  // runs the program again in this same process.
  EXPECT_EQ(frmMain, nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the wait cursor outlived the server calls";
  EXPECT_FALSE(user.waitCursorAtBox);
  for (const auto& box : user.boxes) EXPECT_EQ(box.caption, programTitle());

  if (c.server == Server::Unreachable) {
    // One error box: in Arabic, with the transport's own text on a second line, in its own order.
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].kind, BoxKind::Error);
    const QStringList lines = user.boxes[0].text.split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], kServerUnreachable + u'.');
    EXPECT_EQ(lines[1].front(), platform::ui::kLeftToRightIsolate);
    // The expected second line is obtained by making the same failing connection again, so the
    // test does not depend on the wording of the system's network errors.
    EXPECT_EQ(testsupport::withoutMarks(lines[1]),
              Application::errorText(QString::fromStdString(openError(address))));
    // Must return here: server is empty in this case, and the checks below dereference it.
    return;
  }
  if (c.acceptedVersion != 1) {
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].kind, BoxKind::Message);
    EXPECT_EQ(user.boxes[0].text, kOutdatedClient);
    // The version is asked for once and before any login, so a refused client never sends
    // credentials.
    EXPECT_EQ(callsOf(*server, "GetVer"), 1);
    EXPECT_EQ(callsOf(*server, "IsOk"), 0) << "a login reached the server";
    return;
  }
  // A cancelled login sends no IsOk, so there is no session and LogOut must not be called either.
  EXPECT_EQ(callsOf(*server, "IsOk"), c.user == User::LogsIn ? 1 : 0);
  EXPECT_EQ(callsOf(*server, "LogOut"), c.user == User::LogsIn ? 1 : 0) << "the session is ended at the end";
  EXPECT_EQ(user.boxes.size(), c.user == User::LogsIn ? 1u : 0u) << "only the welcome box";
}

// Only the unreachable server gives kStartUpFailed. A refused version and a cancelled login are
// orderly ends with code 0, and in both the main window still appears briefly.
INSTANTIATE_TEST_SUITE_P(
    Client, StartUp,
    ::testing::Values(StartUpCase{"ServerUnreachable", Server::Unreachable, 1, User::LogsIn,
                                  forms::kStartUpFailed, false, false},
                      StartUpCase{"VersionZeroRefused", Server::Running, 0, User::LogsIn, 0, false, true},
                      StartUpCase{"VersionTwoRefused", Server::Running, 2, User::LogsIn, 0, false, true},
                      StartUpCase{"VersionOneLoggedIn", Server::Running, 1, User::LogsIn, 0, true, true},
                      StartUpCase{"LoginCancelled", Server::Running, 1, User::Cancels, 0, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, BadServerAddressIsAStartUpError) {
  // The text nowhere lacks the port of HOST:PORT. It must be reported in a box, like a failed
  // connection, before any dialog opens.
  const int exitCode = forms::runProgram(
      {QStringLiteral("origin-client"), QStringLiteral("--server"), QStringLiteral("nowhere")});
  EXPECT_EQ(exitCode, forms::kStartUpFailed);
  ASSERT_EQ(user.boxes.size(), 1u);
  EXPECT_EQ(user.boxes[0].kind, BoxKind::Error);
  EXPECT_TRUE(user.dialogs.empty());
}

// --help and --version are answered on standard output, without a display or a server, and the program
// ends well; --help wherever it stands among the options.
TEST(CommandLine, HelpAndVersionPrintOnStandardOutputAndEndWell) {
  // Only the start of the output is compared, because the version line goes on after its opening
  // bracket.
  struct Case {
    QStringList arguments;
    QString start;
  };
  const Case cases[] = {
      {{QStringLiteral("--help")}, QStringLiteral("Usage: origin-client [--server HOST:PORT]\n")},
      {{QStringLiteral("-h")}, QStringLiteral("Usage: origin-client [--server HOST:PORT]\n")},
      {{QStringLiteral("--server"), QStringLiteral("127.0.0.1:1"), QStringLiteral("--help")},
       QStringLiteral("Usage: origin-client [--server HOST:PORT]\n")},
      {{QStringLiteral("--version")}, QStringLiteral("origin-client 1.0 (")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM is removed along with the display variables, since an inherited offscreen
    // setting would let a graphical start succeed and hide that the program had tried one.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    client.setProcessEnvironment(environment);
    client.start(QStringLiteral(ORIGIN_CLIENT_BINARY), c.arguments);
    // An ASSERT, because the exit status and output of a process that is still running would say
    // nothing. The limit is 20 seconds.
    ASSERT_TRUE(client.waitForFinished(20'000)) << "the program still runs";
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0);
    const QString out = QString::fromUtf8(client.readAllStandardOutput());
    EXPECT_TRUE(out.startsWith(c.start)) << out.toStdString();
    // Complaints about a missing display would land here, so an empty stream also shows that none
    // was looked for.
    EXPECT_TRUE(client.readAllStandardError().isEmpty());
  }
}

}  // namespace
}  // namespace formstest
