// SPDX-License-Identifier: MIT
// The printed English certificate of origin, 643 x 665, filling the sheet: picture and sheet coordinates
// are the same, and the boxes below are placed where the sheet's controls lie.
#include "assets/Canvas.h"

namespace assets {

namespace {

constexpr int kWidth = 643;
constexpr int kHeight = 665;

// The outer frame.
constexpr qreal kLeft = 8;
constexpr qreal kRight = 636;
constexpr qreal kTop = 4;
constexpr qreal kBottom = 660;
// The head above the two columns of parties and transport.
constexpr qreal kHeadRule = 72;
constexpr qreal kColumns = 362;
// The goods table: its top, the bottom of its heading row, its bottom; the columns' left edges.
constexpr qreal kTableTop = 238;
constexpr qreal kTableHeading = 279;
constexpr qreal kTableBottom = 497;
constexpr qreal kQuantityColumn = 187;
constexpr qreal kGrossColumn = 296;
constexpr qreal kNetColumn = 378;
constexpr qreal kPackagesColumn = 463;
constexpr qreal kAmountColumn = 551;
// The declarations.
constexpr qreal kTotalRule = 525;
constexpr qreal kExporterRule = 573;

const QColor kTint(0xf5, 0xf6, 0xfb);
const QColor kWaves(0xe3, 0xe7, 0xf3);
const QColor kRule(0x1f, 0x2f, 0x55);
const QColor kHeading(0x1f, 0x2f, 0x55);

const TextStyle kTitle{Script::Latin, 18, true, Qt::AlignHCenter | Qt::AlignVCenter, kHeading};
const TextStyle kAuthority{Script::Latin, 12.5, true, Qt::AlignLeft | Qt::AlignVCenter, kHeading};
const TextStyle kCaption{Script::Latin, 11, true, Qt::AlignLeft | Qt::AlignVCenter, kHeading};
const TextStyle kCaptionRight{Script::Latin, 11, true, Qt::AlignRight | Qt::AlignVCenter, kHeading};
const TextStyle kColumn{Script::Latin, 10.5, true, Qt::AlignHCenter | Qt::AlignVCenter, kHeading};
const TextStyle kProse{Script::Latin, 10.5, false, Qt::AlignLeft | Qt::AlignVCenter};
const TextStyle kProseRight{Script::Latin, 10.5, false, Qt::AlignRight | Qt::AlignVCenter};
const TextStyle kProseCentre{Script::Latin, 10.5, false, Qt::AlignHCenter | Qt::AlignVCenter};

void rules(QPainter& p) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(kRule, 2));
  p.drawRect(QRectF(kLeft, kTop, kRight - kLeft, kBottom - kTop));
  p.setPen(QPen(kRule, 1));
  p.drawRect(QRectF(kLeft + 3, kTop + 3, kRight - kLeft - 6, kBottom - kTop - 6));
  p.setPen(QPen(kRule, 1.5));
  for (const qreal y : {kHeadRule, kTableTop, kTableBottom, kTotalRule, kExporterRule})
    p.drawLine(QPointF(kLeft, y), QPointF(kRight, y));
  p.drawLine(QPointF(kColumns, kHeadRule), QPointF(kColumns, kTableTop));
  p.setPen(QPen(kRule, 1));
  p.drawLine(QPointF(kLeft, kTableHeading), QPointF(kRight, kTableHeading));
  for (const qreal x : {kQuantityColumn, kGrossColumn, kNetColumn, kPackagesColumn, kAmountColumn})
    p.drawLine(QPointF(x, kTableTop), QPointF(x, kTableBottom));
  p.restore();
}

void head(Canvas& c) {
  c.text(QRectF(16, 9, 290, 18), QStringLiteral("Palestinian National Authority"), kAuthority);
  c.text(QRectF(16, 27, 300, 16), QStringLiteral("Tavrin Chamber of Commerce and Industry"), kCaption);
  drawEmblem(c.painter(), QPointF(345, 27), 19, false);
  // Reference and date on the right; the sheet puts the date at 482..581 x 19..40 and the currency
  // under it.
  c.text(QRectF(400, 4, 78, 15), QStringLiteral("Reference:"), kCaptionRight);
  drawDottedLine(c.painter(), QPointF(482, 17), QPointF(628, 17));
  c.text(QRectF(400, 22, 78, 17), QStringLiteral("Date:"), kCaptionRight);
  c.text(QRectF(120, 47, 290, 24), QStringLiteral("CERTIFICATE OF ORIGIN"), kTitle);
}

void parties(Canvas& c) {
  // The exporter's name lies at 76..355 x 80..107 and his address from 77 at 113; the producer's and the
  // importer's boxes at 21..324 x 144..165 and 20..323 x 202..223, under their add buttons.
  c.text(QRectF(16, 82, 58, 17), QStringLiteral("Exporter:"), kCaption);
  drawDottedLine(c.painter(), QPointF(76, 108), QPointF(355, 108));
  c.text(QRectF(16, 111, 58, 17), QStringLiteral("Address:"), kCaption);
  drawDottedLine(c.painter(), QPointF(76, 127), QPointF(355, 127));
  c.text(QRectF(21, 126, 160, 17), QStringLiteral("Producing Company:"), kCaption);
  c.text(QRectF(16, 166, 58, 17), QStringLiteral("Address:"), kCaption);
  drawDottedLine(c.painter(), QPointF(76, 181), QPointF(260, 181));
  c.text(QRectF(20, 185, 120, 17), QStringLiteral("Importer:"), kCaption);
  c.text(QRectF(16, 222, 58, 16), QStringLiteral("Address:"), kCaption);
}

void transport(Canvas& c) {
  // The sheet puts the transport method at 526..625 x 75..96, the export point's text from 456 at 115,
  // the import point at 456..601 x 140..157 and the shipment date at 470..577 x 210..231.
  c.text(QRectF(370, 77, 154, 17), QStringLiteral("Means of Transportation:"), kCaption);
  c.text(QRectF(370, 113, 84, 17), QStringLiteral("Export Point:"), kCaption);
  drawDottedLine(c.painter(), QPointF(456, 130), QPointF(628, 130));
  c.text(QRectF(370, 139, 84, 17), QStringLiteral("Import Point:"), kCaption);
  drawDottedLine(c.painter(), QPointF(456, 157), QPointF(628, 157));
  c.text(QRectF(370, 163, 124, 17), QStringLiteral("Letter of Credit No.:"), kCaption);
  drawDottedLine(c.painter(), QPointF(494, 179), QPointF(628, 179));
  c.text(QRectF(370, 187, 146, 17), QStringLiteral("Shipment Document No.:"), kCaption);
  drawDottedLine(c.painter(), QPointF(516, 203), QPointF(628, 203));
  c.text(QRectF(370, 212, 98, 17), QStringLiteral("Shipment Date:"), kCaption);
}

void goodsTable(Canvas& c) {
  // Captions in the upper part of the heading row: the sheet shows the importer's address over its lower
  // part (80..323 x 267..284).
  const qreal top = kTableTop + 2;
  constexpr qreal kCaptionHeight = 26;
  c.text(QRectF(kLeft + 2, top, kQuantityColumn - kLeft - 4, kCaptionHeight), QStringLiteral("Commodity"),
         kColumn);
  c.text(QRectF(kQuantityColumn + 2, top, kGrossColumn - kQuantityColumn - 4, kCaptionHeight),
         QStringLiteral("No. Type and\nRef No."), kColumn);
  c.text(QRectF(kGrossColumn + 2, top, kNetColumn - kGrossColumn - 4, kCaptionHeight),
         QStringLiteral("Gross\nWeight"), kColumn);
  c.text(QRectF(kNetColumn + 2, top, kPackagesColumn - kNetColumn - 4, kCaptionHeight),
         QStringLiteral("Net Weight\n(Kg)"), kColumn);
  c.text(QRectF(kPackagesColumn + 2, top, kAmountColumn - kPackagesColumn - 4, kCaptionHeight),
         QStringLiteral("Quantity/\nUnit"), kColumn);
  c.text(QRectF(kAmountColumn + 2, top, kRight - kAmountColumn - 4, kCaptionHeight), QStringLiteral("Amount"),
         kColumn);
}

void declarations(Canvas& c) {
  // The total in figures lies at 541..633 x 500..521 after the sheet's "Total".
  c.text(QRectF(16, 502, 150, 17), QStringLiteral("Total Value (in Letters):"), kCaption);
  drawDottedLine(c.painter(), QPointF(168, 518), QPointF(505, 518));
  // The exporter's declaration, its per cent at 337..380 x 537..558.
  c.text(QRectF(16, 526, 614, 13),
         QStringLiteral(
             "The undersigned exporter hereby declares that the goods described above are of Palestinian "
             "origin"),
         kProse);
  c.text(QRectF(16, 540, 318, 16), QStringLiteral("and that the local inputs represent"), kProseRight);
  c.text(QRectF(383, 540, 248, 16), QStringLiteral("% of the cost of production."), kProse);
  c.text(QRectF(330, 558, 150, 14), QStringLiteral("Signature and stamp:"), kProseRight);
  drawDottedLine(c.painter(), QPointF(484, 570), QPointF(628, 570));
  // The chamber's declaration: the invoice's number at 151..249 and date at 296..365 (592..613), the
  // producer at 251..612 x 614..631, the per cent at 383..441 x 623..644.
  c.text(QRectF(16, 575, 614, 16),
         QStringLiteral(
             "The Tavrin Chamber of Commerce and Industry certifies, on the basis of the attached invoice"),
         kProse);
  c.text(QRectF(16, 594, 132, 17), QStringLiteral("No."), kProseRight);
  c.text(QRectF(251, 594, 44, 17), QStringLiteral("dated"), kProseCentre);
  c.text(QRectF(368, 594, 264, 17), QStringLiteral("that the goods above were produced by"), kProse);
  c.text(QRectF(16, 628, 364, 15), QStringLiteral("and that the local inputs make at least"), kProseRight);
  c.text(QRectF(444, 628, 188, 15), QStringLiteral("% of the cost of production."), kProse);
  c.text(QRectF(300, 644, 180, 14), QStringLiteral("Signature and stamp of the Chamber:"), kProseRight);
  drawDottedLine(c.painter(), QPointF(484, 656), QPointF(628, 656));
}

}  // namespace

Drawing drawEnglishCertificate() {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  Canvas canvas(image);
  QPainter& p = canvas.painter();
  drawSecurityBackground(p, QRectF(kLeft, kTop, kRight - kLeft, kBottom - kTop), kTint, kWaves);
  drawEmblem(p, QPointF((kLeft + kRight) / 2, (kTableHeading + kTableBottom) / 2), 100, true);
  rules(p);
  head(canvas);
  parties(canvas);
  transport(canvas);
  goodsTable(canvas);
  declarations(canvas);
  QStringList problems = canvas.finish();
  return {image.convertToFormat(QImage::Format_RGB888), problems};
}

}  // namespace assets
