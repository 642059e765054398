// SPDX-License-Identifier: MIT
#include "tests/forms/Harness.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "forms/MainU.h"
#include "platform/remote/Connection.h"
#include "server/ServerContract.h"

namespace formstest {

using platform::ui::Answer;
using platform::ui::BoxRequest;

// Plays the person at the screen and gives tests a second way to reach the server. ShellTest
// installs the scripted user as the application's hook; boxes are then recorded and answered with
// boxAnswer, and dialogs go to onDialog. logIn and cancelLogin build handlers for onDialog, to be
// set before the dialog runs. The address, connection and counting helpers work without a window.
Answer ScriptedUser::answerBox(const BoxRequest& request) {
  boxes.push_back(request);
  // Once set it stays set, so a test can ask afterwards whether any box came up under a wait
  // cursor.
  waitCursorAtBox = waitCursorAtBox || QGuiApplication::overrideCursor() != nullptr;
  return boxAnswer;
}

// The class name is recorded before the handler can close the dialog. A handler that is set must
// end the dialog itself; without one the dialog is rejected so that its run does not wait for
// input.
void ScriptedUser::modalStarted(QDialog& dialog) {
  dialogs.push_back(QString::fromLatin1(dialog.metaObject()->className()));
  if (onDialog) {
    onDialog(dialog);
    return;
  }
  dialog.reject();
}

ShellTest::ShellTest() {
  application.setTitle(programTitle());
  application.setHook(&user);
}

ShellTest::~ShellTest() {
  // Runs before the members are destroyed, so the application never holds a pointer to a user that
  // is gone.
  application.setHook(nullptr);
}

void fill(TfrmLogin& dialog, const Login& login) {
  testsupport::typeLogIn(dialog, login.registration, login.password);
  QTest::mouseClick(control<platform::ui::RadioGroup>(dialog, "RadioGroup1")->button(login.language),
                    Qt::LeftButton);
}

std::function<void(QDialog&)> logIn(Login login) {
  // The login is captured by value, because the handler runs after the caller's temporary has
  // gone.
  return [login](QDialog& dialog) {
    auto* frm = qobject_cast<TfrmLogin*>(&dialog);
    if (!frm) return dialog.reject();
    fill(*frm, login);
    QTest::mouseClick(control<QPushButton>(*frm, "Button1"), Qt::LeftButton);
  };
}

std::function<void(QDialog&)> cancelLogin() {
  return [](QDialog& dialog) {
    auto* frm = qobject_cast<TfrmLogin*>(&dialog);
    if (!frm) return dialog.reject();
    QTest::mouseClick(control<QPushButton>(*frm, "Button2"), Qt::LeftButton);
  };
}

MainWindowWatch::MainWindowWatch(bool closeWhenShown) : closeWhenShown_(closeWhenShown) {
  // A filter on the application object sees the events of all objects in the main thread, so it
  // catches a window that the test has no pointer to.
  qApp->installEventFilter(this);
}

bool MainWindowWatch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && qobject_cast<TfrmMain*>(watched)) {
    shown = true;
    // Queued, so the window closes only after its show event has been fully handled.
    if (closeWhenShown_) QMetaObject::invokeMethod(watched, "close", Qt::QueuedConnection);
  }
  return false;
}

std::string unusedAddress() {
  // The system hands out a free port; once the socket is closed nothing listens there.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  // Zeroed, which leaves the port at 0 and so asks the system to choose one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // getsockname() must follow a successful bind(), since only then is there a chosen port to read.
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  // Closed before the result is tested, so the descriptor is released on failure too.
  close(fd);
  if (!bound) throw std::runtime_error("no free port");
  return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// Here success is the error: a connection that opens makes the helper throw. Exceptions other than
// RemoteError pass through to the caller.
std::string openError(const std::string& address) {
  platform::remote::Connection connection(platform::remote::Endpoint::parse(address));
  try {
    connection.open();
  } catch (const platform::remote::RemoteError& error) {
    return error.what();
  }
  throw std::runtime_error("the connection to " + address + " opened");
}

CompanyNames companyNames(const testsupport::ServerProcess& server, int registration,
                          const std::string& password) {
  platform::remote::Connection connection(platform::remote::Endpoint::parse(server.address()));
  connection.open();
  server::ServerMethods methods(connection);
  if (methods.IsOk(registration, password) != 1) throw std::runtime_error("the test's own login failed");
  return {QString::fromStdString(methods.ComName(registration)),
          QString::fromStdString(methods.ComNameE(registration))};
}

int callsOf(const testsupport::ServerProcess& server, const std::string& method) {
  const nlohmann::json paths = server.stats().at("paths");
  const auto it = paths.find("/datasnap/rest/TServerMethods1/" + method);
  return it == paths.end() ? 0 : it->get<int>();
}

}  // namespace formstest
