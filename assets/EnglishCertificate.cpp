// SPDX-License-Identifier: MIT
// The printed English certificate of origin, 643 x 665, filling the sheet: picture and sheet coordinates
// are the same, and each box lies under the sheet's control that fills it (marked with its name).
#include "assets/Canvas.h"

namespace assets {

namespace {

constexpr int kWidth = 643;
constexpr int kHeight = 665;

// The outer frame.
constexpr qreal kLeft = 8;
// The total in figures (541..633) stays inside the frame's inner line.
constexpr qreal kRight = 638;
// The reference is printed between the frame's top and the date box at 19.
constexpr qreal kTop = 1;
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
constexpr qreal kTotalRule = 522.5;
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
  // Reference, date and currency on the right, one under the other; the sheet prints the currency's
  // caption itself.
  c.text(QRectF(400, 5, 78, 14), QStringLiteral("Reference:"), kCaptionRight);
  c.box(QStringLiteral("DBText9"), QRectF(480, 5, 148, 14));
  drawDottedLine(c.painter(), QPointF(482, 18.5), QPointF(628, 18.5));
  c.text(QRectF(400, 19, 78, 21), QStringLiteral("Date:"), kCaptionRight);
  c.box(QStringLiteral("DBEdit32"), QRectF(480, 19, 148, 21));
  c.box(QStringLiteral("DBLookupComboBox28"), QRectF(480, 41, 148, 21));
  c.text(QRectF(120, 47, 290, 24), QStringLiteral("CERTIFICATE OF ORIGIN"), kTitle);
}

void parties(Canvas& c) {
  // The exporter's name on its line, his address (which the sheet prints from 77, 113), then the
  // producer's and the importer's boxes under their captions and add buttons.
  c.text(baselineBox(16, 74, 80 + kLabelBaseline), QStringLiteral("Exporter:"), kCaptionOnLine);
  c.box(QStringLiteral("DBText4"), QRectF(76, 80, 280, 28));
  drawDottedLine(c.painter(), QPointF(76, 108), QPointF(355, 108));
  c.text(baselineBox(16, 74, 113 + kLabelBaseline), QStringLiteral("Address:"), kCaptionOnLine);
  c.text(baselineBox(21, 181, 141), QStringLiteral("Producing Company:"), kCaptionOnLine);
  c.box(QStringLiteral("DBLookupComboBox23"), QRectF(19, 144, 307, 22));
  c.text(baselineBox(16, 74, 179), QStringLiteral("Address:"), kCaptionOnLine);
  drawDottedLine(c.painter(), QPointF(76, 179), QPointF(260, 179));
  c.text(baselineBox(20, 140, 198), QStringLiteral("Importer:"), kCaptionOnLine);
  c.box(QStringLiteral("DBLookupComboBox24"), QRectF(18, 202, 307, 22));
  // The importer's address line. The sheet prints the address lower down, over the goods table's heading
  // (80..323 x 267..284), where this form has no room for it; the printed certificate writes it here.
  c.text(baselineBox(16, 74, 234), QStringLiteral("Address:"), kCaptionOnLine);
  c.box(QStringLiteral("DBText5"), QRectF(76, 220, 284, 15));
  drawDottedLine(c.painter(), QPointF(76, 235), QPointF(355, 235));
}

void transport(Canvas& c) {
  // The sheet prints the export point from 456, 115.
  c.text(QRectF(370, 75, 154, 21), QStringLiteral("Means of Transportation:"), kCaption);
  c.box(QStringLiteral("DBLookupComboBox22"), QRectF(524, 75, 104, 21));
  c.text(baselineBox(370, 454, 115 + kLabelBaseline), QStringLiteral("Export Point:"), kCaptionOnLine);
  drawDottedLine(c.painter(), QPointF(546, 115 + kLabelBaseline), QPointF(628, 115 + kLabelBaseline));
  c.text(baselineBox(370, 454, 140 + kLabelBaseline), QStringLiteral("Import Point:"), kCaptionOnLine);
  c.box(QStringLiteral("DBText6"), QRectF(456, 140, 172, 19));
  drawDottedLine(c.painter(), QPointF(456, 159), QPointF(628, 159));
  // Printed and left empty: the chamber's clerks fill them by hand when a shipment has them.
  c.text(baselineBox(370, 494, 181), QStringLiteral("Letter of Credit No.:"), kCaptionOnLine);
  c.box(QStringLiteral("LetterOfCredit"), QRectF(494, 166, 134, 15));
  drawDottedLine(c.painter(), QPointF(494, 181), QPointF(628, 181));
  c.text(baselineBox(370, 516, 203), QStringLiteral("Shipment Document No.:"), kCaptionOnLine);
  c.box(QStringLiteral("ShipmentDocument"), QRectF(516, 188, 112, 15));
  drawDottedLine(c.painter(), QPointF(516, 203), QPointF(628, 203));
  c.text(QRectF(370, 210, 98, 21), QStringLiteral("Shipment Date:"), kCaption);
  c.box(QStringLiteral("DBEdit33"), QRectF(468, 210, 160, 21));
}

constexpr GoodsLine kLines[] = {
    {.top = 281,
     .item = "DBLookupComboBox25",
     .name = "DBEdit34",
     .quantity = "DBEdit35",
     .quantityUnit = "DBLookupComboBox26",
     .packages = "DBEdit46",
     .packageUnit = "DBLookupComboBox30",
     .net = "DBEdit36",
     .gross = "DBEdit37",
     .weightUnit = "DBLookupComboBox27",
     .amount = "DBEdit38"},
    {.top = 337,
     .item = "DBLookupComboBox33",
     .name = "DBEdit49",
     .quantity = "DBEdit48",
     .quantityUnit = "DBLookupComboBox32",
     .packages = "DBEdit44",
     .packageUnit = "DBLookupComboBox29",
     .net = "DBEdit45",
     .gross = "DBEdit47",
     .weightUnit = "DBLookupComboBox31",
     .amount = "DBEdit43"},
    {.top = 393,
     .item = "DBLookupComboBox37",
     .name = "DBEdit55",
     .quantity = "DBEdit54",
     .quantityUnit = "DBLookupComboBox36",
     .packages = "DBEdit51",
     .packageUnit = "DBLookupComboBox34",
     .net = "DBEdit52",
     .gross = "DBEdit53",
     .weightUnit = "DBLookupComboBox35",
     .amount = "DBEdit50"},
    {.top = 452,
     .item = "DBLookupComboBox41",
     .name = "DBEdit61",
     .quantity = "DBEdit60",
     .quantityUnit = "DBLookupComboBox40",
     .packages = "DBEdit57",
     .packageUnit = "DBLookupComboBox38",
     .net = "DBEdit58",
     .gross = "DBEdit59",
     .weightUnit = "DBLookupComboBox39",
     .amount = "DBEdit56"},
};
/// Where the sheet separates the lines.
const std::vector<qreal> kLineRules = {328, 384, 442};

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

  drawLineRules(c.painter(), kLineRules, kLeft, kRight, kWaves.darker(115));
  // Each line: an upper row at its top (the quantity a pixel lower), a lower row 20 below, the amount
  // between them.
  constexpr qreal kUpperRow = 24;
  constexpr qreal kRow = 22;
  constexpr qreal kLower = 20;
  constexpr qreal kAmountRow = 10;
  for (const GoodsLine& line : kLines) {
    const qreal upper = line.top - 1;
    const qreal lower = line.top + kLower;
    const auto cell = [&](const char* name, qreal left, qreal right, qreal rowTop) {
      c.box(QString::fromLatin1(name),
            QRectF(left, rowTop, right - left, rowTop == upper ? kUpperRow : kRow));
    };
    cell(line.item, kLeft + 4, kQuantityColumn - 2, upper);
    cell(line.name, kLeft + 4, kQuantityColumn - 2, lower);
    cell(line.quantity, kQuantityColumn + 2, kGrossColumn - 2, upper);
    cell(line.quantityUnit, kQuantityColumn + 2, kGrossColumn - 2, lower);
    cell(line.gross, kGrossColumn + 2, kNetColumn - 2, upper);
    cell(line.net, kNetColumn + 2, kPackagesColumn - 2, upper);
    cell(line.weightUnit, kGrossColumn + 2, kPackagesColumn - 2, lower);
    cell(line.packages, kPackagesColumn + 2, kAmountColumn - 2, upper);
    cell(line.packageUnit, kPackagesColumn + 2, kAmountColumn - 2, lower);
    cell(line.amount, kAmountColumn + 2, kRight - 4, line.top + kAmountRow - 1);
  }
}

void declarations(Canvas& c) {
  // The sheet prints "Total" at 512, 503 and puts the total in figures at 541..633 x 500..521; the total in
  // words goes on the dotted line before it.
  const qreal total = 503 + kLabelBaseline;
  c.text(baselineBox(16, 166, total), QStringLiteral("Total Value (in Letters):"), kCaptionOnLine);
  c.box(QStringLiteral("TotalInLetters"), QRectF(168, total - 16, 340, 16));
  drawDottedLine(c.painter(), QPointF(168, total), QPointF(505, total));
  c.box(QStringLiteral("DBEdit62"), QRectF(539, 500, 95, 21));
  // The exporter's declaration, its per cent at 337..380 x 537..558.
  c.text(QRectF(16, 523.5, 614, 13),
         QStringLiteral(
             "The undersigned exporter hereby declares that the goods described above are of Palestinian "
             "origin"),
         kProse);
  c.text(QRectF(16, 537, 318, 21), QStringLiteral("and that the local inputs represent"), kProseRight);
  c.box(QStringLiteral("DBEdit42"), QRectF(335, 537, 47, 21));
  c.text(QRectF(383, 537, 248, 21), QStringLiteral("% of the cost of production."), kProse);
  c.text(baselineBox(300, 480, 569), QStringLiteral("Signature and stamp:"), kProseOnLine);
  drawDottedLine(c.painter(), QPointF(484, 569), QPointF(628, 569));
  // The chamber's declaration: the invoice's number at 151..249 and date at 296..365 (592..613), the
  // producer from 251, 614, the per cent at 383..441 x 623..644.
  c.text(QRectF(16, 575, 614, 16),
         QStringLiteral(
             "The Tavrin Chamber of Commerce and Industry certifies, on the basis of the attached invoice"),
         kProse);
  c.text(QRectF(16, 592, 132, 21), QStringLiteral("No."), kProseRight);
  c.box(QStringLiteral("DBEdit39"), QRectF(149, 592, 102, 21));
  c.text(QRectF(251, 592, 44, 21), QStringLiteral("dated"), kProseCentre);
  c.box(QStringLiteral("DBEdit40"), QRectF(295, 592, 72, 21));
  c.text(QRectF(368, 592, 264, 21), QStringLiteral("that the goods above were produced by"), kProse);
  // Left of the producer's name, so that a long name does not run into it. The sheet's producer box is
  // 361 wide and runs under the per cent box; the printed one ends before it.
  c.text(QRectF(16, 623, 232, 21), QStringLiteral("and that the local inputs make at least"), kProseRight);
  c.box(QStringLiteral("DBText7"), QRectF(251, 614, 130, 18));
  drawDottedLine(c.painter(), QPointF(251, 640), QPointF(381, 640));
  c.box(QStringLiteral("DBEdit41"), QRectF(382, 623, 61, 21));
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
