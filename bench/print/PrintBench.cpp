// SPDX-License-Identifier: MIT
// Printing an issued certificate to PDF (the printed form in vectors, the values, the issue block and its
// QR code) against one page of plain text through the same Qt printer, with a real origin-server behind
// the main window. The ratio of the two medians is the figure to watch.
//   bench_print [benchmark options]
#include <cstdio>
#include <memory>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "forms/LogInU.h"
#include "forms/MainU.h"
#include "forms/PrintU.h"
#include "platform/ui/Application.h"
#include "platform/ui/DisplayBox.h"
#include "platform/ui/LookupBox.h"
#include "tests/support/Controls.h"
#include "tests/support/OfficeDesk.h"
#include "tests/support/ServerProcess.h"

namespace {

using platform::ui::Answer;
using testsupport::control;
using testsupport::ServerProcess;

constexpr int kRepetitions = 5;
constexpr int kTextLines = 60;

/// Logs in, says Yes to every question and accepts every other dialog (the list on its first row).
class BenchUser : public platform::ui::UiHook {
 public:
  QString password;
  Answer answerBox(const platform::ui::BoxRequest& request) override {
    return request.kind == platform::ui::BoxKind::Question ? Answer::Yes : Answer::Ok;
  }
  void modalStarted(QDialog& dialog) override {
    if (auto* login = qobject_cast<TfrmLogin*>(&dialog)) {
      testsupport::typeLogIn(*login, QString::number(ServerProcess::kDemoRegistration), password);
      control<QPushButton>(*login, "Button1")->click();
      return;
    }
    dialog.accept();
  }
};

/// A full certificate, sent, issued by the chamber and open again on the Arabic sheet; its issued number.
std::string openIssued(TfrmMain& main, testsupport::OfficeDesk& desk) {
  control<QPushButton>(main, "Button1")->click();
  control<platform::ui::LookupBox>(main, "DBLookupComboBox1")->pick(0);
  control<platform::ui::LookupBox>(main, "DBLookupComboBox2")->pick(0);
  auto& record = main.data().ClientDataSet1;
  record.field("BILLSERIAL").setValue(std::string("BENCH-PRINT-1"));
  platform::ui::LookupBox* items[] = {control<platform::ui::LookupBox>(main, "DBLookupComboBox4"),
                                      control<platform::ui::LookupBox>(main, "DBLookupComboBox12"),
                                      control<platform::ui::LookupBox>(main, "DBLookupComboBox16"),
                                      control<platform::ui::LookupBox>(main, "DBLookupComboBox20")};
  for (int line = 1; line <= 4; ++line) {
    items[line - 1]->pick(0);
    record.field("QUANTITY_" + std::to_string(line)).setValue(10.0 * line);
    record.field("NUMBEROFPACKAGES_" + std::to_string(line)).setValue(line);
    record.field("NETWEIGHT_" + std::to_string(line)).setValue(12.5 * line);
    record.field("WEIGHT_" + std::to_string(line)).setValue(13.5 * line);
    record.field("TOTALAMOUNT_" + std::to_string(line)).setValue(100.25 * line);
  }
  control<QPushButton>(main, "Button3")->click();
  control<QPushButton>(main, "Button2")->click();
  const auto issued = desk.issue(main.data().ClientDataSet1.field("KARVENID").asInteger());
  control<QPushButton>(main, "Button2")->click();
  return issued.number;
}

/// The text pdftotext reads from `pdf`.
QString pdfText(const QString& pdf) {
  QProcess process;
  process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  process.waitForFinished();
  return QString::fromUtf8(process.readAllStandardOutput());
}

void pdfPrinter(QPrinter& printer, const QString& file) {
  print::setUpPrinter(printer);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(file);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qtApplication(argc, argv);
  platform::ui::Application application;
  BenchUser user;
  application.setHook(&user);
  ServerProcess server;
  testsupport::OfficeDesk desk(server);
  user.password = QString::fromStdString(server.password());
  auto main = std::make_unique<TfrmMain>(platform::remote::Endpoint::parse(server.address()));
  frmMain = main.get();
  const QString number = QString::fromStdString(openIssued(*main, desk));
  // What is timed must be the issued certificate, read-only, with its number on the printed page.
  if (!main->certificateLocked() || control<platform::ui::DisplayBox>(*main, "DBText9")->text() != number) {
    std::fprintf(stderr, "bench_print: the issued certificate %s is not the one open\n", qPrintable(number));
    return 1;
  }
  // What the chamber says of it, asked once: the benchmark times the drawing.
  const print::Standing standing = print::standingAtChamber(*main);
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("out.pdf"));
  {
    QPrinter printer(QPrinter::HighResolution);
    pdfPrinter(printer, file);
    print::printCertificate(*main, printer, standing);
  }
  if (!pdfText(file).contains(number)) {
    std::fprintf(stderr, "bench_print: the printed certificate does not show %s\n", qPrintable(number));
    return 1;
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("Print/issued certificate to PDF",
                               [&](benchmark::State& state) {
                                 for (auto _ : state) {
                                   QPrinter printer(QPrinter::HighResolution);
                                   pdfPrinter(printer, file);
                                   print::printCertificate(*main, printer, standing);
                                 }
                               })
      ->Repetitions(kRepetitions)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Print/one page of plain text to PDF",
                               [&](benchmark::State& state) {
                                 for (auto _ : state) {
                                   QPrinter printer(QPrinter::HighResolution);
                                   pdfPrinter(printer, file);
                                   QPainter painter(&printer);
                                   const int line = painter.fontMetrics().height();
                                   for (int i = 0; i < kTextLines; ++i)
                                     painter.drawText(
                                         0, (i + 1) * line,
                                         QStringLiteral("Line %1 of plain text on the printed page").arg(i));
                                 }
                               })
      ->Repetitions(kRepetitions)
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  application.setHook(nullptr);
  frmMain = nullptr;
  return 0;
}
