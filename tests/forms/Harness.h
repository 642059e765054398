// SPDX-License-Identifier: MIT
// What the window tests share: a stand-in user that answers boxes and drives dialogs, and a real server.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QDialog>
#include <QObject>
#include <QString>

#include "forms/LogInU.h"
#include "platform/ui/Application.h"
#include "tests/support/Controls.h"
#include "tests/support/ServerProcess.h"

namespace formstest {

using testsupport::control;

/// Stands in for the user: records every box and answers it with `boxAnswer`, and hands every modal
/// dialog to `onDialog`. A dialog with no script is closed as if cancelled, so no test waits forever.
class ScriptedUser : public platform::ui::UiHook {
 public:
  platform::ui::Answer answerBox(const platform::ui::BoxRequest& request) override;
  void modalStarted(QDialog& dialog) override;

  std::vector<platform::ui::BoxRequest> boxes;
  /// Class name of each dialog whose modal run started.
  std::vector<QString> dialogs;
  /// Whether a box came up while the wait cursor was shown.
  bool waitCursorAtBox = false;
  platform::ui::Answer boxAnswer = platform::ui::Answer::Ok;
  std::function<void(QDialog&)> onDialog;
};

/// A fresh application object per test, answered by a ScriptedUser.
class ShellTest : public ::testing::Test {
 protected:
  ShellTest();
  ~ShellTest() override;

  platform::ui::Application application;
  ScriptedUser user;
};

/// What the user types into the login dialog.
struct Login {
  QString registration;
  QString password;
  int language = 0;
};

/// Types the registration number and the password key by key and clicks the certificate choice.
void fill(TfrmLogin& dialog, const Login& login);
/// A dialog script: fill in the login and click Button1 (any other dialog is cancelled).
std::function<void(QDialog&)> logIn(Login login);
/// A dialog script: click the login's Button2 (any other dialog is cancelled).
std::function<void(QDialog&)> cancelLogin();

/// Sees the main window being shown and, when asked to, then closes it as the user would, which ends the
/// message loop.
class MainWindowWatch : public QObject {
 public:
  explicit MainWindowWatch(bool closeWhenShown);
  bool shown = false;

 private:
  bool closeWhenShown_;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

/// A loopback address where nothing listens.
std::string unusedAddress();

/// The text of the error a connection to `address` raises when it opens.
std::string openError(const std::string& address);

/// A company's Arabic and English names, read through a connection of the test's own.
struct CompanyNames {
  QString arabic;
  QString english;
};
CompanyNames companyNames(const testsupport::ServerProcess& server, int registration,
                          const std::string& password);

/// Calls of a server method that reached the server so far.
int callsOf(const testsupport::ServerProcess& server, const std::string& method);

}  // namespace formstest
