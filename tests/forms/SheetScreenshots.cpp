// SPDX-License-Identifier: MIT
// Draws the main window off screen with a filled certificate on each sheet, against a real server, into
// OUTDIR/sheet-arabic.png and OUTDIR/sheet-english.png (the pictures in docs/), with the system's
// separators and dates (docs/ has them as on an Arabic desktop: LANG=ar_SA.UTF-8).
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QDir>

#include "forms/MainU.h"
#include "platform/ui/Application.h"
#include "tests/forms/CertificateHarness.h"
#include "tests/forms/Harness.h"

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
  formstest::ScriptedUser user;
  application.setHook(&user);

  bool saved = true;
  for (const int language : {formstest::kArabic, formstest::kEnglish}) {
    user.onDialog = formstest::logIn(
        {QString::number(server.demoRegistration()), QString::fromStdString(server.password()), language});
    const auto frm = std::make_unique<TfrmMain>(platform::remote::Endpoint::parse(server.address()));
    formstest::openSheetLists(*frm);
    formstest::startCertificate(*frm);
    formstest::fillCertificate(*frm);
    frm->show();
    const QString name = language == formstest::kArabic ? QStringLiteral("sheet-arabic.png")
                                                        : QStringLiteral("sheet-english.png");
    saved = frm->grab().save(out.filePath(name)) && saved;
  }
  for (const auto& box : user.boxes) {
    if (box.kind != platform::ui::BoxKind::Error) continue;
    std::fprintf(stderr, "error box: %s\n", qPrintable(box.text));
    saved = false;
  }
  return saved ? 0 : 1;
}
