// SPDX-License-Identifier: MIT
// Not a test: draws the pictures of the chamber's decision for docs/ (decision_screenshots OUTDIR) against
// a real server: the list of previous certificates with their states and a returned one's reason, a
// returned and an issued certificate open, and the printed PDF of an issued Arabic and English one.
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "forms/FindU.h"
#include "forms/LogInU.h"
#include "forms/MainU.h"
#include "forms/PrintU.h"
#include "forms/SavedU.h"
#include "platform/ui/Application.h"
#include "platform/ui/RadioGroup.h"
#include "platform/ui/Translation.h"
#include "tests/e2e/Harness.h"
#include "tests/support/OfficeDesk.h"
#include "tests/support/PdfText.h"

namespace {

using testsupport::control;
using testsupport::ServerProcess;

/// Logs in, says Yes, reads notices, and in the list picks the certificate `wanted`.
class Clerk : public platform::ui::UiHook {
 public:
  QString password;
  int language = 0;
  int wanted = 0;
  platform::ui::Answer answerBox(const platform::ui::BoxRequest& request) override {
    return request.kind == platform::ui::BoxKind::Question ? platform::ui::Answer::Yes
                                                           : platform::ui::Answer::Ok;
  }
  void modalStarted(QDialog& dialog) override {
    if (auto* login = qobject_cast<TfrmLogin*>(&dialog)) {
      testsupport::typeLogIn(*login, QString::number(ServerProcess::kDemoRegistration), password);
      control<platform::ui::RadioGroup>(*login, "RadioGroup1")->button(language)->click();
      control<QPushButton>(*login, "Button1")->click();
    } else if (auto* find = qobject_cast<TfrmFind*>(&dialog)) {
      // The list is read once the dialog shows.
      QTimer::singleShot(0, find, [this, find] {
        for (find->CertList.first(); !find->CertList.eof(); find->CertList.next())
          if (find->CertList.field("KARVENID").asInteger() == wanted) break;
        find->accept();
      });
    } else {
      QTimer::singleShot(0, &dialog, &QDialog::accept);
    }
  }
};

int newest(TfrmMain& main) {
  TfrmFind find(main.DSProviderConnection1, &main);
  find.UserOrgID = main.UserOrgID;
  find.FormShow();
  find.CertList.first();
  return find.CertList.field("KARVENID").asInteger();
}

int sendCertificate(TfrmMain& main, const QString& serial) {
  const e2e::DemoNames names = e2e::demoNames(main.UserLang);
  control<QPushButton>(main, "Button1")->click();
  e2e::fillCertificate(main, names, serial,
                       {{1, names.item1, "120", "40", "5400"}, {2, names.item2, "30", "10", "450.5"}});
  control<QPushButton>(main, "Button3")->click();
  return newest(main);
}

bool photograph(QWidget& window, const QDir& out, const char* name) {
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return false;
  return window.grab().save(out.filePath(QString::fromLatin1(name)));
}

/// The first page of the certificate open in `main`, printed as the chamber has it now, as OUTDIR/NAME.png.
bool photographPrinted(TfrmMain& main, const QDir& out, const char* name) {
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("certificate.pdf"));
  {
    QPrinter printer(QPrinter::HighResolution);
    testsupport::printToPdf(printer, pdf);
    main.openFormLists(main.certificateLanguage());
    print::printCertificate(main, printer, print::standingAtChamber(main));
  }
  return QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("90"),
                                                        QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                                        pdf, out.filePath(QString::fromLatin1(name))}) == 0;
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
  ServerProcess server;
  testsupport::OfficeDesk desk(server);
  platform::ui::Application application;
  application.setTitle(programTitle());
  Clerk clerk;
  clerk.password = QString::fromStdString(server.password());
  application.setHook(&clerk);
  const auto main = std::make_unique<TfrmMain>(platform::remote::Endpoint::parse(server.address()));
  frmMain = main.get();
  main->show();

  const int issued = sendCertificate(*main, QStringLiteral("INV-2026-0141"));
  desk.issue(issued);
  const int returned = sendCertificate(*main, QStringLiteral("INV-2026-0142"));
  desk.sendBack(returned, "الوزن القائم لا يطابق بوليصة الشحن");
  sendCertificate(*main, QStringLiteral("INV-2026-0143"));

  // The list with the returned certificate picked: its reason whole above the grid.
  TfrmFind find(main->DSProviderConnection1, main.get());
  find.UserOrgID = main->UserOrgID;
  find.show();
  bool saved = QTest::qWaitForWindowExposed(&find);
  for (find.CertList.first(); !find.CertList.eof(); find.CertList.next())
    if (find.CertList.field("KARVENID").asInteger() == returned) break;
  saved = photograph(find, out, "decision-list.png") && saved;
  find.hide();

  clerk.wanted = returned;
  control<QPushButton>(*main, "Button2")->click();
  saved = photograph(*main, out, "returned-certificate.png") && saved;

  clerk.wanted = issued;
  control<QPushButton>(*main, "Button2")->click();
  saved = photograph(*main, out, "issued-certificate.png") && saved;
  saved = photographPrinted(*main, out, "printed-certificate") && saved;
  main->hide();

  // An English certificate, issued and printed on its own form.
  clerk.language = 1;
  const auto english = std::make_unique<TfrmMain>(platform::remote::Endpoint::parse(server.address()));
  english->show();
  const int issuedEnglish = sendCertificate(*english, QStringLiteral("INV-2026-0144"));
  desk.issue(issuedEnglish);
  clerk.wanted = issuedEnglish;
  control<QPushButton>(*english, "Button2")->click();
  saved = photographPrinted(*english, out, "printed-certificate-en") && saved;

  application.setHook(nullptr);
  frmMain = nullptr;
  if (!saved) std::fprintf(stderr, "some pictures were not saved\n");
  return saved ? 0 : 1;
}
