// SPDX-License-Identifier: MIT
// Draws the login dialog and the main window off screen, against a real server, into OUTDIR/login.png and
// OUTDIR/main-window.png (the pictures in docs/).
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "forms/LogInU.h"
#include "forms/MainU.h"
#include "platform/ui/Application.h"
#include "tests/forms/Harness.h"

namespace {

// Grabs the login dialog once it is filled in, then logs in.
class Photographer : public formstest::ScriptedUser {
 public:
  Photographer(QDir out, formstest::Login login) : out_(std::move(out)), login_(std::move(login)) {}
  void modalStarted(QDialog& dialog) override {
    auto& frm = dynamic_cast<TfrmLogin&>(dialog);
    formstest::fill(frm, login_);
    frm.Edit1->setFocus();
    saved = frm.grab().save(out_.filePath(QStringLiteral("login.png")));
    QTest::mouseClick(frm.Button1, Qt::LeftButton);
  }
  bool saved = false;

 private:
  QDir out_;
  formstest::Login login_;
};

}  // namespace

int main(int argc, char* argv[]) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qtApplication(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  testsupport::ServerProcess server;
  platform::ui::Application application;
  application.setTitle(programTitle());
  Photographer user(
      out, {QString::number(server.demoRegistration()), QString::fromStdString(server.password()), 0});
  application.setHook(&user);

  const auto frm = std::make_unique<TfrmMain>(platform::remote::Endpoint::parse(server.address()));
  frm->show();
  const bool mainSaved = frm->grab().save(out.filePath(QStringLiteral("main-window.png")));
  return user.saved && mainSaved ? 0 : 1;
}
