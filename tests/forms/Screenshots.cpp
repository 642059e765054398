// SPDX-License-Identifier: MIT
// Draws every window and dialog of the client off screen, against a real server, with Qt's Arabic texts
// as the program loads them, into OUTDIR (the pictures in docs/): the login, the main window, the
// previous certificates, the four add dialogs, the notice after a send, the question and error boxes and
// the indicator that the program waits for the server.
#include <signal.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "forms/AddImp.h"
#include "forms/AddItem.h"
#include "forms/AddProd.h"
#include "forms/AddUnit.h"
#include "forms/FindU.h"
#include "forms/LogInU.h"
#include "forms/MainU.h"
#include "forms/ReLogInU.h"
#include "forms/SavedU.h"
#include "platform/remote/Connection.h"
#include "platform/ui/Application.h"
#include "platform/ui/ServerWait.h"
#include "platform/ui/Translation.h"
#include "tests/forms/Harness.h"

namespace {

// Grabs the login dialog once it is filled in, then logs in.
class Photographer : public formstest::ScriptedUser {
 public:
  Photographer(QDir out, formstest::Login login) : out_(std::move(out)), login_(std::move(login)) {}
  void modalStarted(QDialog& dialog) override {
    auto& frm = dynamic_cast<TfrmLogin&>(dialog);
    formstest::fill(frm, login_);
    testsupport::control<QLineEdit>(frm, "Edit1")->setFocus();
    saved = frm.grab().save(out_.filePath(QStringLiteral("login.png")));
    QTest::mouseClick(testsupport::control<QPushButton>(frm, "Button1"), Qt::LeftButton);
  }
  bool saved = false;

 private:
  QDir out_;
  formstest::Login login_;
};

/// Shows a window, waits until it is drawn and saves its picture.
bool photograph(QWidget& window, const QDir& out, const char* name) {
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return false;
  return window.grab().save(out.filePath(QString::fromLatin1(name)));
}

/// The real box of the application object, grabbed as it comes up and closed.
bool photographBox(const QDir& out, const char* name, const std::function<void()>& ask) {
  platform::ui::Application& application = platform::ui::Application::instance();
  platform::ui::UiHook* hook = application.hook();
  application.setHook(nullptr);
  bool saved = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    saved = box->grab().save(out.filePath(QString::fromLatin1(name)));
    box->reject();
  });
  ask();
  application.setHook(hook);
  return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qtApplication(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const platform::ui::QtArabicTexts arabicTexts;
  const QDir out(QString::fromLocal8Bit(argv[1]));
  testsupport::ServerProcess server;
  platform::ui::Application application;
  application.setTitle(programTitle());
  Photographer user(
      out, {QString::number(server.demoRegistration()), QString::fromStdString(server.password()), 0});
  application.setHook(&user);

  const auto frm = std::make_unique<TfrmMain>(platform::remote::Endpoint::parse(server.address()));
  frmMain = frm.get();
  bool saved = user.saved && photograph(*frm, out, "main-window.png");

  TfrmFind find(frm->DSProviderConnection1, frm.get());
  find.UserOrgID = frm->UserOrgID;
  TfrmAddImp addImp(*frm);
  TfrmAddItem addItem(*frm);
  TfrmAddProd addProd(*frm);
  TfrmAddUnit addUnit(*frm);
  TfrmSaved notice(frm.get());
  TfrmReLogin reLogin(*frm->SQLConnection1, frm->UserComName, frm.get());
  const std::pair<QWidget*, const char*> dialogs[] = {
      {&find, "previous-certificates.png"}, {&addImp, "add-importer.png"}, {&addItem, "add-item.png"},
      {&addProd, "add-producer.png"},       {&addUnit, "add-unit.png"},    {&notice, "notice.png"},
      {&reLogin, "relogin.png"},
  };
  for (const auto& [dialog, name] : dialogs) {
    saved = photograph(*dialog, out, name) && saved;
    dialog->hide();
  }

  saved = photographBox(out, "question.png",
                        [&] {
                          application.askQuestion(
                              frm.get(), QStringLiteral("هل تريد بالتأكيد نقل الشهادة للغرفة التجارية !"),
                              QStringLiteral("نقل الشهادة"));
                        }) &&
          saved;
  saved = photographBox(out, "connection-error.png",
                        [&] {
                          application.showError(platform::remote::TransportError("Connection error (" +
                                                                                 server.address() + ")"));
                        }) &&
          saved;

  // The server stands still: the window waits for it, and the indicator comes up.
  auto* wait = frm->findChild<platform::ui::ServerWait*>(QStringLiteral("serverWait"));
  bool waitSaved = false;
  if (wait != nullptr) {
    ::kill(server.pid(), SIGSTOP);
    QObject::connect(wait, &platform::ui::ServerWait::indicatorShown, [&] {
      QTest::qWait(50);
      waitSaved = frm->grab().save(out.filePath(QStringLiteral("waiting.png"))) &&
                  wait->indicator()->grab().save(out.filePath(QStringLiteral("waiting-indicator.png")));
      ::kill(server.pid(), SIGCONT);
    });
    frm->Button1Click();
  }
  return saved && waitSaved ? 0 : 1;
}
