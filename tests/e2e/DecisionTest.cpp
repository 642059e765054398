// SPDX-License-Identifier: MIT
// After sending: the chamber's decision in the list and on the sheet, a certificate the company may no
// longer change opened read-only, a returned one corrected and sent again, copy as new, and the printed
// certificate with its QR code checked by the public verification page.
#include <QFont>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "forms/FindU.h"
#include "forms/PrintU.h"
#include "forms/SavedU.h"
#include "platform/ui/DisplayBox.h"
#include "platform/ui/InputBox.h"
#include "server/Contract.h"
#include "tests/e2e/Harness.h"
#include "tests/support/DrawnText.h"
#include "tests/support/OfficeDesk.h"
#include "tests/support/PdfText.h"

namespace e2e {
namespace {

using platform::data::DataSetState;
using platform::data::Value;
using testsupport::OfficeDesk;
using testsupport::PdfLayout;
using testsupport::pdfText;
using testsupport::runTool;
using testsupport::ServerProcess;

const QString kNotSent = QStringLiteral("لم يتم نقل الشهادة !!!");
const QString kServerUnreachable =
    QStringLiteral("تعذر الاتصال بخادم الغرفة التجارية. تأكد من اتصالك بالشبكة ثم حاول مرة أخرى.");

/// A PDF's text with every space, line break and direction mark taken out: a diagonal watermark comes out
/// of pdftotext one letter per line.
QString squeezed(QString text) {
  text.removeIf([](QChar c) { return c.isSpace() || c.category() == QChar::Other_Format; });
  return text;
}

/// Whether the page's text holds `watermark`, letters in order, wherever the lines break.
bool holdsWatermark(const QString& pageText, const QString& watermark) {
  return squeezed(pageText).contains(squeezed(watermark));
}

/// GET of an absolute http:// address, asking for JSON.
nlohmann::json fetchJson(const std::string& address) {
  const auto slash = address.find('/', std::string("http://").size());
  httplib::Client client(address.substr(0, slash));
  const auto answer = client.Get(address.substr(slash), {{"Accept", "application/json"}});
  EXPECT_TRUE(answer) << address;
  if (!answer) return nullptr;
  EXPECT_EQ(answer->status, 200) << answer->body;
  return nlohmann::json::parse(answer->body, nullptr, false);
}

class Decision : public E2eTest {
 protected:
  /// Creates and sends a certificate through the client; its KARVENID.
  int send(TfrmMain& main, const QString& serial) {
    const DemoNames names = demoNames(main.UserLang);
    click(control<QPushButton>(main, "Button1"));
    fillCertificate(main, names, serial,
                    {{1, names.item1, "10", "4", "250.75"}, {2, names.item2, "3", "1", "30"}});
    return sendOpen(main);
  }

  /// Sends the open certificate, confirming and reading the notice; the newest KARVENID of the company.
  int sendOpen(TfrmMain& main) {
    user.answers.push_back(Answer::Yes);
    user.scripts.push_back(
        in<TfrmSaved>([](TfrmSaved& saved) { click(control<QPushButton>(saved, "Button1")); }));
    click(control<QPushButton>(main, "Button3"));
    EXPECT_TRUE(user.messages().empty()) << user.messages().front().toStdString();
    const auto ids = office().certificateIds();
    return ids.empty() ? -1 : ids.front();
  }

  /// Opens the list, lets `look` see it, and opens the certificate `karvenId` with OK.
  void reopen(TfrmMain& main, int karvenId, const std::function<void(TfrmFind&)>& look = {}) {
    user.scripts.push_back(in<TfrmFind>([karvenId, look](TfrmFind& find) {
      if (look) look(find);
      pickRow(find, karvenId);
      click(control<QPushButton>(find, "OKBtn"));
    }));
    click(control<QPushButton>(main, "Button2"));
  }

  static void pickRow(TfrmFind& find, int karvenId) {
    for (find.CertList.first(); !find.CertList.eof(); find.CertList.next())
      if (find.CertList.field("KARVENID").asInteger() == karvenId) return;
    ADD_FAILURE() << "certificate " << karvenId << " is not listed";
  }

  /// The grid's text in row `row` under the title `title`.
  static QString cell(TfrmFind& find, int row, const QString& title) {
    const auto* model = control<platform::ui::DataGrid>(find, "FindGrid")->model();
    for (int column = 0; column < model->columnCount(); ++column)
      if (model->headerData(column, Qt::Horizontal).toString() == title)
        return model->data(model->index(row, column)).toString();
    ADD_FAILURE() << "no column " << title.toStdString();
    return {};
  }

  /// Ctrl+P on the main window. The desktop gives the window back its activation when a dialog closes (the
  /// shortcut needs it); the offscreen platform does not.
  static void pressCtrlP(TfrmMain& main) {
    main.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
    QTest::keyClick(&main, Qt::Key_P, Qt::ControlModifier);
  }

  /// The open certificate printed as the clerk prints it (Ctrl+P), from the print preview to `pdf`; the
  /// text in the order it was drawn.
  QString printWithCtrlP(TfrmMain& main, const QString& pdf) {
    user.scripts.push_back(in<QPrintPreviewDialog>([pdf](QPrintPreviewDialog& preview) {
      QPrinter printer(QPrinter::HighResolution);
      testsupport::printToPdf(printer, pdf);
      emit preview.paintRequested(&printer);
      preview.reject();
    }));
    pressCtrlP(main);
    return pdfText(pdf, PdfLayout::AsDrawn);
  }

  /// All the status area says, without the marks that order its parts.
  static QString status(TfrmMain& main) {
    return testsupport::withoutMarks(control<QLabel>(main, "StatusArea")->toolTip());
  }

  OtherSession& office() {
    if (!office_) office_ = std::make_unique<OtherSession>(server, ServerProcess::kDemoRegistration);
    return *office_;
  }

  OfficeDesk desk{server};

 private:
  std::unique_ptr<OtherSession> office_;
};

TEST_F(Decision, AnIssuedCertificateIsListedOpenedReadOnlyPrintedAndVerified) {
  auto main = startClient(kEnglish);
  EXPECT_EQ(control<QPushButton>(*main, "Button4")->focusPolicy(), Qt::NoFocus);
  EXPECT_GT(control<QPushButton>(*main, "Button4")->geometry().left(),
            control<QPushButton>(*main, "Button3")->geometry().right());
  EXPECT_LT(control<QPushButton>(*main, "Button4")->geometry().right(),
            control<QPushButton>(*main, "Button5")->geometry().left());
  // Without a certificate neither the print button nor Ctrl+P does anything.
  QTest::keyClick(main.get(), Qt::Key_P, Qt::ControlModifier);
  click(control<QPushButton>(*main, "Button4"));
  EXPECT_TRUE(user.dialogs.empty());

  const int id = send(*main, QStringLiteral("INV-PRINT-7"));
  const auto issued = desk.issue(id);
  user.forget();

  reopen(*main, id, [&](TfrmFind& find) {
    const int row = find.CertList.recNo();
    EXPECT_EQ(cell(find, row, QStringLiteral("الحالة")), QStringLiteral("صادرة"));
    EXPECT_EQ(cell(find, row, QStringLiteral("رقم الإصدار")), QString::fromStdString(issued.number));
    const auto* model = control<platform::ui::DataGrid>(find, "FindGrid")->model();
    for (int column = 0; column < model->columnCount(); ++column)
      EXPECT_NE(model->headerData(column, Qt::Horizontal).toString(), QStringLiteral("رقم الشهادة"))
          << "KARVENID stays hidden";
  });
  ASSERT_EQ(main->data().ClientDataSet1.field("KARVENID").asInteger(), id);
  EXPECT_TRUE(main->certificateLocked());
  EXPECT_EQ(control<platform::ui::DisplayBox>(*main, "DBText9")->text(),
            QString::fromStdString(issued.number));
  EXPECT_TRUE(control<QLabel>(*main, "StatusArea")->text().contains(QStringLiteral("صادرة")));

  // Read-only: typing changes nothing; send, delete, X and add leave it alone.
  auto& serial = box(*main, QStringLiteral("BILLSERIAL"));
  EXPECT_TRUE(serial.QLineEdit::isReadOnly());
  type(serial, QStringLiteral("CHANGED"));
  EXPECT_EQ(valueOf(*main, "BILLSERIAL"), "INV-PRINT-7");
  EXPECT_EQ(main->data().ClientDataSet1.state(), DataSetState::Browse);
  user.forget();
  const Requests before = requestsOf(server);
  for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
           control<QPushButton>(*main, "Button3"), control<QPushButton>(*main, "Button5")}) {
    click(button);
    ASSERT_EQ(user.messages().size(), 1u);
    EXPECT_TRUE(user.messages().front().contains(QStringLiteral("صادرة")));
    EXPECT_TRUE(user.questions().empty());
    user.forget();
  }
  click(control<QToolButton>(*main, "SpeedButton10"));
  EXPECT_TRUE(user.boxes.empty());
  EXPECT_TRUE(user.dialogs.empty());
  EXPECT_EQ(valueOf(*main, "PRODUCTNAME_1"), demoNames(kEnglish).item1.toStdString());
  EXPECT_TRUE(since(server, before).empty());
  // The company's lists do not depend on the open certificate: the add buttons open their dialogs.
  for (const char* button : {"SpeedButton8", "SpeedButton9"}) {
    user.scripts.push_back([](QDialog& dialog) { dialog.reject(); });
    click(control<QToolButton>(*main, button));
  }
  EXPECT_EQ(user.dialogs,
            (std::vector<QString>{QStringLiteral("TfrmAddProd"), QStringLiteral("TfrmAddImp")}));
  user.forget();

  // Ctrl+P opens the print preview.
  user.scripts.push_back(in<QPrintPreviewDialog>([](QPrintPreviewDialog& preview) { preview.reject(); }));
  pressCtrlP(*main);
  EXPECT_EQ(user.dialogs, std::vector<QString>{QStringLiteral("QPrintPreviewDialog")});

  // Printed to PDF: vector text, no page-sized picture, and a QR code of the verification address.
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("certificate.pdf"));
  QPrinter printer(QPrinter::HighResolution);
  testsupport::printToPdf(printer, pdf);
  print::printCertificate(*main, printer, print::standingAtChamber(*main));
  const QString text = pdfText(pdf);
  for (const QString& shown : {QString::fromStdString(issued.number), QStringLiteral("INV-PRINT-7"),
                               demoNames(kEnglish).companyName, QStringLiteral("issued electronically by")})
    EXPECT_TRUE(text.contains(shown)) << shown.toStdString() << " in\n" << text.toStdString();
  // The watermark lies across the page: read in the order it was drawn, it is one run of text.
  const QString drawn = pdfText(pdf, PdfLayout::AsDrawn);
  EXPECT_FALSE(holdsWatermark(drawn, QStringLiteral("DRAFT")));
  const QStringList images =
      runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split(u'\n', Qt::SkipEmptyParts);
  // Two heading lines; any image after them must be small, not a picture of the page.
  for (qsizetype i = 2; i < images.size(); ++i) {
    const QStringList columns = images[i].simplified().split(u' ');
    ASSERT_GT(columns.size(), 4);
    EXPECT_LT(columns[3].toInt() * columns[4].toInt(), 500 * 500) << images[i].toStdString();
  }
  runTool(QStringLiteral("pdftoppm"),
          {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
           pdf, dir.filePath(QStringLiteral("page"))});
  const QString address = runTool(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"),
                                                              dir.filePath(QStringLiteral("page.png"))})
                              .trimmed();
  EXPECT_EQ(address.toStdString(), valueOf(*main, "VERIFYURL"));
  EXPECT_TRUE(address.endsWith(QString::fromStdString(issued.code)));

  const auto page = fetchJson(address.toStdString());
  EXPECT_EQ(page.at("issuedNumber"), issued.number);
  EXPECT_EQ(page.at("exporter").at("en"), demoNames(kEnglish).companyName.toStdString());
  EXPECT_EQ(page.at("state"), "issued");
  EXPECT_EQ(page.at("signatureValid"), true);

  desk.revoke(id, "Origin not proven");
  EXPECT_EQ(fetchJson(address.toStdString()).at("state"), "revoked");
  // Reopened, the revoked certificate prints with its watermark instead of the draft's.
  reopen(*main, id);
  const QString revokedPdf = dir.filePath(QStringLiteral("revoked.pdf"));
  printer.setOutputFileName(revokedPdf);
  print::printCertificate(*main, printer, print::standingAtChamber(*main));
  const QString revokedText = pdfText(revokedPdf, PdfLayout::AsDrawn);
  EXPECT_TRUE(holdsWatermark(revokedText, QStringLiteral("REVOKED"))) << revokedText.toStdString();
}

TEST_F(Decision, ReturnedCorrectedAndSentAgainThenTakenWhileOpen) {
  auto main = startClient(kArabic);
  const int id = send(*main, QStringLiteral("INV-RETURN-1"));
  const std::string reason = "الكمية لا تطابق الفاتورة";
  desk.sendBack(id, reason);
  user.forget();

  reopen(*main, id, [&](TfrmFind& find) {
    const int row = find.CertList.recNo();
    EXPECT_EQ(cell(find, row, QStringLiteral("الحالة")), QStringLiteral("معادة للتصحيح"));
    EXPECT_EQ(cell(find, row, QStringLiteral("سبب الغرفة")), QString::fromStdString(reason));
    const auto* model = control<platform::ui::DataGrid>(find, "FindGrid")->model();
    const QModelIndex first = model->index(row, 0);
    EXPECT_TRUE(model->data(first, Qt::FontRole).value<QFont>().bold());
    EXPECT_TRUE(model->data(first, Qt::ForegroundRole).isValid());
  });
  EXPECT_FALSE(main->certificateLocked());
  EXPECT_TRUE(control<QLabel>(*main, "StatusArea")->text().contains(QString::fromStdString(reason)));

  // Not issued, it prints as a draft, without an issue block.
  QTemporaryDir dir;
  QPrinter printer(QPrinter::HighResolution);
  testsupport::printToPdf(printer, dir.filePath(QStringLiteral("draft.pdf")));
  print::printCertificate(*main, printer, print::standingAtChamber(*main));
  const QString draft = pdfText(dir.filePath(QStringLiteral("draft.pdf")), PdfLayout::AsDrawn);
  EXPECT_TRUE(holdsWatermark(draft, QStringLiteral("DRAFT - NOT VALID"))) << draft.toStdString();
  EXPECT_FALSE(draft.contains(QStringLiteral("issued electronically")));
  type(box(*main, QStringLiteral("BILLSERIAL")), QStringLiteral("INV-RETURN-1B"));
  user.forget();
  EXPECT_EQ(sendOpen(*main), id);
  Stored stored = office().certificate(id);
  EXPECT_EQ(stored["STATUS"], Value(1));
  EXPECT_EQ(stored["BILLSERIAL"], Value(std::string("INV-RETURN-1B")));

  // Taken by an officer while the clerk has it open: the send fails and changes nothing, and reopened it
  // shows its state.
  reopen(*main, id);
  desk.take(id);
  type(box(*main, QStringLiteral("BILLSERIAL")), QStringLiteral("INV-RETURN-1C"));
  user.forget();
  user.answers.push_back(Answer::Yes);
  click(control<QPushButton>(*main, "Button3"));
  EXPECT_EQ(user.messages(), std::vector<QString>{kNotSent});
  EXPECT_EQ(office().certificate(id)["BILLSERIAL"], Value(std::string("INV-RETURN-1B")));
  reopen(*main, id);
  EXPECT_TRUE(main->certificateLocked());
  EXPECT_TRUE(control<QLabel>(*main, "StatusArea")->text().contains(QStringLiteral("قيد التدقيق")));

  // Rejected: delete shows the chamber's reason and deletes nothing.
  desk.reject(id, "شهادة مكررة");
  reopen(*main, id);
  user.forget();
  click(control<QPushButton>(*main, "Button5"));
  ASSERT_EQ(user.messages().size(), 1u);
  EXPECT_TRUE(user.messages().front().contains(QStringLiteral("شهادة مكررة")));
  EXPECT_FALSE(office().certificate(id).empty());
}

TEST_F(Decision, CopyAsNewTakesEveryColumnTheClerkWroteAndRefusesTheOtherLanguage) {
  auto main = startClient(kArabic);
  const DemoNames names = demoNames(kArabic);
  click(control<QPushButton>(*main, "Button1"));
  fillCertificate(*main, names, QStringLiteral("INV-COPY-1"),
                  {{1, names.item1, "12.5", "6", "99.25"}, {3, names.item2, "2", "1", "7"}});
  // A goods name edited after its item was picked, and a note.
  type(box(*main, QStringLiteral("PRODUCTNAME_1")), QStringLiteral("زيت زيتون - عبوات خاصة"));
  type(box(*main, QStringLiteral("CERTIFICATENOTE")), QStringLiteral("ملاحظة للنسخ"));
  const int id = sendOpen(*main);
  desk.issue(id);
  const Stored original = office().certificate(id);
  user.forget();

  user.scripts.push_back(in<TfrmFind>([&](TfrmFind& find) {
    pickRow(find, id);
    click(control<QPushButton>(find, "CopyBtn"));
  }));
  click(control<QPushButton>(*main, "Button2"));
  ASSERT_EQ(main->data().ClientDataSet1.state(), DataSetState::Insert);
  const Value today = platform::data::Date::today();
  // Every column as in the original but these.
  const std::map<std::string, Value> fresh{{"KARVENID", 0},           {"STATUS", 1},
                                           {"SERIALNUMBER", Value()}, {"CERTIFICATEDATE", today},
                                           {"BILLDATE", today},       {"TRANSPORTATIONDATE", today}};
  const auto compare = [&](const std::function<Value(const std::string&)>& copy, const char* where) {
    for (const contract::Field& column : contract::certificateColumns()) {
      if (column.name == "INSERTDATE") continue;  // when the copy was made
      const auto it = fresh.find(column.name);
      const Value expected = it != fresh.end() ? it->second : original.at(column.name);
      EXPECT_EQ(copy(column.name), expected) << where << ": " << column.name;
    }
  };
  compare([&](const std::string& name) { return main->data().ClientDataSet1.field(name).value(); },
          "on the sheet");
  EXPECT_EQ(control<platform::ui::DisplayBox>(*main, "DBText8")->text(), QString()) << "no issued number";
  EXPECT_FALSE(main->certificateLocked());

  const int copy = sendOpen(*main);
  ASSERT_NE(copy, id);
  const Stored sent = office().certificate(copy);
  compare(
      [&](const std::string& name) {
        if (name == "KARVENID") return Value(0);  // the server's new number
        return sent.at(name);
      },
      "as stored");

  // A certificate of the other language is refused, and the open one stays as it was.
  server.query("UPDATE CERTIFICATE SET CERTLANG = 2 WHERE KARVENID = " + std::to_string(id) +
               " RETURNING CAST(KARVENID AS TEXT)");
  reopen(*main, copy);
  user.forget();
  user.scripts.push_back(in<TfrmFind>([&](TfrmFind& find) {
    pickRow(find, id);
    click(control<QPushButton>(find, "CopyBtn"));
  }));
  click(control<QPushButton>(*main, "Button2"));
  ASSERT_EQ(user.messages().size(), 1u);
  EXPECT_TRUE(user.messages().front().contains(QStringLiteral("بلغة أخرى")));
  EXPECT_EQ(main->data().ClientDataSet1.field("KARVENID").asInteger(), copy);
  EXPECT_EQ(main->data().ClientDataSet1.state(), DataSetState::Browse);
}

// Printing asks the chamber for the certificate's state first: one revoked while the clerk had it open as
// issued prints with the revoked mark; when the chamber cannot be reached, printing says so and prints a
// draft, nothing marked as issued. The open record is left as it is.
TEST_F(Decision, PrintingAsksTheChamberForTheCurrentStateFirst) {
  auto main = startClient(kArabic);
  const int id = send(*main, QStringLiteral("INV-STALE-1"));
  desk.issue(id);
  reopen(*main, id);
  ASSERT_TRUE(main->certificateLocked());
  desk.revoke(id, "منشأ غير مثبت");
  user.forget();

  QTemporaryDir dir;
  const QString revoked = printWithCtrlP(*main, dir.filePath(QStringLiteral("revoked.pdf")));
  EXPECT_EQ(user.dialogs, std::vector<QString>{QStringLiteral("QPrintPreviewDialog")});
  EXPECT_TRUE(user.messages().empty());
  EXPECT_TRUE(holdsWatermark(revoked, QStringLiteral("REVOKED"))) << revoked.toStdString();
  EXPECT_FALSE(holdsWatermark(revoked, QStringLiteral("DRAFT")));
  EXPECT_EQ(main->data().ClientDataSet1.field("STATUS").asInteger(),
            contract::stored(contract::CertificateState::Issued));
  EXPECT_EQ(main->data().ClientDataSet1.state(), DataSetState::Browse);

  server.stop();
  user.forget();
  const QString offline = printWithCtrlP(*main, dir.filePath(QStringLiteral("offline.pdf")));
  ASSERT_EQ(user.messages().size(), 1u);
  EXPECT_TRUE(user.messages().front().contains(kServerUnreachable)) << user.messages().front().toStdString();
  EXPECT_EQ(user.dialogs, std::vector<QString>{QStringLiteral("QPrintPreviewDialog")});
  EXPECT_TRUE(holdsWatermark(offline, QStringLiteral("DRAFT - NOT VALID"))) << offline.toStdString();
  EXPECT_FALSE(holdsWatermark(offline, QStringLiteral("REVOKED")));
  EXPECT_FALSE(offline.contains(QStringLiteral("issued electronically")));
}

// A state this client does not know shows its number, locks nothing, and the server's refusal decides.
TEST_F(Decision, AStateTheClientDoesNotKnowShowsItsNumberAndTheServerDecides) {
  auto main = startClient(kArabic);
  const int id = send(*main, QStringLiteral("INV-STATE-7"));
  server.query("UPDATE CERTIFICATE SET STATUS = 7 WHERE KARVENID = " + std::to_string(id) +
               " RETURNING CAST(KARVENID AS TEXT)");
  user.forget();
  reopen(*main, id, [&](TfrmFind& find) {
    EXPECT_EQ(cell(find, find.CertList.recNo(), QStringLiteral("الحالة")), QStringLiteral("7"));
  });
  EXPECT_FALSE(main->certificateLocked());
  EXPECT_TRUE(status(*main).contains(QStringLiteral("الحالة: 7"))) << status(*main).toStdString();
  type(box(*main, QStringLiteral("BILLSERIAL")), QStringLiteral("INV-STATE-7B"));
  user.forget();
  user.answers.push_back(Answer::Yes);
  click(control<QPushButton>(*main, "Button3"));
  EXPECT_EQ(user.messages(), std::vector<QString>{kNotSent});
  EXPECT_EQ(office().certificate(id)["BILLSERIAL"], Value(std::string("INV-STATE-7")));
  EXPECT_TRUE(status(*main).contains(QStringLiteral("الحالة: 7"))) << status(*main).toStdString();
}

// A long reason of the chamber's is cut in the list's column and in the status area; the clerk reads it
// whole in the list dialog's reason label, and by a click on the status area.
TEST_F(Decision, TheChambersLongReasonIsReadWhole) {
  auto main = startClient(kArabic);
  const int id = send(*main, QStringLiteral("INV-REASON-1"));
  // Nearly as long as a reason may be (500 characters).
  QString whole;
  for (int n = 1; whole.size() < 420; ++n)
    whole += QStringLiteral("الملاحظة رقم %1: الوزن القائم في السطر الثاني لا يطابق بوليصة الشحن. ").arg(n);
  whole = whole.trimmed();
  desk.sendBack(id, whole.toStdString());
  user.forget();

  reopen(*main, id, [&](TfrmFind& find) {
    // The dialog's own controls keep their places; the reason lies in the free space above the grid.
    struct Place {
      const char* control;
      QRect geometry;
    };
    for (const Place& p : {Place{"OKBtn", {12, 14, 75, 25}}, Place{"CancelBtn", {12, 47, 75, 25}},
                           Place{"FindGrid", {8, 78, 521, 295}}})
      EXPECT_EQ(control<QWidget>(find, p.control)->geometry(), p.geometry) << p.control;
    const auto* area = control<QScrollArea>(find, "ReasonArea");
    for (const char* other : {"OKBtn", "CancelBtn", "FindGrid", "CopyBtn"})
      EXPECT_FALSE(area->geometry().intersects(control<QWidget>(find, other)->geometry())) << other;
    EXPECT_TRUE(QRect(QPoint(0, 0), find.size()).contains(area->geometry()));
    const auto* label = control<QLabel>(find, "ReasonLabel");
    EXPECT_TRUE(label->wordWrap());
    EXPECT_TRUE(label->text().contains(whole)) << label->text().toStdString();
    // Wrapped to the area's width and as high as its lines: all of it scrolls into view.
    EXPECT_LE(label->width(), area->viewport()->width());
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0) << "longer than its room";
  });
  const auto* area = control<QLabel>(*main, "StatusArea");
  EXPECT_FALSE(area->text().contains(whole)) << "cut to its room";
  // Qt's ellipsis, or three dots where the font has no ellipsis glyph.
  EXPECT_TRUE(area->text().contains(QChar(0x2026)) || area->text().contains(QStringLiteral("...")))
      << area->text().toStdString();
  EXPECT_LE(area->fontMetrics().horizontalAdvance(area->text()), area->contentsRect().width());
  user.forget();
  QTest::mouseClick(const_cast<QLabel*>(area), Qt::LeftButton);
  ASSERT_EQ(user.messages().size(), 1u);
  EXPECT_TRUE(testsupport::withoutMarks(user.messages().front()).contains(whole))
      << user.messages().front().toStdString();
}

}  // namespace
}  // namespace e2e
