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
constexpr qreal kBottom = 661;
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
/// Texts on the baseline of what the sheet prints beside them.
const TextStyle kCaptionOnLine{Script::Latin, 11, true, Qt::AlignLeft | Qt::AlignBaseline, kHeading};
const TextStyle kProseOnLine{Script::Latin, 10.5, false, Qt::AlignRight | Qt::AlignBaseline};

/// The sheet's labels stand this far below their top on their baseline.
constexpr qreal kLabelBaseline = 15;

void rules(QPainter& p) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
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
  drawDottedLine(c.painter(), QPointF(482, 16), QPointF(628, 16));
  c.text(QRectF(400, 19, 78, 21), QStringLiteral("Date:"), kCaptionRight);
  c.text(QRectF(120, 47, 290, 24), QStringLiteral("CERTIFICATE OF ORIGIN"), kTitle);
}

void parties(Canvas& c) {
  // The sheet prints the exporter's name at 76..355 x 80..107 and his address from 77, 113; the
  // producer's and the importer's boxes lie at 21..324 x 144..165 and 20..323 x 202..223, under their
  // add buttons.
  c.text(baselineBox(16, 74, 80 + kLabelBaseline), QStringLiteral("Exporter:"), kCaptionOnLine);
  drawDottedLine(c.painter(), QPointF(76, 108), QPointF(355, 108));
  c.text(baselineBox(16, 74, 113 + kLabelBaseline), QStringLiteral("Address:"), kCaptionOnLine);
  c.text(baselineBox(21, 181, 141), QStringLiteral("Producing Company:"), kCaptionOnLine);
  c.text(baselineBox(16, 74, 179), QStringLiteral("Address:"), kCaptionOnLine);
  drawDottedLine(c.painter(), QPointF(76, 179), QPointF(260, 179));
  c.text(baselineBox(20, 140, 198), QStringLiteral("Importer:"), kCaptionOnLine);
  c.text(baselineBox(16, 74, 234), QStringLiteral("Address:"), kCaptionOnLine);
}

void transport(Canvas& c) {
  // The sheet puts the transport method at 526..625 x 75..96, prints the export point from 456, 115 and
  // the import point at 456..601 x 140..157, and puts the shipment date at 470..577 x 210..231.
  c.text(QRectF(370, 75, 154, 21), QStringLiteral("Means of Transportation:"), kCaption);
  c.text(baselineBox(370, 454, 115 + kLabelBaseline), QStringLiteral("Export Point:"), kCaptionOnLine);
  drawDottedLine(c.painter(), QPointF(546, 115 + kLabelBaseline), QPointF(628, 115 + kLabelBaseline));
  c.text(baselineBox(370, 454, 140 + kLabelBaseline), QStringLiteral("Import Point:"), kCaptionOnLine);
  drawDottedLine(c.painter(), QPointF(456, 159), QPointF(628, 159));
  c.text(baselineBox(370, 494, 181), QStringLiteral("Letter of Credit No.:"), kCaptionOnLine);
  drawDottedLine(c.painter(), QPointF(494, 181), QPointF(628, 181));
  c.text(baselineBox(370, 516, 203), QStringLiteral("Shipment Document No.:"), kCaptionOnLine);
  drawDottedLine(c.painter(), QPointF(516, 203), QPointF(628, 203));
  c.text(QRectF(370, 210, 98, 21), QStringLiteral("Shipment Date:"), kCaption);
}

void goodsTable(Canvas& c) {
  // Captions in the upper part of the heading row: the sheet prints the importer's address over its lower
  // part (80..323 x 267..284).
  const qreal top = kTableTop + 2;
  constexpr qreal kCaptionHeight = 26;
  const auto column = [&](qreal left, qreal right, const char* caption) {
    c.text(QRectF(left + 2, top, right - left - 4, kCaptionHeight), QString::fromUtf8(caption), kColumn);
  };
  column(kLeft, kQuantityColumn, "Commodity");
  column(kQuantityColumn, kGrossColumn, "No. Type and\nRef No.");
  column(kGrossColumn, kNetColumn, "Gross\nWeight");
  column(kNetColumn, kPackagesColumn, "Net Weight\n(Kg)");
  column(kPackagesColumn, kAmountColumn, "Quantity/\nUnit");
  column(kAmountColumn, kRight, "Amount");
}

void declarations(Canvas& c) {
  // The sheet prints "Total" at 512, 503 and puts the total in figures at 541..633 x 500..521.
  const qreal total = 503 + kLabelBaseline;
  c.text(baselineBox(16, 166, total), QStringLiteral("Total Value (in Letters):"), kCaptionOnLine);
  drawDottedLine(c.painter(), QPointF(168, total), QPointF(505, total));
  // The exporter's declaration, its per cent at 337..380 x 537..558.
  c.text(QRectF(16, 526, 614, 12),
         QStringLiteral(
             "The undersigned exporter hereby declares that the goods described above are of Palestinian "
             "origin"),
         kProse);
  c.text(QRectF(16, 537, 318, 21), QStringLiteral("and that the local inputs represent"), kProseRight);
  c.text(QRectF(383, 537, 248, 21), QStringLiteral("% of the cost of production."), kProse);
  c.text(baselineBox(300, 480, 569), QStringLiteral("Signature and stamp:"), kProseOnLine);
  drawDottedLine(c.painter(), QPointF(484, 569), QPointF(628, 569));
  // The chamber's declaration: the invoice's number at 151..249 and date at 296..365 (592..613), the
  // producer printed at 251..612 from 614, the per cent at 383..441 x 623..644.
  c.text(QRectF(16, 575, 614, 16),
         QStringLiteral(
             "The Tavrin Chamber of Commerce and Industry certifies, on the basis of the attached invoice"),
         kProse);
  c.text(QRectF(16, 592, 132, 21), QStringLiteral("No."), kProseRight);
  c.text(QRectF(251, 592, 44, 21), QStringLiteral("dated"), kProseCentre);
  c.text(QRectF(368, 592, 264, 21), QStringLiteral("that the goods above were produced by"), kProse);
  // Left of the producer's name, so that a long name does not run into it.
  c.text(QRectF(16, 623, 232, 21), QStringLiteral("and that the local inputs make at least"), kProseRight);
  drawDottedLine(c.painter(), QPointF(251, 640), QPointF(381, 640));
  c.text(QRectF(444, 623, 188, 21), QStringLiteral("% of the cost of production."), kProse);
  c.text(baselineBox(280, 480, 654), QStringLiteral("Signature and stamp of the Chamber:"), kProseOnLine);
  drawDottedLine(c.painter(), QPointF(484, 654), QPointF(628, 654));
}

FormPaper englishPaper() {
  return {QSize(kWidth, kHeight),
          QRectF(kLeft, kTop, kRight - kLeft, kBottom - kTop),
          kTint,
          kWaves,
          kRule,
          QPointF((kLeft + kRight) / 2, (kTableHeading + kTableBottom) / 2),
          100};
}

void englishContent(Canvas& c) {
  rules(c.painter());
  head(c);
  parties(c);
  transport(c);
  goodsTable(c);
  declarations(c);
}

}  // namespace

Drawing drawEnglishCertificate() {
  return drawForm(englishPaper(), englishContent);
}

void paintEnglishCertificate(Canvas& canvas) {
  paintForm(canvas, englishPaper(), englishContent);
}

}  // namespace assets
