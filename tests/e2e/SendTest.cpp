// SPDX-License-Identifier: MIT
// Sending a certificate: the checks in their order, the answers that stop it, and a refused or failed
// apply that keeps the certificate for a second try.
#include <QLabel>
#include <QLocale>

#include "forms/FindU.h"
#include "forms/SavedU.h"
#include "platform/ui/InputBox.h"
#include "tests/e2e/Harness.h"
#include "tests/support/DrawnText.h"

namespace e2e {
namespace {

using platform::data::DataSetState;
using platform::data::Value;
using testsupport::ServerProcess;

const QString kNotSent = QStringLiteral("لم يتم نقل الشهادة !!!");
const QString kSaved = QStringLiteral("TfrmSaved");
const QString kServerUnreachable =
    QStringLiteral("تعذر الاتصال بخادم الغرفة التجارية. تأكد من اتصالك بالشبكة ثم حاول مرة أخرى.");

/// All the status area says, without the marks that order its parts.
QString status(TfrmMain& main) {
  return testsupport::withoutMarks(control<QLabel>(main, "StatusArea")->toolTip());
}

const std::vector<QString> kOrdinals{QStringLiteral("الاول"), QStringLiteral("الثاني"),
                                     QStringLiteral("الثالث"), QStringLiteral("الرابع")};

/// One send attempt on a new certificate: what the user fills in, then the message expected (none: the
/// checks pass and the question comes).
struct SendCase {
  std::string what;
  bool producer = true;
  bool importer = true;
  QString serial = QStringLiteral("S-1");
  std::vector<GoodsLine> lines;
  /// Boxes typed after the lines, in order; an empty text erases the box.
  std::vector<std::pair<QString, QString>> typed;
  QString expected;
};

GoodsLine fullLine(int line, const QString& item) {
  return {line, item, QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("40")};
}

std::vector<SendCase> sendCases(const DemoNames& names) {
  const std::vector<GoodsLine> oneLine{fullLine(1, names.item1)};
  std::vector<SendCase> cases{
      {"producer and importer missing: only the producer is named",
       false,
       false,
       QStringLiteral("S-1"),
       oneLine,
       {},
       QStringLiteral("يجب اختار المنتج !")},
      {"importer missing",
       true,
       false,
       QStringLiteral("S-1"),
       oneLine,
       {},
       QStringLiteral("يجب اختيار المتسورد !")},
      {"transport date erased",
       true,
       true,
       QStringLiteral("S-1"),
       oneLine,
       {{QStringLiteral("TRANSPORTATIONDATE"), QString()}},
       QStringLiteral("يجب ادخال تاريخ النقل !")},
      {"certificate date erased",
       true,
       true,
       QStringLiteral("S-1"),
       oneLine,
       {{QStringLiteral("CERTIFICATEDATE"), QString()}},
       QStringLiteral("يجب ادخال تاريخ الشهادة ! ")},
      {"invoice number missing",
       true,
       true,
       QString(),
       oneLine,
       {},
       QStringLiteral("يجب ادخال رقم الفاتورة ! ")},
      {"local inputs ratio erased",
       true,
       true,
       QStringLiteral("S-1"),
       oneLine,
       {{QStringLiteral("LOCALINPUTSRATIO"), QString()}},
       QStringLiteral("يجب تحديد نسبة المدخلات المحلية ! ")},
      {"no item on any line, though lines hold quantities and amounts",
       true,
       true,
       QStringLiteral("S-1"),
       {{1, QString(), QStringLiteral("5"), QStringLiteral("1"), QStringLiteral("9")},
        {4, QString(), QStringLiteral("5"), QString(), QStringLiteral("9")}},
       {},
       QStringLiteral("يجب اختيار صنف واحد على الاقل")},
      {"line 1 lacks its name and line 2 its quantity: line 1 is named",
       true,
       true,
       QStringLiteral("S-1"),
       {fullLine(1, names.item1), {2, names.item2, QString(), QStringLiteral("1"), QStringLiteral("1")}},
       {{QStringLiteral("PRODUCTNAME_1"), QString()}},
       QStringLiteral("يجب ادخال اسم الصنف الاول ! ")},
      {"the invoice date is not what check 4 tests",
       true,
       true,
       QStringLiteral("S-1"),
       oneLine,
       {{QStringLiteral("BILLDATE"), QString()}},
       QString()},
      {"an item on line 3 only: the other lines are not tested",
       true,
       true,
       QStringLiteral("S-1"),
       {{1, QString(), QString(), QStringLiteral("4"), QString()},
        fullLine(3, names.item2),
        {4, QString(), QStringLiteral("1"), QString(), QString()}},
       {},
       QString()},
      {"an amount of 0 passes",
       true,
       true,
       QStringLiteral("S-1"),
       {{2, names.item1, QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0")}},
       {},
       QString()},
  };
  // Each of the sixteen line messages, on a certificate whose only item stands on that line.
  const std::vector<std::pair<const char*, QString>> lineFields{
      {"PRODUCTNAME", QStringLiteral("يجب ادخال اسم الصنف ")},
      {"QUANTITY", QStringLiteral("يجب ادخال كمية الصنف ")},
      {"NUMBEROFPACKAGES", QStringLiteral("يجب ادخال عدد الصنف ")},
      {"TOTALAMOUNT", QStringLiteral("يجب ادخال مبلغ الصنف ")},
  };
  for (int line = 1; line <= 4; ++line) {
    for (const auto& [family, message] : lineFields) {
      SendCase c{std::string("line ") + std::to_string(line) + " lacks " + family,
                 true,
                 true,
                 QStringLiteral("S-1"),
                 {fullLine(line, line % 2 == 0 ? names.item2 : names.item1)},
                 {{lineField(family, line), QString()}},
                 message + kOrdinals[line - 1] + QStringLiteral(" ! ")};
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

class Sending : public E2eTest {
 protected:
  /// Starts a new certificate and fills it as the case says.
  static void fill(TfrmMain& main, const DemoNames& names, const SendCase& c) {
    click(control<QPushButton>(main, "Button1"));
    if (c.producer) pick(lookup(main, QStringLiteral("PRDID")), names.producer);
    if (c.importer) pick(lookup(main, QStringLiteral("IMPORTERAGENTORGANIZATION")), names.importer);
    if (!c.serial.isEmpty()) type(box(main, QStringLiteral("BILLSERIAL")), c.serial);
    for (const GoodsLine& line : c.lines) fillLine(main, line);
    for (const auto& [field, text] : c.typed) type(box(main, field), text);
  }

  /// Creates a certificate through the client and sends it; its number on the server.
  int storeCertificate(TfrmMain& main, OtherSession& office, const QString& serial) {
    const DemoNames names = demoNames(main.UserLang);
    click(control<QPushButton>(main, "Button1"));
    fillCertificate(main, names, serial, {fullLine(1, names.item1)});
    user.answers.push_back(Answer::Yes);
    user.scripts.push_back(
        in<TfrmSaved>([](TfrmSaved& saved) { click(control<QPushButton>(saved, "Button1")); }));
    click(control<QPushButton>(main, "Button3"));
    const std::vector<int> ids = office.certificateIds();
    return ids.empty() ? 0 : ids.front();
  }

  /// Reopens the certificate at `row` of the list.
  void reopen(TfrmMain& main, int row) {
    user.scripts.push_back(in<TfrmFind>([row](TfrmFind& find) {
      find.CertList.moveTo(row);
      click(control<QPushButton>(find, "OKBtn"));
    }));
    click(control<QPushButton>(main, "Button2"));
  }
};

TEST_F(Sending, ChecksRunInOrderAndTheFirstFailureWins) {
  auto main = startClient(kArabic);
  const DemoNames names = demoNames(kArabic);
  for (const SendCase& c : sendCases(names)) {
    SCOPED_TRACE(c.what);
    fill(*main, names, c);
    const std::string serialBefore = valueOf(*main, "BILLSERIAL");

    user.forget();
    const Requests before = requestsOf(server);
    if (c.expected.isEmpty()) user.answers.push_back(Answer::No);
    click(control<QPushButton>(*main, "Button3"));

    if (c.expected.isEmpty()) {
      EXPECT_TRUE(user.messages().empty());
      EXPECT_EQ(user.questions().size(), 1u);
    } else {
      EXPECT_EQ(user.messages(), std::vector<QString>{c.expected});
      EXPECT_TRUE(user.questions().empty());
    }
    // Nothing sent; the certificate stays as it was, still being inserted.
    EXPECT_TRUE(since(server, before).empty());
    EXPECT_EQ(main->data().ClientDataSet1.state(), DataSetState::Insert);
    EXPECT_EQ(valueOf(*main, "BILLSERIAL"), serialBefore);
    user.answers.clear();
  }
  EXPECT_TRUE(user.errors().empty());
}

TEST_F(Sending, NoAndCancelChangeNothing) {
  auto main = startClient(kArabic);
  OtherSession office(server, ServerProcess::kDemoRegistration);
  const int id = storeCertificate(*main, office, QStringLiteral("KEEP-1"));
  ASSERT_NE(id, 0);
  reopen(*main, 0);

  // Half edited: the typed invoice number is in the record, not posted.
  type(box(*main, QStringLiteral("BILLSERIAL")), QStringLiteral("EDITED"));
  ASSERT_EQ(main->data().ClientDataSet1.state(), DataSetState::Edit);

  struct Refusal {
    const char* what;
    const char* button;
    Answer answer;
  };
  for (const Refusal& r :
       {Refusal{"send, No", "Button3", Answer::No}, Refusal{"send, Cancel", "Button3", Answer::Cancel},
        Refusal{"delete, No", "Button5", Answer::No}, Refusal{"delete, Cancel", "Button5", Answer::Cancel}}) {
    SCOPED_TRACE(r.what);
    user.forget();
    const Requests before = requestsOf(server);
    user.answers.push_back(r.answer);
    click(control<QPushButton>(*main, r.button));
    EXPECT_EQ(user.questions().size(), 1u);
    EXPECT_TRUE(user.messages().empty());
    EXPECT_TRUE(user.dialogs.empty());
    EXPECT_TRUE(since(server, before).empty());
    EXPECT_EQ(main->data().ClientDataSet1.state(), DataSetState::Edit);
    EXPECT_EQ(valueOf(*main, "BILLSERIAL"), "EDITED");
    EXPECT_FALSE(main->data().ClientDataSet1.hasPendingChanges());
  }
  EXPECT_EQ(office.certificate(id)["BILLSERIAL"], Value(std::string("KEEP-1")));
}

TEST_F(Sending, ARefusedApplyKeepsTheCertificateForASecondSend) {
  auto main = startClient(kArabic);
  OtherSession office(server, ServerProcess::kDemoRegistration);
  const int id = storeCertificate(*main, office, QStringLiteral("ORIGINAL"));
  ASSERT_NE(id, 0);
  reopen(*main, 0);
  type(box(*main, QStringLiteral("BILLSERIAL")), QStringLiteral("MINE"));
  type(box(*main, QStringLiteral("TOTALAMOUNT_1")), QStringLiteral("55.25"));

  // Meanwhile another session changes the stored row: the apply is refused.
  office.setSerial(id, "THEIRS");
  user.forget();
  Requests before = requestsOf(server);
  user.answers.push_back(Answer::Yes);
  click(control<QPushButton>(*main, "Button3"));
  EXPECT_EQ(user.messages(), std::vector<QString>{kNotSent});
  // The chamber has it as sent before; the status area says so, and why this send did not go.
  EXPECT_TRUE(status(*main).contains(QStringLiteral("الحالة: مرسلة"))) << status(*main).toStdString();
  EXPECT_TRUE(status(*main).contains(QStringLiteral("سبب عدم الإرسال: رفض خادم الغرفة التجارية الشهادة")))
      << status(*main).toStdString();
  EXPECT_TRUE(user.dialogs.empty());
  EXPECT_TRUE(user.errors().empty());
  EXPECT_EQ(since(server, before), (Requests{{"apply DataSetProvider1", 1}}));
  // The certificate stays on the sheet, posted with its total, its change pending.
  EXPECT_TRUE(main->data().ClientDataSet1.isActive());
  EXPECT_EQ(main->data().ClientDataSet1.state(), DataSetState::Browse);
  EXPECT_TRUE(main->data().ClientDataSet1.hasPendingChanges());
  EXPECT_EQ(valueOf(*main, "BILLSERIAL"), "MINE");
  EXPECT_EQ(main->data().ClientDataSet1.field("OPERATIONTOTALAMOUNT").asNumber(), 55.25);
  EXPECT_EQ(control<platform::ui::InputBox>(*main, "DBEdit5")->text(), QStringLiteral("MINE"));
  EXPECT_EQ(office.certificate(id)["BILLSERIAL"], Value(std::string("THEIRS")));

  // Once the other session has put the row back, the same pending change goes through.
  office.setSerial(id, "ORIGINAL");
  user.forget();
  before = requestsOf(server);
  user.answers.push_back(Answer::Yes);
  user.scripts.push_back(
      in<TfrmSaved>([](TfrmSaved& saved) { click(control<QPushButton>(saved, "Button1")); }));
  click(control<QPushButton>(*main, "Button3"));
  EXPECT_EQ(user.questions().size(), 1u);
  EXPECT_TRUE(user.messages().empty());
  EXPECT_EQ(user.dialogs, std::vector<QString>{kSaved});
  EXPECT_EQ(since(server, before), (Requests{{"apply DataSetProvider1", 1}}));
  EXPECT_FALSE(main->data().ClientDataSet1.isActive());
  const Stored stored = office.certificate(id);
  EXPECT_EQ(stored.at("BILLSERIAL"), Value(std::string("MINE")));
  EXPECT_EQ(stored.at("OPERATIONTOTALAMOUNT"), Value(55.25));
  EXPECT_EQ(office.certificateIds(), std::vector<int>{id});
}

// The status area tells the state the chamber has: "لم ترسل" for a certificate it has not got, and after a
// send that failed why (the server cannot be reached), never "مرسلة".
TEST_F(Sending, AServerThatCannotBeReachedShowsTheCatchAll) {
  auto main = startClient(kArabic);
  const DemoNames names = demoNames(kArabic);
  click(control<QPushButton>(*main, "Button1"));
  fillCertificate(*main, names, QStringLiteral("OFFLINE-1"), {fullLine(1, names.item1)});
  EXPECT_TRUE(status(*main).contains(QStringLiteral("الحالة: لم ترسل"))) << status(*main).toStdString();

  server.stop();
  user.forget();
  user.answers.push_back(Answer::Yes);
  click(control<QPushButton>(*main, "Button3"));
  EXPECT_EQ(user.messages(), std::vector<QString>{kNotSent});
  EXPECT_TRUE(user.errors().empty());
  EXPECT_TRUE(main->data().ClientDataSet1.hasPendingChanges());
  EXPECT_TRUE(status(*main).contains(QStringLiteral("الحالة: لم ترسل"))) << status(*main).toStdString();
  EXPECT_FALSE(status(*main).contains(QStringLiteral("مرسلة"))) << status(*main).toStdString();
  EXPECT_TRUE(status(*main).contains(QStringLiteral("سبب عدم الإرسال: ") + kServerUnreachable))
      << status(*main).toStdString();

  // Back on line: the next send inserts the certificate once.
  server.start();
  OtherSession office(server, ServerProcess::kDemoRegistration);
  user.forget();
  user.answers.push_back(Answer::Yes);
  user.scripts.push_back(
      in<TfrmSaved>([](TfrmSaved& saved) { click(control<QPushButton>(saved, "Button1")); }));
  click(control<QPushButton>(*main, "Button3"));
  EXPECT_EQ(user.dialogs, std::vector<QString>{kSaved});
  const std::vector<int> ids = office.certificateIds();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(office.certificate(ids.front())["BILLSERIAL"], Value(std::string("OFFLINE-1")));
  EXPECT_FALSE(status(*main).contains(QStringLiteral("سبب عدم الإرسال"))) << status(*main).toStdString();
  // Opened again, it is what the chamber has.
  reopen(*main, 0);
  EXPECT_TRUE(status(*main).contains(QStringLiteral("الحالة: مرسلة"))) << status(*main).toStdString();
}

// The amount box that had the focus when the certificate went shows the amount of the next certificate
// opened with its display pattern, like its neighbours: the plain text only while it has the focus.
TEST_F(Sending, TheAmountBoxFocusedAtTheSendShowsTheNextCertificateFormatted) {
  auto main = startClient(kArabic);
  const DemoNames names = demoNames(kArabic);
  click(control<QPushButton>(*main, "Button1"));
  fillCertificate(*main, names, QStringLiteral("FOCUS-1"),
                  {{1, names.item1, QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4750")},
                   {2, names.item2, QStringLiteral("1"), QStringLiteral("1"), QString()}});
  // The clerk types the second amount and sends without leaving its box.
  platform::ui::InputBox& amount = box(*main, lineField("TOTALAMOUNT", 2));
  amount.setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(amount.hasFocus());
  typeText(&amount, QStringLiteral("3200"));
  user.forget();
  user.answers.push_back(Answer::Yes);
  user.scripts.push_back(
      in<TfrmSaved>([](TfrmSaved& saved) { click(control<QPushButton>(saved, "Button1")); }));
  click(control<QPushButton>(*main, "Button3"));
  ASSERT_EQ(user.dialogs, std::vector<QString>{kSaved});

  for (const bool reopened : {true, false}) {
    SCOPED_TRACE(reopened ? "a stored certificate reopened" : "a new certificate");
    if (reopened) {
      reopen(*main, 0);
    } else {
      click(control<QPushButton>(*main, "Button1"));
      main->data().ClientDataSet1.field("TOTALAMOUNT_2").setValue(3200.0);
    }
    ASSERT_TRUE(main->data().ClientDataSet1.isActive());
    // With the desktop's separators.
    const QString group = QLocale().groupSeparator();
    const QString decimals = QLocale().decimalPoint() + QStringLiteral("00");
    if (reopened) {
      EXPECT_EQ(box(*main, lineField("TOTALAMOUNT", 1)).text(),
                QStringLiteral("4") + group + QStringLiteral("750") + decimals);
    }
    EXPECT_EQ(amount.text(), amount.hasFocus()
                                 ? QStringLiteral("3200")
                                 : QStringLiteral("3") + group + QStringLiteral("200") + decimals)
        << (amount.hasFocus() ? "with" : "without") << " the focus";
  }
}

}  // namespace
}  // namespace e2e
