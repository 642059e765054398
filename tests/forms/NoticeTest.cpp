// SPDX-License-Identifier: MIT
// The notice after a send: its texts as written, whole within the window and in their reading order.
#include <gtest/gtest.h>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "forms/SavedU.h"
#include "tests/support/Controls.h"
#include "tests/support/DrawnText.h"

namespace formstest {
namespace {

using testsupport::control;

const QString kNotice = QStringLiteral(
    "تم إرسال شهادة المنشأ إلى الغرفة التجارية بإمكانك متابعتها في الغرفة من حيث التواقيع والاختام.");
const QString kTelephonePrefix = QStringLiteral("هاتف : ");

// With the installed fonts the whole notice shows, and one line more would still fit; the label stays
// between the telephone number and the button.
TEST(Notice, TheWholeMessageFitsItsLabelWithALineToSpare) {
  TfrmSaved saved;
  saved.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&saved));
  EXPECT_EQ(saved.size(), QSize(331, 343));
  const QLabel& label = *control<QLabel>(saved, "Label3");
  EXPECT_EQ(label.text(), kNotice);
  ASSERT_TRUE(label.wordWrap());
  const QFontMetrics metrics(label.font());
  const QRect needed =
      metrics.boundingRect(QRect(0, 0, label.contentsRect().width(), 0), Qt::TextWordWrap, label.text());
  EXPECT_LE(needed.height() + metrics.lineSpacing(), label.contentsRect().height())
      << "the text needs " << needed.height() << " of " << label.contentsRect().height() << " pixels";
  EXPECT_LE(needed.width(), label.contentsRect().width());
  EXPECT_TRUE(control<QFrame>(saved, "Panel1")->rect().contains(label.geometry()));
  EXPECT_FALSE(label.geometry().intersects(control<QLabel>(saved, "Label2")->geometry()));
  EXPECT_FALSE(label.geometry().intersects(control<QPushButton>(saved, "Button1")->geometry()));
  // The chamber's name and the telephone line show whole on their one line.
  for (const QLabel* line : {control<QLabel>(saved, "Label1"), control<QLabel>(saved, "Label2")}) {
    EXPECT_LE(QFontMetrics(line->font()).horizontalAdvance(line->text()), line->contentsRect().width())
        << line->text().toStdString();
  }
}

// The telephone number after Arabic words reads as written, "09-2671234", not "2671234-09".
TEST(Notice, TheTelephoneNumberKeepsItsOwnOrder) {
  TfrmSaved saved;
  const QString text = control<QLabel>(saved, "Label2")->text();
  EXPECT_TRUE(testsupport::withoutMarks(text).startsWith(kTelephonePrefix));
  QTextOption option;
  option.setTextDirection(control<QLabel>(saved, "Label2")->layoutDirection());
  option.setWrapMode(QTextOption::NoWrap);
  const testsupport::DrawnLine line(text, control<QLabel>(saved, "Label2")->font(), option,
                                    control<QLabel>(saved, "Label2")->width());
  EXPECT_LE(line.right() - line.left(), control<QLabel>(saved, "Label2")->width()) << "the whole line shows";
  // Characters inside their runs: the 9 of the area code, the 6 of the number, the alef of the word.
  const qsizetype areaCode = text.indexOf(QStringLiteral("09")) + 1;
  const qsizetype number = text.indexOf(QStringLiteral("2671234")) + 1;
  const qsizetype word = text.indexOf(kTelephonePrefix.trimmed()) + 1;
  ASSERT_GT(areaCode, 0);
  ASSERT_GT(number, 0);
  EXPECT_LT(line.x(areaCode), line.x(number)) << "the area code stands left of the number";
  EXPECT_LT(line.x(number), line.x(word)) << "the word stands right of the number";
}

}  // namespace
}  // namespace formstest
