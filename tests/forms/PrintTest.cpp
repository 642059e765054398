// SPDX-License-Identifier: MIT
// The printed certificate read back from its PDF: the same text on every desktop, its own language's form,
// the form's own lines filled, the issued number at full size.
#include <algorithm>

#include <QLabel>
#include <QLocale>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "forms/PrintU.h"
#include "tests/forms/CertificateHarness.h"
#include "tests/support/DrawnText.h"
#include "tests/support/LocaleScope.h"
#include "tests/support/OfficeDesk.h"
#include "tests/support/PdfText.h"

namespace formstest {
namespace {

using testsupport::LocaleScope;

using platform::data::Date;

class Printing : public CertificateTest, public ::testing::WithParamInterface<int> {
 protected:
  /// The open certificate printed to a PDF file, as pdftotext reads it.
  QString printed(TfrmMain& frm) {
    const QString pdf = dir_.filePath(QStringLiteral("certificate.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    testsupport::printToPdf(printer, pdf);
    print::printCertificate(frm, printer, print::standingAtChamber(frm));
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
    for (const char* shown :
         {"12,500.50", "3,120.00", "845.25", "1720.25", "62.5", "05/03/2024", "28/02/2024", "07/03/2024"})
      EXPECT_TRUE(text.contains(QString::fromLatin1(shown))) << shown << " in\n" << text.toStdString();
    const auto arabicNumeral = std::find_if(text.begin(), text.end(), [](QChar c) {
      return c == QChar(0x066B) || c == QChar(0x066C) || (c >= QChar(0x0660) && c <= QChar(0x0669));
    });
    EXPECT_EQ(arabicNumeral, text.end()) << "an Arabic separator or digit in\n" << text.toStdString();
    texts << text;
  }
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_EQ(texts[0], texts[2]);
}

/// The certificate open in `frm` printed as the clerk prints it (Ctrl+P), from the print preview to a PDF
/// file at `pdf`.
void printWithCtrlP(TfrmMain& frm, ScriptedUser& user, const QString& pdf) {
  user.onDialog = [pdf](QDialog& dialog) {
    auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog);
    if (preview == nullptr) return dialog.reject();
    QPrinter printer(QPrinter::HighResolution);
    testsupport::printToPdf(printer, pdf);
    emit preview->paintRequested(&printer);
    preview->reject();
  };
  showActive(frm);
  QTest::keyClick(&frm, Qt::Key_P, Qt::ControlModifier);
}

/// A list's Description of the row whose `key` equals the record's `column`.
QString listText(const platform::data::DataSet& list, const char* key, const platform::data::DataSet& record,
                 const char* column) {
  const auto row = list.findRow(key, record.field(column).value());
  if (!row) return {};
  return QString::fromStdString(std::get<std::string>(list.valueAt(*row, list.field("Description").index())));
}

/// What of a certificate's form and names only its own language prints.
struct FormTexts {
  QString title;
  QString exporter;
  QString producer;
  QString currency;
};

FormTexts formTexts(const TfrmMain& frm, int language) {
  const CertificateData& d = frm.data();
  const platform::data::DataSet& record = d.ClientDataSet1;
  if (language == kArabic)
    return {QStringLiteral("شهادة منشأ"), frm.UserComName, listText(d.ProPRDS, "PID1", record, "PRDID"),
            listText(d.CurPR, "CurrencyID", record, "CURRENCYID")};
  return {QStringLiteral("CERTIFICATE OF ORIGIN"), frm.UserComName,
          listText(d.ProPREDS, "PID1", record, "PRDID"),
          listText(d.CurPRE, "CurrencyID", record, "CURRENCYID")};
}

class OwnLanguage : public CertificateTest, public ::testing::WithParamInterface<int> {
 protected:
  QTemporaryDir dir;
};

INSTANTIATE_TEST_SUITE_P(StoredIn, OwnLanguage, ::testing::Values(kArabic, kEnglish),
                         [](const auto& info) { return info.param == kArabic ? "Arabic" : "English"; });

// A certificate stored in one language and opened in a session of the other prints on its own form, with
// its producer, its currency and the exporter in its own language; the session's sheet stays the one shown,
// the record is not touched, and the status area says that the certificate is of the other language.
TEST_P(OwnLanguage, ACertificatePrintsOnItsOwnFormWhateverTheSession) {
  const int own = GetParam();
  const int other = own == kArabic ? kEnglish : kArabic;
  int id = 0;
  FormTexts expected;
  {
    const auto author = logIn(own);
    openSheetLists(*author);
    startCertificate(*author);
    fillCertificate(*author);
    expected = formTexts(*author, own);
    id = storeCertificate(*author);
  }
  const auto frm = logIn(other);
  openSheetLists(*frm);
  openCertificate(*frm, id);
  ASSERT_FALSE(frm->data().ClientDataSet1.isEmpty());
  const QString pdf = dir.filePath(QStringLiteral("certificate.pdf"));
  printWithCtrlP(*frm, user, pdf);
  EXPECT_EQ(user.dialogs.back(), QStringLiteral("QPrintPreviewDialog"));
  const QString text = testsupport::comparable(testsupport::pdfText(pdf));
  const FormTexts wrong = formTexts(*frm, other);
  for (const QString& shown : {expected.title, expected.exporter, expected.producer, expected.currency})
    EXPECT_TRUE(text.contains(testsupport::comparable(shown))) << shown.toStdString() << " in\n"
                                                               << text.toStdString();
  for (const QString& notShown : {wrong.title, wrong.exporter, wrong.producer})
    EXPECT_FALSE(text.contains(testsupport::comparable(notShown))) << notShown.toStdString() << " in\n"
                                                                   << text.toStdString();

  // The session's sheet stays the one shown; the record is as it was opened.
  QTabWidget* pages = control<QTabWidget>(*frm, "PageControl1");
  EXPECT_EQ(pages->currentWidget(), &sheetOf(*frm));
  EXPECT_FALSE(pages->isTabVisible(
      pages->indexOf(control<QWidget>(*frm, own == kArabic ? "ArabicSheet" : "EnglishSheet"))));
  EXPECT_EQ(frm->data().ClientDataSet1.state(), platform::data::DataSetState::Browse);
  EXPECT_FALSE(frm->data().ClientDataSet1.hasPendingChanges());
  EXPECT_EQ(frm->data().ClientDataSet1.field("CERTLANG").asInteger(), own == kArabic ? 1 : 2);
  const QString language = own == kArabic ? QStringLiteral("العربية") : QStringLiteral("الانجليزية");
  EXPECT_TRUE(testsupport::withoutMarks(control<QLabel>(*frm, "StatusArea")->toolTip())
                  .contains(QStringLiteral("لغة الشهادة: ") + language));
}

class PrintedBoxes : public CertificateTest {
 protected:
  QTemporaryDir dir;
};

// The English form: the total in English words with the currency's name, the importer's address on its
// printed line above the goods table, the letter of credit and the shipment document printed and empty.
TEST_F(PrintedBoxes, TheEnglishFormFillsItsOwnLines) {
  const auto frm = logIn(kEnglish);
  openSheetLists(*frm);
  startCertificate(*frm);
  fillCertificate(*frm);
  const QString address =
      QString::fromStdString(frm->data().ClientDataSet1.field("IMPORTERFULLADDRESS").asText());
  ASSERT_FALSE(address.isEmpty());
  const QString pdf = dir.filePath(QStringLiteral("english.pdf"));
  printWithCtrlP(*frm, user, pdf);
  const QString page = testsupport::pdfText(pdf);
  EXPECT_TRUE(testsupport::comparable(page).contains(QStringLiteral(
      "Total Value (in Letters): US Dollar Sixteen Thousand Four Hundred Sixty-Five and 75/100 only")))
      << page.toStdString();
  EXPECT_LT(page.indexOf(address), page.indexOf(QStringLiteral("Commodity"))) << page.toStdString();
  EXPECT_GE(page.indexOf(address), 0);
  for (const QString& caption :
       {QStringLiteral("Letter of Credit No.:"), QStringLiteral("Shipment Document No.:")}) {
    const qsizetype at = page.indexOf(caption);
    ASSERT_GE(at, 0) << caption.toStdString();
    const qsizetype end = page.indexOf(u'\n', at);
    EXPECT_TRUE(page.mid(at + caption.size(), end - at - caption.size()).trimmed().isEmpty())
        << page.mid(at, end - at).toStdString();
  }
}

// An issued certificate's number prints at the size of the other values on both forms.
TEST_F(PrintedBoxes, TheIssuedNumberPrintsAtFullSize) {
  testsupport::OfficeDesk desk(server());
  for (const int language : {kArabic, kEnglish}) {
    SCOPED_TRACE(language == kArabic ? "Arabic" : "English");
    const auto frm = logIn(language);
    openSheetLists(*frm);
    startCertificate(*frm);
    fillCertificate(*frm);
    const int id = storeCertificate(*frm);
    const std::string number = desk.issue(id).number;
    openCertificate(*frm, id);
    const QString pdf = dir.filePath(QStringLiteral("issued.pdf"));
    printWithCtrlP(*frm, user, pdf);
    const std::vector<testsupport::PdfWord> words = testsupport::pdfWords(pdf);
    const auto height = [&](const QString& text) {
      // The first on the page: the issue block under the form repeats the number.
      for (const testsupport::PdfWord& word : words)
        if (word.text == text) return word.box.height();
      ADD_FAILURE() << text.toStdString() << " is not on the page";
      return 0.0;
    };
    EXPECT_GE(height(QString::fromStdString(number)), 0.95 * height(QStringLiteral("INV-2024-0173")));
  }
}
}  // namespace
}  // namespace formstest
