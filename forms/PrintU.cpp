// SPDX-License-Identifier: MIT
#include "forms/PrintU.h"

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTabWidget>
#include <QToolButton>

#include "assets/Canvas.h"
#include "forms/MainU.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bidi.h"
#include "platform/ui/DisplayBox.h"
#include "platform/ui/Formats.h"
#include "platform/ui/InputBox.h"
#include "platform/ui/LookupBox.h"
#include "server/Contract.h"

namespace print {

namespace {

using assets::Canvas;
using assets::Script;
using assets::TextStyle;
namespace chamber = contract::chamberColumns;

const QString kDraft = QStringLiteral("مسودة - غير صالحة / DRAFT - NOT VALID");
const QString kRevoked = QStringLiteral("ملغاة / REVOKED");
const QString kNumberArabic = QStringLiteral("رقم الشهادة: ");
const QString kNumberEnglish = QStringLiteral("Reference: ");
const QString kIssueDateArabic = QStringLiteral("تاريخ الإصدار: ");
const QString kIssueDateEnglish = QStringLiteral("Issue date: ");
const QString kIssuedByArabic = QStringLiteral("صادرة إلكترونياً عن ");
const QString kIssuedByEnglish = QStringLiteral("issued electronically by ");
const QString kChamberArabic = QStringLiteral("غرفة تجارة وصناعة محافظة تافرين");
const QString kChamberEnglish = QStringLiteral("Tavrin Chamber of Commerce and Industry");
const QString kVerifyEnglish = QStringLiteral("Verify at: ");

constexpr qreal kMarginMm = 10;
constexpr qreal kMillimetresPerInch = 25.4;
/// The sheet as the window shows it, in its pixels: the Arabic one is its invoice strip over the picture.
constexpr QSizeF kSheet{651, 665};
constexpr QPointF kArabicPicture{0, 58};
/// Room under the form for the issue block, and the QR code's side with its quiet zone (at least 25 mm).
constexpr qreal kBlockMm = 42;
constexpr qreal kQrMm = 32;
constexpr qreal kGapMm = 4;
constexpr int kQuietModules = 4;
constexpr qreal kValuePixels = 11;
constexpr qreal kLinePixels = 14;
constexpr qreal kWatermarkPixels = 40;
constexpr qreal kWatermarkOpacity = 0.3;
const QColor kValueInk(0x10, 0x24, 0x6b);
const QColor kFormInk(0x1c, 0x1c, 0x1c);
const QColor kWatermarkInk(0xc0, 0x10, 0x10);

bool isArabicText(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Arabic; });
}

/// A value or a fixed text of the sheet, where it lies on the sheet.
struct SheetText {
  QRectF box;
  QString text;
  Qt::Alignment alignment;
  bool value = true;
};

Qt::Alignment horizontal(Qt::Alignment alignment, const QString& text) {
  const Qt::Alignment h = alignment & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter);
  if (h) return h;
  return isArabicText(text) ? Qt::AlignRight : Qt::AlignLeft;
}

/// What the sheet shows, control by control: the input, lookup and display boxes with their texts and
/// the red labels with theirs. Buttons and the picture are not printed.
std::vector<SheetText> sheetTexts(const QWidget& sheet, const QWidget* picture) {
  std::vector<SheetText> out;
  for (QWidget* w : sheet.findChildren<QWidget*>()) {
    if (w == picture || !w->isVisibleTo(&sheet)) continue;
    const QRectF box(QPointF(w->mapTo(&sheet, QPoint(0, 0))), QSizeF(w->size()));
    QString text;
    Qt::Alignment alignment;
    bool value = true;
    if (auto* input = qobject_cast<platform::ui::InputBox*>(w)) {
      // Numbers and dates in the one printed form, not as this desktop shows them.
      const platform::data::Field* field = input->field();
      text = field != nullptr ? platform::ui::printedText(*field) : input->text();
      alignment = input->alignment();
    } else if (auto* lookup = qobject_cast<platform::ui::LookupBox*>(w)) {
      text = lookup->shownText();
    } else if (auto* display = qobject_cast<platform::ui::DisplayBox*>(w)) {
      text = display->text();
      alignment = display->textOption().alignment();
    } else if (auto* label = qobject_cast<QLabel*>(w); label && label->pixmap().isNull()) {
      text = label->text();
      value = false;
    }
    // A text without Arabic letters reads left to right by itself: its marks would only get in the way of
    // whoever copies it out of the printed file.
    if (!isArabicText(text)) text.removeIf(&platform::ui::isDirectionalMark);
    text = text.trimmed();
    if (text.isEmpty()) continue;
    out.push_back({box, text, horizontal(alignment, text), value});
  }
  return out;
}

void watermark(QPainter& p, const QRectF& area, const QStringList& lines) {
  p.save();
  p.setOpacity(kWatermarkOpacity);
  p.translate(area.center());
  p.rotate(-std::atan2(area.height(), area.width()) * 180 / std::numbers::pi);
  const TextStyle style{Script::Arabic, kWatermarkPixels, true, Qt::AlignCenter, kWatermarkInk, false};
  p.setFont(assets::fontOf(style, kWatermarkPixels));
  p.setPen(kWatermarkInk);
  const qreal lineHeight = kWatermarkPixels * 1.5;
  const qreal width = std::hypot(area.width(), area.height());
  for (int i = 0; i < lines.size(); ++i) {
    const qreal top = (i - lines.size() / 2.0) * lineHeight;
    p.setLayoutDirection(isArabicText(lines[i]) ? Qt::RightToLeft : Qt::LeftToRight);
    p.drawText(QRectF(-width / 2, top, width, lineHeight), Qt::AlignCenter, lines[i]);
  }
  p.restore();
}

QString text(const TfrmMain& main, const char* field) {
  return QString::fromStdString(main.data().ClientDataSet1.field(field).asText());
}

/// Under the form: the QR code on the left, the issued number, the issue date and the issuer in Arabic and
/// English beside it, and the verification address.
void issueBlock(Canvas& c, const TfrmMain& main, const QRectF& block, qreal pixelsPerMm) {
  const QString number = text(main, chamber::kIssuedNumber);
  const QString date = text(main, chamber::kIssueDate);
  const QString address = text(main, chamber::kVerifyUrl);
  const qreal qrSide = kQrMm * pixelsPerMm;
  drawQrCode(c.painter(), address, QRectF(block.left(), block.top(), qrSide, qrSide));
  const QRectF lines = block.adjusted(qrSide + kGapMm * pixelsPerMm, 0, 0, 0);
  const TextStyle arabic{Script::Arabic, kValuePixels, true, Qt::AlignRight | Qt::AlignVCenter,
                         kFormInk,       false};
  const TextStyle english{Script::Latin, kValuePixels, true, Qt::AlignLeft | Qt::AlignVCenter,
                          kFormInk,      false};
  TextStyle small = english;
  small.bold = false;
  const QStringList rows{kNumberArabic + platform::ui::isolate(number),
                         kNumberEnglish + number,
                         kIssueDateArabic + platform::ui::isolate(date),
                         kIssueDateEnglish + date,
                         kIssuedByArabic + kChamberArabic,
                         kIssuedByEnglish + kChamberEnglish,
                         kVerifyEnglish + address};
  for (int i = 0; i < rows.size(); ++i) {
    const QRectF row(lines.left(), lines.top() + i * kLinePixels * 1.3, lines.width(), kLinePixels);
    const bool last = i == rows.size() - 1;
    c.text(row, rows[i], last ? small : (i % 2 == 0 ? arabic : english));
  }
}

}  // namespace

Mark markOf(int status) {
  if (status == contract::kStatusIssued) return Mark::Issued;
  if (status == contract::kStatusRevoked) return Mark::Revoked;
  return Mark::Draft;
}

void setUpPrinter(QPrinter& printer) {
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);
  printer.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);
  printer.setFullPage(false);
}

bool drawQrCode(QPainter& painter, const QString& text, const QRectF& square) {
  const QByteArray bytes = text.toUtf8();
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
  if (!code) return false;
  const int modules = code->width;
  const qreal module = square.width() / (modules + 2 * kQuietModules);
  QPainterPath dark;
  dark.setFillRule(Qt::WindingFill);
  for (int y = 0; y < modules; ++y)
    for (int x = 0; x < modules; ++x)
      if (code->data[y * modules + x] & 1)
        dark.addRect(QRectF(square.left() + (x + kQuietModules) * module,
                            square.top() + (y + kQuietModules) * module, module, module));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(square, Qt::white);
  painter.fillPath(dark, Qt::black);
  painter.restore();
  return true;
}

void printCertificate(TfrmMain& main, QPrinter& printer) {
  const platform::data::DataSet& record = main.data().ClientDataSet1;
  if (!record.isActive() || record.isEmpty()) return;
  const bool arabic = contract::isArabic(main.UserLang);
  const TfrmMain::ShownSheet shown = main.shownSheet();
  const std::vector<SheetText> texts = sheetTexts(shown.sheet, &shown.picture);

  const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
  const qreal devicePerMm = printer.resolution() / kMillimetresPerInch;
  const qreal scale =
      std::min(page.width() / kSheet.width(), (page.height() - kBlockMm * devicePerMm) / kSheet.height());
  const qreal pixelsPerMm = devicePerMm / scale;  // sheet pixels per millimetre on paper

  Canvas canvas(printer);
  QPainter& p = canvas.painter();
  p.scale(scale, scale);
  p.save();
  if (arabic) {
    p.translate(kArabicPicture);
    assets::paintArabicCertificate(canvas);
  } else {
    assets::paintEnglishCertificate(canvas);
  }
  p.restore();
  for (const SheetText& t : texts) {
    const TextStyle style{isArabicText(t.text) ? Script::Arabic : Script::Latin,
                          kValuePixels,
                          false,
                          t.alignment | Qt::AlignVCenter,
                          t.value ? kValueInk : kFormInk,
                          false};
    canvas.text(t.box, t.text, style);
  }
  const QRectF form(QPointF(0, 0), kSheet);
  const int status = record.field(chamber::kState).asInteger();
  const Mark mark = record.state() == platform::data::DataSetState::Insert ? Mark::Draft : markOf(status);
  if (mark == Mark::Draft) watermark(p, form, {kDraft});
  if (mark == Mark::Revoked) watermark(p, form, {kRevoked, text(main, chamber::kDecisionDate)});
  if (mark != Mark::Draft) {
    const QRectF block(0, kSheet.height() + kGapMm * pixelsPerMm, page.width() / scale,
                       kBlockMm * pixelsPerMm);
    issueBlock(canvas, main, block, pixelsPerMm);
  }
  canvas.finish();
}

}  // namespace print

void TfrmMain::Button4Click() {
  if (!data_.ClientDataSet1.isActive() || data_.ClientDataSet1.isEmpty()) return;
  // What the focused box holds but has not written yet is printed as well.
  data_.DataSource1.updateRecord();
  QPrinter printer(QPrinter::HighResolution);
  print::setUpPrinter(printer);
  QPrintPreviewDialog preview(&printer, this);
  preview.setObjectName(QStringLiteral("printPreview"));
  connect(&preview, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter* target) { print::printCertificate(*this, *target); });
  platform::ui::Application::instance().runModal(preview);
}
