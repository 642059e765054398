// SPDX-License-Identifier: MIT
// The printed Arabic certificate of origin for trade among Arab countries, 651 x 611. The sheet shows it
// 58 pixels below its invoice strip, so a control at sheet top T lies at picture height T - 58; each box
// lies under the sheet's control that fills it (marked with its name).
#include "assets/Canvas.h"

namespace assets {

namespace {

constexpr int kWidth = 651;
constexpr int kHeight = 611;

// The outer frame, inside the 644 x 607 that the sheet shows.
constexpr qreal kLeft = 8;
constexpr qreal kRight = 640;
constexpr qreal kTop = 4;
// Below the last goods line's lower row (picture 582..603), on the last row the sheet shows.
constexpr qreal kBottom = 607;
// The right-hand boxes (1, 3, 6) and the left-hand ones (2, 4, 5, 7) meet here.
constexpr qreal kMiddle = 307;
// Tops of the rows of boxes. Boxes 1 and 2 are not equally high: each ends below the address that the
// sheet prints in it.
constexpr qreal kRow1 = 67.5;       // boxes 1 and 2
constexpr qreal kRow2Right = 167;   // box 3
constexpr qreal kRow2Left = 170.5;  // box 4
constexpr qreal kBox5 = 199;        // box 5 under box 4
constexpr qreal kRow3 = 257;        // boxes 6 and 7
constexpr qreal kRow4 = 296;        // boxes 8, 9 and 10, to the bottom
// Boxes 8 | 9 | 10 from right to left, and the goods columns inside them.
constexpr qreal kBox9 = 239;
constexpr qreal kBox10 = 105;
constexpr qreal kNameColumn = 405;      // item and description | quantity
constexpr qreal kQuantityColumn = 324;  // quantity | packages
constexpr qreal kWeightColumn = 170.5;  // net | gross weight
constexpr qreal kCaptionRow = 336;      // the columns' captions (printed by the sheet) ...
constexpr qreal kGoodsRow = 358;        // ... above the goods lines

/// The sheet's labels stand this far below their top on their baseline; a caption beside one shares it.
constexpr qreal kLabelBaseline = 15;
/// Picture height of a sheet label's baseline, from the label's top on the sheet.
constexpr qreal labelBaseline(qreal sheetTop) {
  return sheetTop - 58 + kLabelBaseline;
}

const QColor kTint(0xf4, 0xf8, 0xee);
const QColor kWaves(0xe2, 0xec, 0xd9);
const QColor kRule(0x24, 0x4a, 0x33);
const QColor kHeading(0x1f, 0x4d, 0x33);

const TextStyle kTitle{Script::Arabic, 21, true, Qt::AlignHCenter | Qt::AlignVCenter, kHeading};
const TextStyle kState{Script::Arabic, 14, true, Qt::AlignRight | Qt::AlignVCenter, kHeading};
const TextStyle kBoxHeading{Script::Arabic, 11.5, true, Qt::AlignRight | Qt::AlignTop, kHeading, false};
const TextStyle kCaption{Script::Arabic, 11.5};
/// A caption on the baseline of the text the sheet prints after it.
const TextStyle kCaptionOnLine{Script::Arabic, 11.5, false, Qt::AlignRight | Qt::AlignBaseline};
const TextStyle kHeadingOnLine{Script::Arabic, 11.5, true, Qt::AlignRight | Qt::AlignBaseline,
                               kHeading,       false};
const TextStyle kNote{Script::Arabic, 10, false, Qt::AlignRight | Qt::AlignVCenter, QColor(0x44, 0x44, 0x44)};
const TextStyle kSubtitle{Script::Arabic, 11, false, Qt::AlignHCenter | Qt::AlignVCenter};

void rules(QPainter& p) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  // The boxes.
  p.setPen(QPen(kRule, 1.5));
  for (const qreal y : {kRow1, kRow3, kRow4}) p.drawLine(QPointF(kLeft, y), QPointF(kRight, y));
  p.drawLine(QPointF(kMiddle, kRow2Right), QPointF(kRight, kRow2Right));
  p.drawLine(QPointF(kLeft, kRow2Left), QPointF(kMiddle, kRow2Left));
  p.drawLine(QPointF(kMiddle, kRow1), QPointF(kMiddle, kRow4));
  p.drawLine(QPointF(kLeft, kBox5), QPointF(kMiddle, kBox5));
  p.drawLine(QPointF(kBox9, kRow4), QPointF(kBox9, kBottom));
  p.drawLine(QPointF(kBox10, kRow4), QPointF(kBox10, kBottom));
  // The goods columns, below the captions, which the sheet prints with descenders down to the first
  // line's boxes.
  p.setPen(QPen(kRule, 1));
  p.drawLine(QPointF(kLeft, kCaptionRow), QPointF(kRight, kCaptionRow));
  p.setPen(QPen(kRule, 0.8, Qt::DashLine));
  for (const qreal x : {kNameColumn, kQuantityColumn, kWeightColumn})
    p.drawLine(QPointF(x, kGoodsRow), QPointF(x, kBottom));
  p.restore();
}

/// A sheet control's top as a picture height.
constexpr qreal onPicture(qreal sheetTop) {
  return sheetTop - 58;
}

void head(Canvas& c) {
  // The state on the right with the branch (the sheet prints the chamber's name from 377 on the line),
  // the title in the middle, the certificate's number and date on the left: the number's box is wide
  // enough for an issued number (TCCI-2026-000123) at the values' size.
  c.text(QRectF(470, 7, 164, 20), QStringLiteral("دولة فلسطين"), kState);
  c.text(QRectF(470, 27, 164, 16), QStringLiteral("وزارة الاقتصاد الوطني"), kCaption);
  c.text(baselineBox(548, 634, labelBaseline(103)), QStringLiteral("الغرفة / الفرع :"), kCaptionOnLine);
  drawDottedLine(c.painter(), QPointF(372, 64.5), QPointF(546, 64.5));
  c.text(QRectF(196, 4, 258, 27), QStringLiteral("شهادة منشأ"), kTitle);
  c.text(QRectF(178, 31, 294, 16),
         QStringLiteral("لأغراض اتفاقية تيسير وتنمية التبادل التجاري بين الدول العربية"), kSubtitle);
  c.text(QRectF(116, 10, 70, 18), QStringLiteral("رقم الشهادة :"), kCaption);
  c.box(QStringLiteral("DBText8"), QRectF(12, onPicture(68) - 1, 102, 19));
  drawDottedLine(c.painter(), QPointF(12, 28), QPointF(114, 28));
  c.text(QRectF(128, 40, 46, 20), QStringLiteral("التاريخ :"), kCaption);
  c.box(QStringLiteral("DBEdit27"), QRectF(24, onPicture(97), 103, 21));
}

void exporterAndProducer(Canvas& c) {
  // Box 1: the exporter's name under its caption; the sheet prints his address from 527.
  c.text(QRectF(316, 71, 318, 18), QStringLiteral("1 - المصدر وعنوانه الكامل"), kBoxHeading);
  c.text(QRectF(470, 106, 164, 18), QStringLiteral("اسم المصدر :"), kCaption);
  c.box(QStringLiteral("DBText3"), QRectF(314, onPicture(188) - 1, 320, 20));
  c.text(baselineBox(606, 636, labelBaseline(205)), QStringLiteral("العنوان :"), kCaptionOnLine);
  drawDottedLine(c.painter(), QPointF(316, labelBaseline(205)), QPointF(524, labelBaseline(205)));
  // Box 2: the producer's box under its add button; the sheet prints his address from 194.
  c.text(QRectF(100, 71, 200, 18), QStringLiteral("2 - المنتج وعنوانه الكامل"), kBoxHeading);
  c.text(QRectF(150, 106, 150, 18), QStringLiteral("اسم المنتج :"), kCaption);
  c.box(QStringLiteral("DBLookupComboBox1"), QRectF(24, onPicture(188), 278, 21));
  c.text(baselineBox(270, 304, labelBaseline(209)), QStringLiteral("العنوان :"), kCaptionOnLine);
  drawDottedLine(c.painter(), QPointF(26, labelBaseline(209)), QPointF(192, labelBaseline(209)));
}

void importerOriginAccumulation(Canvas& c) {
  // Box 3: the importer's box lies at 314..632 x 194..215 under its add button, then the sheet prints
  // his country (454..599) and address (314..597) after its own captions at 217 and 235.
  c.text(QRectF(378, 172, 256, 18), QStringLiteral("3 - المستورد وعنوانه الكامل"), kBoxHeading);
  c.box(QStringLiteral("DBLookupComboBox2"), QRectF(312, onPicture(252), 322, 21));
  c.box(QStringLiteral("DBText1"), QRectF(452, onPicture(275), 150, 20));
  drawDottedLine(c.painter(), QPointF(454, 237), QPointF(600, 237));
  c.box(QStringLiteral("DBText2"), QRectF(313, onPicture(293), 284, 20));
  drawDottedLine(c.painter(), QPointF(314, 255), QPointF(596, 255));
  // Box 4: the sheet prints the country from 196.
  c.text(baselineBox(240, 304, labelBaseline(233)), QStringLiteral("4 - بلد المنشأ"), kHeadingOnLine);
  // Box 5: the sheet marks the square for no with an X at 292, 279, whose ink is 7 x 8 above its baseline.
  const qreal answers = labelBaseline(279);
  c.text(QRectF(16, 201, 284, 18), QStringLiteral("5 - هل طبقت قواعد التراكم مع دول أخرى ؟"), kBoxHeading);
  drawSquare(c.painter(), QRectF(288.5, answers - 11, 14, 14));
  c.text(baselineBox(264, 286, answers), QStringLiteral("لا"), kCaptionOnLine);
  drawSquare(c.painter(), QRectF(236.5, answers - 11, 14, 14));
  c.text(baselineBox(208, 234, answers), QStringLiteral("نعم"), kCaptionOnLine);
  c.text(baselineBox(140, 206, answers), QStringLiteral("اسم الدولة :"), kCaptionOnLine);
  drawDottedLine(c.painter(), QPointF(20, answers), QPointF(138, answers));
  c.text(QRectF(16, 240, 284, 15), QStringLiteral("(تذكر الدولة التي طبق التراكم معها في حال الإجابة بنعم)"),
         kNote);
}

void shippingAndNotes(Canvas& c) {
  // Box 6: the sheet puts the transport method and date after its own captions.
  c.text(QRectF(577, 259, 58, 36), QStringLiteral("6 - تفاصيل\nالشحن"), kBoxHeading);
  c.box(QStringLiteral("DBLookupComboBox3"), QRectF(451, onPicture(324), 66, 21));
  c.box(QStringLiteral("DBEdit25"), QRectF(307, onPicture(324), 87, 21));
  // Box 7: the notes.
  c.text(QRectF(243, 261, 61, 20), QStringLiteral("7 - ملاحظات"),
         {Script::Arabic, 11.5, true, Qt::AlignRight | Qt::AlignVCenter, kHeading, false});
  c.box(QStringLiteral("DBEdit6"), QRectF(17, onPicture(318), 226, 21));
  drawDottedLine(c.painter(), QPointF(19, 290), QPointF(241, 290));
}

constexpr GoodsLine kLines[] = {
    {416, "DBLookupComboBox4", "DBEdit3", "DBEdit1", "DBLookupComboBox7", "DBEdit2", "DBLookupComboBox5",
     "DBEdit4", "DBEdit26", "DBLookupComboBox6", "DBEdit11"},
    {484, "DBLookupComboBox12", "DBEdit12", "DBEdit13", "DBLookupComboBox11", "DBEdit10",
     "DBLookupComboBox10", "DBEdit9", "DBEdit7", "DBLookupComboBox9", "DBEdit8"},
    {551, "DBLookupComboBox16", "DBEdit18", "DBEdit19", "DBLookupComboBox15", "DBEdit17",
     "DBLookupComboBox14", "DBEdit16", "DBEdit14", "DBLookupComboBox13", "DBEdit15"},
    {613, "DBLookupComboBox20", "DBEdit29", "DBEdit30", "DBLookupComboBox19", "DBEdit28",
     "DBLookupComboBox18", "DBEdit23", "DBEdit20", "DBLookupComboBox17", "DBEdit21"},
};
/// Where the sheet separates the lines (picture heights).
const std::vector<qreal> kLineRules = {onPicture(473), onPicture(540), onPicture(605)};

/// Each goods line's boxes in the columns of boxes 8, 9 and 10: an upper row at the line's top, a lower
/// row 27 below it (the first line's weight unit 34 below), the amount between them.
void goodsLines(Canvas& c) {
  drawLineRules(c.painter(), kLineRules, kLeft, kRight, kWaves.darker(115));
  constexpr qreal kRow = 21;
  constexpr qreal kLower = 27;
  constexpr qreal kFirstWeightUnit = 34;
  constexpr qreal kAmountRow = 16;
  bool first = true;
  for (const GoodsLine& line : kLines) {
    const qreal upper = onPicture(line.top);
    const qreal lower = upper + kLower;
    const auto cell = [&](const char* name, qreal left, qreal right, qreal rowTop) {
      c.box(QString::fromLatin1(name), QRectF(left, rowTop, right - left, kRow));
    };
    cell(line.item, kNameColumn + 1, kRight - 6, upper);
    cell(line.name, kNameColumn + 1, kRight - 6, lower);
    cell(line.quantity, kQuantityColumn + 1, kNameColumn - 1, upper);
    cell(line.quantityUnit, kQuantityColumn + 1, kNameColumn - 1, lower);
    cell(line.packages, kBox9 + 1, kQuantityColumn - 1, upper);
    cell(line.packageUnit, kBox9 + 1, kQuantityColumn - 1, lower);
    cell(line.net, kWeightColumn + 1, kBox9 - 1, upper);
    cell(line.gross, kBox10 + 1, kWeightColumn, upper);
    cell(line.weightUnit, kBox10 + 1, kBox9 - 1, first ? upper + kFirstWeightUnit : lower);
    cell(line.amount, kLeft + 4, kBox10 - 1, upper + kAmountRow);
    first = false;
  }
}

void goods(Canvas& c) {
  // Box 8 has the add-item button at 251..316 x 296..318 at its head; the lines start at 358.
  c.text(QRectF(320, 298, 314, 35),
         QStringLiteral("8 - وصف البضاعة والعلامة التجارية\nوعدد الطرود ونوعها وأرقامها"), kBoxHeading);
  c.text(QRectF(108, 298, 128, 35), QStringLiteral("9 - الوزن القائم\nأو مقادير أخرى"), kBoxHeading);
  c.text(QRectF(11, 298, 92, 35), QStringLiteral("10 - أرقام الفواتير\nوتواريخها"), kBoxHeading);
}

FormPaper arabicPaper() {
  return {QSize(kWidth, kHeight),
          QRectF(kLeft, kTop, kRight - kLeft, kBottom - kTop),
          kTint,
          kWaves,
          kRule,
          QPointF((kLeft + kRight) / 2, (kGoodsRow + kBottom) / 2),
          105};
}

void arabicContent(Canvas& c) {
  rules(c.painter());
  head(c);
  exporterAndProducer(c);
  importerOriginAccumulation(c);
  shippingAndNotes(c);
  goods(c);
  goodsLines(c);
}

}  // namespace

Drawing drawArabicCertificate() {
  return drawForm(arabicPaper(), arabicContent);
}

void paintArabicCertificate(Canvas& canvas) {
  paintForm(canvas, arabicPaper(), arabicContent);
}

}  // namespace assets
