// SPDX-License-Identifier: MIT
// The printed Arabic certificate of origin for trade among Arab countries, 651 x 611. The sheet shows it
// 58 pixels below its invoice strip, so a control at sheet top T lies at picture height T - 58; the
// boxes below are placed where the sheet's controls lie.
#include "assets/Canvas.h"

namespace assets {

namespace {

constexpr int kWidth = 651;
constexpr int kHeight = 611;

// The outer frame, inside the 644 x 607 that the sheet shows.
constexpr qreal kLeft = 8;
constexpr qreal kRight = 640;
constexpr qreal kTop = 4;
constexpr qreal kBottom = 603;
// The right-hand boxes (1, 3, 6) and the left-hand ones (2, 4, 5, 7) meet here.
constexpr qreal kMiddle = 307;
// Tops of the rows of boxes.
constexpr qreal kRow1 = 66;   // boxes 1 and 2
constexpr qreal kRow2 = 166;  // box 3; boxes 4 and 5
constexpr qreal kBox5 = 198;  // box 5 under box 4
constexpr qreal kRow3 = 257;  // boxes 6 and 7
constexpr qreal kRow4 = 296;  // boxes 8, 9 and 10, to the bottom
// Boxes 8 | 9 | 10 from right to left, and the goods columns inside them.
constexpr qreal kBox9 = 239;
constexpr qreal kBox10 = 105;
constexpr qreal kNameColumn = 405;      // item and description | quantity
constexpr qreal kQuantityColumn = 324;  // quantity | packages
constexpr qreal kWeightColumn = 170.5;  // net | gross weight
constexpr qreal kCaptionRow = 336;      // the columns' captions (printed by the sheet) ...
constexpr qreal kGoodsRow = 356;        // ... above the goods lines

const QColor kTint(0xf4, 0xf8, 0xee);
const QColor kWaves(0xe2, 0xec, 0xd9);
const QColor kRule(0x24, 0x4a, 0x33);
const QColor kHeading(0x1f, 0x4d, 0x33);

const TextStyle kTitle{Script::Arabic, 21, true, Qt::AlignHCenter | Qt::AlignVCenter, kHeading};
const TextStyle kState{Script::Arabic, 13.5, true, Qt::AlignRight | Qt::AlignVCenter, kHeading};
const TextStyle kBoxHeading{Script::Arabic, 11.5, true, Qt::AlignRight | Qt::AlignTop, kHeading};
const TextStyle kCaption{Script::Arabic, 11};
const TextStyle kNote{Script::Arabic, 9.5, false, Qt::AlignRight | Qt::AlignVCenter,
                      QColor(0x44, 0x44, 0x44)};
const TextStyle kSubtitle{Script::Arabic, 10.5, false, Qt::AlignHCenter | Qt::AlignVCenter};

void rules(QPainter& p) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  // A double outer frame.
  p.setPen(QPen(kRule, 2));
  p.drawRect(QRectF(kLeft, kTop, kRight - kLeft, kBottom - kTop));
  p.setPen(QPen(kRule, 1));
  p.drawRect(QRectF(kLeft + 3, kTop + 3, kRight - kLeft - 6, kBottom - kTop - 6));
  // The boxes.
  p.setPen(QPen(kRule, 1.5));
  for (const qreal y : {kRow1, kRow2, kRow3, kRow4}) p.drawLine(QPointF(kLeft, y), QPointF(kRight, y));
  p.drawLine(QPointF(kMiddle, kRow1), QPointF(kMiddle, kRow4));
  p.drawLine(QPointF(kLeft, kBox5), QPointF(kMiddle, kBox5));
  p.drawLine(QPointF(kBox9, kRow4), QPointF(kBox9, kBottom));
  p.drawLine(QPointF(kBox10, kRow4), QPointF(kBox10, kBottom));
  // The goods columns.
  p.setPen(QPen(kRule, 1));
  p.drawLine(QPointF(kLeft, kCaptionRow), QPointF(kRight, kCaptionRow));
  p.drawLine(QPointF(kLeft, kGoodsRow), QPointF(kRight, kGoodsRow));
  p.setPen(QPen(kRule, 0.8, Qt::DashLine));
  for (const qreal x : {kNameColumn, kQuantityColumn, kWeightColumn})
    p.drawLine(QPointF(x, kCaptionRow), QPointF(x, kBottom));
  p.restore();
}

void head(Canvas& c) {
  // The state on the right, the title in the middle, the certificate's number and date on the left.
  c.text(QRectF(470, 8, 164, 19), QStringLiteral("دولة فلسطين"), kState);
  c.text(QRectF(470, 26, 164, 16), QStringLiteral("وزارة الاقتصاد الوطني"), kCaption);
  c.text(QRectF(548, 44, 86, 17), QStringLiteral("الغرفة / الفرع :"), kCaption);
  drawDottedLine(c.painter(), QPointF(372, 60), QPointF(548, 60));
  c.text(QRectF(196, 4, 258, 27), QStringLiteral("شهادة منشأ"), kTitle);
  c.text(QRectF(178, 30, 294, 15),
         QStringLiteral("لأغراض اتفاقية تيسير وتنمية التبادل التجاري بين الدول العربية"), kSubtitle);
  c.text(QRectF(100, 12, 74, 16), QStringLiteral("رقم الشهادة :"), kCaption);
  drawDottedLine(c.painter(), QPointF(26, 27), QPointF(100, 27));
  c.text(QRectF(128, 41, 46, 17), QStringLiteral("التاريخ :"), kCaption);
}

void exporterAndProducer(Canvas& c) {
  // Box 1: the exporter's name lies at 316..632 x 130..147, his address from 527 at 147.
  c.text(QRectF(316, 69, 318, 18), QStringLiteral("1 - المصدر وعنوانه الكامل"), kBoxHeading);
  c.text(QRectF(470, 108, 164, 17), QStringLiteral("اسم المصدر :"), kCaption);
  drawDottedLine(c.painter(), QPointF(316, 148), QPointF(632, 148));
  c.text(QRectF(598, 146, 36, 16), QStringLiteral("العنوان :"), kCaption);
  drawDottedLine(c.painter(), QPointF(316, 162), QPointF(596, 162));
  // Box 2: the producer's box lies at 26..299 x 130..151 under its add button, his address from 194 at 151.
  c.text(QRectF(100, 69, 200, 18), QStringLiteral("2 - المنتج وعنوانه الكامل"), kBoxHeading);
  c.text(QRectF(150, 108, 150, 17), QStringLiteral("اسم المنتج :"), kCaption);
  c.text(QRectF(264, 149, 36, 16), QStringLiteral("العنوان :"), kCaption);
  drawDottedLine(c.painter(), QPointF(26, 163), QPointF(262, 163));
}

void importerOriginAccumulation(Canvas& c) {
  // Box 3: the importer's box lies at 314..632 x 194..215 under its add button, then his country
  // (454..599 x 217..234) and address (314..597 x 235..252) after the sheet's own captions.
  c.text(QRectF(378, 170, 256, 18), QStringLiteral("3 - المستورد وعنوانه الكامل"), kBoxHeading);
  drawDottedLine(c.painter(), QPointF(454, 233), QPointF(600, 233));
  drawDottedLine(c.painter(), QPointF(314, 251), QPointF(596, 251));
  // Box 4: the sheet prints the country from 196 at 175.
  c.text(QRectF(232, 170, 68, 18), QStringLiteral("4 - بلد المنشأ :"), kBoxHeading);
  // Box 5: the sheet marks the square for no (an X at 292, 221).
  c.text(QRectF(16, 201, 284, 17), QStringLiteral("5 - هل طبقت قواعد التراكم مع دول أخرى ؟"), kBoxHeading);
  drawSquare(c.painter(), QRectF(288.5, 220.5, 14, 14));
  c.text(QRectF(262, 219, 24, 17), QStringLiteral("لا"), kCaption);
  drawSquare(c.painter(), QRectF(236.5, 220.5, 14, 14));
  c.text(QRectF(208, 219, 26, 17), QStringLiteral("نعم"), kCaption);
  c.text(QRectF(140, 219, 66, 17), QStringLiteral("اسم الدولة :"), kCaption);
  drawDottedLine(c.painter(), QPointF(20, 233), QPointF(140, 233));
  c.text(QRectF(16, 237, 284, 16), QStringLiteral("(تذكر الدولة التي طبق التراكم معها في حال الإجابة بنعم)"),
         kNote);
}

void shippingAndNotes(Canvas& c) {
  // Box 6: the transport method (453..515) and date (309..392) lie at 266..287 after the sheet's captions.
  c.text(QRectF(577, 260, 58, 34), QStringLiteral("6 - تفاصيل\nالشحن"), kBoxHeading);
  // Box 7: the notes lie at 19..241 x 260..281.
  c.text(QRectF(244, 262, 58, 18), QStringLiteral("7 - ملاحظات"), kBoxHeading);
  drawDottedLine(c.painter(), QPointF(19, 289), QPointF(241, 289));
}

void goods(Canvas& c) {
  // Box 8 has the add-item button at 251..316 x 296..318 at its head; the lines start at 358.
  c.text(QRectF(320, 299, 314, 35),
         QStringLiteral("8 - وصف البضاعة والعلامة التجارية\nوعدد الطرود ونوعها وأرقامها"), kBoxHeading);
  c.text(QRectF(108, 299, 128, 35), QStringLiteral("9 - الوزن القائم\nأو مقادير أخرى"), kBoxHeading);
  c.text(QRectF(11, 299, 92, 35), QStringLiteral("10 - أرقام الفواتير\nوتواريخها"), kBoxHeading);
}

}  // namespace

Drawing drawArabicCertificate() {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  Canvas canvas(image);
  QPainter& p = canvas.painter();
  const QRectF paper(kLeft, kTop, kRight - kLeft, kBottom - kTop);
  drawSecurityBackground(p, paper, kTint, kWaves);
  drawEmblem(p, QPointF((kLeft + kRight) / 2, (kGoodsRow + kBottom) / 2), 105, true);
  rules(p);
  head(canvas);
  exporterAndProducer(canvas);
  importerOriginAccumulation(canvas);
  shippingAndNotes(canvas);
  goods(canvas);
  QStringList problems = canvas.finish();
  return {image.convertToFormat(QImage::Format_RGB888), problems};
}

}  // namespace assets
