// SPDX-License-Identifier: MIT
// The bound controls of the real sheets: length limits, display and edit texts, key filtering, conversion
// errors, Escape, and the two boxes of one column on the English sheet.
#include <string>
#include <tuple>

#include <QApplication>
#include <QLocale>
#include <QTest>

#include "platform/ui/InputBox.h"
#include "tests/forms/CertificateHarness.h"
#include "tests/support/DrawnText.h"
#include "tests/support/LocaleScope.h"

namespace formstest {
namespace {

using testsupport::LocaleScope;

using platform::data::Value;
using platform::ui::BoxKind;
using platform::ui::InputBox;

/// A logged-in window, shown and active, with a new certificate and the system's separators comma and point.
class SheetWidgets : public CertificateTest {
 protected:
  // The default locale is shared by the whole process, so it is set here, before newCertificate
  // builds a window. US English groups with a comma and marks decimals with a point, which lets
  // the tests expect 1,234.50 on whatever desktop they run.
  SheetWidgets() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  // Puts the system's locale back, or later tests in the same process would inherit the US
  // separators.
  ~SheetWidgets() override { QLocale::setDefault(QLocale::system()); }

  // The record must be open before keys are sent, because a box over a closed record takes
  // nothing. The window is shown and made active last, since writing a column and refusing a text
  // both depend on the focus moving between boxes.
  std::unique_ptr<TfrmMain> newCertificate(int language) {
    auto frm = logIn(language);
    openSheetLists(*frm);
    startCertificate(*frm);
    showActive(*frm);
    return frm;
  }

  /// Types into a box as the user does: focus, keys, then Tab to leave it.
  static void type(InputBox* box, const QString& keys) {
    // The box is not left here, so a test can look at the text while the column still holds its
    // old value. Keys go to the box as it stands: a test that wants to replace the text calls
    // selectAll first.
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(box, keys);
  }
  // Leaving is the step that converts the text and writes it to the column, so tests read the
  // column only after this call. When the text is refused, the focus stays in the box.
  static void leave(InputBox* box) { QTest::keyClick(box, Qt::Key_Tab); }
};

// Ties the object name of a box to the column it is bound to. The limit counts characters, and the
// test expects both the box and the column to hold exactly that many.
struct LengthCase {
  const char* name;
  int language;
  const char* box;
  const char* field;
  int limit;
};

class LengthLimits : public SheetWidgets, public ::testing::WithParamInterface<LengthCase> {};

const LengthCase kLengthCases[] = {
    {"InvoiceNumberArabic", kArabic, "DBEdit5", "BILLSERIAL", 128},
    {"InvoiceNumberEnglish", kEnglish, "DBEdit39", "BILLSERIAL", 128},
    {"Notes", kArabic, "DBEdit6", "CERTIFICATENOTE", 200},
    {"GoodsNameArabic", kArabic, "DBEdit29", "PRODUCTNAME_4", 1000},
    {"GoodsNameEnglish", kEnglish, "DBEdit34", "PRODUCTNAME_1", 1000},
};

INSTANTIATE_TEST_SUITE_P(Boxes, LengthLimits, ::testing::ValuesIn(kLengthCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(LengthLimits, TypingStopsAtTheColumnSize) {
  const LengthCase& c = GetParam();
  const auto frm = newCertificate(c.language);
  InputBox* box = control<InputBox>(*frm, c.box);
  // Sends two keys more than fit, for example 130 for a limit of 128. The last two must be dropped
  // silently, which the check for no message boxes confirms.
  type(box, QString(c.limit + 2, QLatin1Char('w')));
  EXPECT_EQ(box->text().size(), c.limit);
  leave(box);
  // The column is compared as well as the box, so a second cut on the way into the dataset would
  // show. The letter w is one byte in UTF-8, so the byte length of the string equals the limit.
  EXPECT_EQ(frm->data().ClientDataSet1.field(c.field).asText(),
            std::string(static_cast<std::size_t>(c.limit), 'w'));
  EXPECT_TRUE(user.boxes.empty());
}

struct AmountCase {
  int language;
  const char* amount;
  const char* total;
};

class AmountDisplay : public SheetWidgets, public ::testing::WithParamInterface<AmountCase> {};

INSTANTIATE_TEST_SUITE_P(BothSheets, AmountDisplay,
                         ::testing::Values(AmountCase{kArabic, "DBEdit11", "DBEdit31"},
                                           AmountCase{kEnglish, "DBEdit38", "DBEdit62"}),
                         [](const auto& info) {
                           return info.param.language == kArabic ? "Arabic" : "English";
                         });

TEST_P(AmountDisplay, AmountIsGroupedOnceLeftWhileTheTotalIsNot) {
  const auto frm = newCertificate(GetParam().language);
  InputBox* amount = control<InputBox>(*frm, GetParam().amount);
  InputBox* total = control<InputBox>(*frm, GetParam().total);
  type(amount, QStringLiteral("1234.5"));
  // Typing alone does not reach the record: the total is computed from the column, and the column
  // still has its old value while the focus is in the amount's box.
  EXPECT_EQ(total->text(), QStringLiteral("0")) << "the total changes only when the amount's box is left";
  leave(amount);
  // Only the display text is grouped and padded to two decimals. The total beside it shows the
  // plain 1234.5, and the dataset holds the bare number.
  EXPECT_EQ(amount->text(), QStringLiteral("1,234.50"));
  EXPECT_EQ(total->text(), QStringLiteral("1234.5"));
  EXPECT_EQ(frm->data().ClientDataSet1.field("CertTotal").value(), Value{1234.5});
  // Back in the box, the plain text is edited.
  amount->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(amount->text(), QStringLiteral("1234.5"));
  // The total cannot be typed into.
  type(total, QStringLiteral("9"));
  EXPECT_EQ(total->text(), QStringLiteral("1234.5"));
}

TEST_F(SheetWidgets, IntegerBoxesRefuseLetters) {
  const auto frm = newCertificate(kArabic);
  InputBox* packages = control<InputBox>(*frm, "DBEdit2");  // NUMBEROFPACKAGES_1
  type(packages, QStringLiteral("1a2-b+3x"));
  // The filter judges single keys, not the whole text. From 1a2-b+3x the letters fall out and the
  // digits and signs stay in typed order, so 12-+3 can stand in the box although it is no integer.
  EXPECT_EQ(packages->text(), QStringLiteral("12-+3"));
  // The selection makes the next keys replace 12-+3, which would not convert on leaving. Of 4z0
  // the z is dropped, and 40 is stored.
  packages->selectAll();
  QTest::keyClicks(packages, QStringLiteral("4z0"));
  leave(packages);
  EXPECT_EQ(frm->data().ClientDataSet1.field("NUMBEROFPACKAGES_1").value(), Value{40});
  // A number box takes the decimal separator and an exponent, still no letters.
  type(control<InputBox>(*frm, "DBEdit1"), QStringLiteral("2.5e1x"));  // QUANTITY_1
  leave(control<InputBox>(*frm, "DBEdit1"));
  // The e passes as an exponent and the x is dropped, so the text is 2.5e1, that is 2.5 times 10,
  // stored as 25.0.
  EXPECT_EQ(frm->data().ClientDataSet1.field("QUANTITY_1").value(), Value{25.0});
  EXPECT_TRUE(user.boxes.empty());
}

// A refused text names its box as the printed certificate does, a goods line's box with its line, and the
// box keeps the focus with the text selected.
TEST_F(SheetWidgets, ARefusedTextNamesItsPrintedBoxAndKeepsTheFocus) {
  const auto frm = newCertificate(kArabic);
  struct Refusal {
    platform::ui::InputBox* box;
    const char* column;
    QString typed;
    QString error;
  };
  // The number texts hold only keys their boxes accept, so the refusal comes from the conversion
  // on leaving and not from the key filter: 1e5e has a second e, 1.2.3 a second point, --5 a
  // second sign. The suffixes _1, _2 and _4 must come out as the first, second and fourth goods
  // line.
  const Refusal refusals[] = {
      {control<InputBox>(*frm, "DBEdit1"), "QUANTITY_1", QStringLiteral("1e5e"),
       QStringLiteral("القيمة 1e5e في خانة \"الكمية - الصنف الاول\" ليست رقماً.")},
      {control<InputBox>(*frm, "DBEdit9"), "NETWEIGHT_2", QStringLiteral("1.2.3"),
       QStringLiteral("القيمة 1.2.3 في خانة \"الوزن الصافي - الصنف الثاني\" ليست رقماً.")},
      {control<InputBox>(*frm, "DBEdit28"), "NUMBEROFPACKAGES_4", QStringLiteral("--5"),
       QStringLiteral("القيمة --5 في خانة \"العدد - الصنف الرابع\" ليست عدداً صحيحاً.")},
      {control<InputBox>(*frm, "DBEdit25"), "TRANSPORTATIONDATE", QStringLiteral("abc"),
       QStringLiteral("القيمة abc في خانة \"تاريخ النقل\" ليست تاريخاً.")},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.column);
    // Cleared for each refusal, so that the size of 1 checked below counts this box's error alone.
    user.boxes.clear();
    const platform::data::Value before = frm->data().ClientDataSet1.field(r.column).value();
    r.box->setFocus(Qt::TabFocusReason);
    r.box->selectAll();
    QTest::keyClicks(r.box, r.typed);
    leave(r.box);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(testsupport::withoutMarks(user.boxes[0].text), r.error);
    EXPECT_EQ(QApplication::focusWidget(), r.box);
    EXPECT_EQ(r.box->selectedText(), r.typed);
    EXPECT_EQ(frm->data().ClientDataSet1.field(r.column).value(), before);
    // Escape restores the column's text, so the box can be left. Otherwise the refused text would
    // hold the focus and raise another error in the next round.
    QTest::keyClick(r.box, Qt::Key_Escape);
    leave(r.box);
  }
}

TEST_F(SheetWidgets, EscapeRevertsToTheColumnAndSelectsIt) {
  const auto frm = newCertificate(kEnglish);
  // Written straight to the dataset, which works because the new certificate's record is already
  // open for writing. The box must then take INV-7 from the column on Escape, and not from
  // anything typed earlier.
  frm->data().ClientDataSet1.field("BILLSERIAL").setValue(std::string("INV-7"));
  InputBox* serial = control<InputBox>(*frm, "DBEdit39");
  type(serial, QStringLiteral("XYZ"));
  QTest::keyClick(serial, Qt::Key_Escape);
  EXPECT_EQ(serial->text(), QStringLiteral("INV-7"));
  EXPECT_EQ(serial->selectedText(), QStringLiteral("INV-7"));
  leave(serial);
  EXPECT_EQ(frm->data().ClientDataSet1.field("BILLSERIAL").asText(), "INV-7");
  EXPECT_TRUE(user.boxes.empty());
}

TEST_F(SheetWidgets, BothLocalInputsBoxesOfTheEnglishSheetShowOneValue) {
  const auto frm = newCertificate(kEnglish);
  EXPECT_EQ(control<InputBox>(*frm, "DBEdit42")->text(), QStringLiteral("100"));
  EXPECT_EQ(control<InputBox>(*frm, "DBEdit41")->text(), QStringLiteral("100"));
  // Runs in both directions, so each box is once the writer and once the one that must follow. The
  // second round starts from the 55 left by the first.
  for (auto [from, other, value] :
       {std::tuple{control<InputBox>(*frm, "DBEdit42"), control<InputBox>(*frm, "DBEdit41"),
                   QStringLiteral("55")},
        std::tuple{control<InputBox>(*frm, "DBEdit41"), control<InputBox>(*frm, "DBEdit42"),
                   QStringLiteral("62.5")}}) {
    from->setFocus(Qt::TabFocusReason);
    from->selectAll();
    QTest::keyClicks(from, value);
    leave(from);
    EXPECT_EQ(from->text(), value);
    EXPECT_EQ(other->text(), value);
  }
}

/// A desktop's locale and the separators it shows numbers with.
struct DesktopCase {
  const char* name;
  QLocale locale;
  QChar decimal;
  QChar group;
};

// The expected separators are spelled out, not asked of the locale, so the test does not compare
// Qt with itself. On the two Arabic desktops U+066B marks the decimals and U+066C the groups.
const DesktopCase kDesktops[] = {
    {"ArabicSaudiArabia", QLocale(QLocale::Arabic, QLocale::SaudiArabia), QChar(0x066B), QChar(0x066C)},
    {"ArabicPalestine", QLocale(QLocale::Arabic, QLocale::PalestinianTerritories), QChar(0x066B),
     QChar(0x066C)},
    {"C", QLocale::c(), u'.', u','},
};

class NumberBoxes : public SheetWidgets,
                    public ::testing::WithParamInterface<std::tuple<DesktopCase, int>> {};

// Three desktops times two sheets give six runs, named by joining both parts, as in CEnglish.
INSTANTIATE_TEST_SUITE_P(DesktopsAndSheets, NumberBoxes,
                         ::testing::Combine(::testing::ValuesIn(kDesktops),
                                            ::testing::Values(kArabic, kEnglish)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == kArabic ? "Arabic" : "English");
                         });

// On any desktop a number box takes a point, and the Arabic decimal separator, as the decimal point, and
// stores the value typed; once left it shows the value with the desktop's own separators.
TEST_P(NumberBoxes, TakeAPointOrTheArabicSeparatorAndShowTheDesktopsOwn) {
  const auto& [desktop, language] = GetParam();
  const LocaleScope scope(desktop.locale);
  const auto frm = newCertificate(language);
  QList<InputBox*> boxes = sheetOf(*frm).findChildren<InputBox*>();
  // The boxes are searched for, not listed by name, so a number box added to a sheet is tested too
  // once the count below is adjusted.
  boxes.removeIf([](InputBox* box) {
    return box->isReadOnly() || box->field()->type() != platform::data::FieldType::Number;
  });
  // Every line's quantity, weights and amount, and the local inputs' share.
  ASSERT_EQ(boxes.size(), language == kArabic ? 17 : 18);
  for (InputBox* box : boxes) {
    const std::string column = box->dataField().toStdString();
    SCOPED_TRACE(box->objectName().toStdString() + " " + column);
    // Amounts are shown grouped and with two decimals, the other numbers plainly: with the C
    // locale 1720.5 becomes 1,720.50 in an amount's box and stays 1720.5 in a weight's.
    const bool amount = column.starts_with("TOTALAMOUNT");
    const QString shown = amount ? QStringLiteral("1") + desktop.group + QStringLiteral("720") +
                                       desktop.decimal + QStringLiteral("50")
                                 : QStringLiteral("1720") + desktop.decimal + QStringLiteral("5");
    for (const QString& typed : {QStringLiteral("1720.5"), QStringLiteral("1720\u066B5")}) {
      box->setFocus(Qt::TabFocusReason);
      box->selectAll();
      testsupport::typeText(box, typed);
      EXPECT_EQ(box->text(), typed) << "every key taken";
      leave(box);
      EXPECT_EQ(frm->data().ClientDataSet1.field(column).value(), Value{1720.5});
      EXPECT_EQ(box->text(), shown);
      // Emptied between the two spellings, or the 1720.5 stored by the first would satisfy the
      // check for the second even if nothing had been written.
      frm->data().ClientDataSet1.field(column).clear();
    }
  }
  EXPECT_TRUE(user.boxes.empty());
}

TEST_F(SheetWidgets, AClosedRecordShowsNothingAndTakesNothing) {
  // Only the login is done and no certificate is started, so the dataset behind the boxes is
  // closed. The keys must vanish without an error box and without opening it.
  const auto frm = logIn(kArabic);
  showActive(*frm);
  type(control<InputBox>(*frm, "DBEdit5"), QStringLiteral("123"));
  EXPECT_TRUE(control<InputBox>(*frm, "DBEdit5")->text().isEmpty());
  EXPECT_FALSE(frm->data().ClientDataSet1.isActive());
  EXPECT_TRUE(user.boxes.empty());
}

}  // namespace
}  // namespace formstest
