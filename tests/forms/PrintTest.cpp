// SPDX-License-Identifier: MIT
// The printed certificate read back from its PDF: the same text on every desktop.
#include <QLocale>
#include <QPrinter>
#include <QTemporaryDir>

#include "forms/PrintU.h"
#include "tests/forms/CertificateHarness.h"
#include "tests/support/PdfText.h"

namespace formstest {
namespace {

using platform::data::Date;

/// The system's locale for the length of a scope.
class LocaleScope {
 public:
  explicit LocaleScope(const QLocale& locale) : previous_(QLocale()) { QLocale::setDefault(locale); }
  ~LocaleScope() { QLocale::setDefault(previous_); }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  QLocale previous_;
};

class Printing : public CertificateTest, public ::testing::WithParamInterface<int> {
 protected:
  /// The open certificate printed to a PDF file, as pdftotext reads it.
  QString printed(TfrmMain& frm) {
    const QString pdf = dir_.filePath(QStringLiteral("certificate.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    print::setUpPrinter(printer);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    print::printCertificate(frm, printer);
    return testsupport::pdfText(pdf);
  }

 private:
  QTemporaryDir dir_;
};

INSTANTIATE_TEST_SUITE_P(BothForms, Printing, ::testing::Values(kArabic, kEnglish),
                         [](const auto& info) { return info.param == kArabic ? "Arabic" : "English"; });

// Amounts, weights and dates print with Latin digits, a point for decimals, a comma for thousands and
// dates as dd/mm/yyyy, whatever the desktop's own separators: one certificate prints alike everywhere.
TEST_P(Printing, NumbersAndDatesPrintInOneFormOnEveryDesktop) {
  const QLocale desktops[] = {QLocale(QLocale::Arabic, QLocale::SaudiArabia),
                              QLocale(QLocale::Arabic, QLocale::PalestinianTerritories), QLocale::c()};
  QStringList texts;
  for (const QLocale& desktop : desktops) {
    SCOPED_TRACE(desktop.name().toStdString());
    const LocaleScope scope(desktop);
    const auto frm = logIn(GetParam());
    openSheetLists(*frm);
    startCertificate(*frm);
    fillCertificate(*frm);
    platform::data::DataSet& record = frm->data().ClientDataSet1;
    record.field("CERTIFICATEDATE").setValue(Date{2024, 3, 5});
    record.field("BILLDATE").setValue(Date{2024, 2, 28});
    record.field("TRANSPORTATIONDATE").setValue(Date{2024, 3, 7});
    record.field("LOCALINPUTSRATIO").setValue(62.5);
    record.field("NETWEIGHT_2").setValue(1720.25);
    const QString text = printed(*frm);
    for (const char* shown : {"12,500.50", "3,120.00", "845.25", "1720.25", "62.5", "05/03/2024", "28/02/2024",
                              "07/03/2024"})
      EXPECT_TRUE(text.contains(QString::fromLatin1(shown))) << shown << " in\n" << text.toStdString();
    for (const QChar c : text)
      EXPECT_FALSE(c == QChar(0x066B) || c == QChar(0x066C) || (c >= QChar(0x0660) && c <= QChar(0x0669)))
          << "an Arabic separator or digit in\n"
          << text.toStdString();
    texts << text;
  }
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_EQ(texts[0], texts[2]);
}

}  // namespace
}  // namespace formstest
