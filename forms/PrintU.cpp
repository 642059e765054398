// SPDX-License-Identifier: MIT
#include "forms/PrintU.h"

#include <qrencode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <variant>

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

// The columns and the list that printing reads besides the sheet, and the form's box of the total in words.
constexpr const char* kExporterField = "CoCoName";
constexpr const char* kTotalField = "CertTotal";
constexpr const char* kCurrencyField = "CURRENCYID";
constexpr const char* kCurrencyKey = "CurrencyID";
constexpr const char* kDescription = "Description";
const QString kTotalInLetters = QStringLiteral("TotalInLetters");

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

/// A value or a fixed text of the sheet: the control that shows it and where it lies on the sheet.
struct SheetText {
  QString control;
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
/// the red labels with theirs; the exporter as `exporter` names him, when it does. Buttons and the picture
/// are not printed.
std::vector<SheetText> sheetTexts(const QWidget& sheet, const QWidget* picture, const QString& exporter) {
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
      text = display->dataField() == QLatin1String(kExporterField) && !exporter.isEmpty() ? exporter
                                                                                          : display->text();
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
    out.push_back({w->objectName(), box, text, horizontal(alignment, text), value});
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

/// Under the form: the QR code on the left, the issued number, the issue date and the issuer in Arabic and
/// English beside it, and the verification address.
void issueBlock(Canvas& c, const Standing& standing, const QRectF& block, qreal pixelsPerMm) {
  const qreal qrSide = kQrMm * pixelsPerMm;
  drawQrCode(c.painter(), standing.verifyUrl, QRectF(block.left(), block.top(), qrSide, qrSide));
  const QRectF lines = block.adjusted(qrSide + kGapMm * pixelsPerMm, 0, 0, 0);
  const TextStyle arabic{Script::Arabic, kValuePixels, true, Qt::AlignRight | Qt::AlignVCenter,
                         kFormInk,       false};
  const TextStyle english{Script::Latin, kValuePixels, true, Qt::AlignLeft | Qt::AlignVCenter,
                          kFormInk,      false};
  TextStyle small = english;
  small.bold = false;
  const QStringList rows{kNumberArabic + platform::ui::isolate(standing.issuedNumber),
                         kNumberEnglish + standing.issuedNumber,
                         kIssueDateArabic + platform::ui::isolate(standing.issueDate),
                         kIssueDateEnglish + standing.issueDate,
                         kIssuedByArabic + kChamberArabic,
                         kIssuedByEnglish + kChamberEnglish,
                         kVerifyEnglish + standing.verifyUrl};
  for (int i = 0; i < rows.size(); ++i) {
    const QRectF row(lines.left(), lines.top() + i * kLinePixels * 1.3, lines.width(), kLinePixels);
    const bool last = i == rows.size() - 1;
    c.text(row, rows[i], last ? small : (i % 2 == 0 ? arabic : english));
  }
}

/// A column of a certificate as printed.
QString printed(const platform::data::DataSet& certificate, const char* field) {
  return platform::ui::printedText(certificate.field(field));
}

/// The English name of the open certificate's currency.
QString currencyName(const TfrmMain& main) {
  const platform::data::DataSet& list = main.data().CurPRE;
  const auto row = list.findRow(kCurrencyKey, main.data().ClientDataSet1.field(kCurrencyField).value());
  if (!row) return {};
  const platform::data::Value name = list.valueAt(*row, list.field(kDescription).index());
  const auto* text = std::get_if<std::string>(&name);
  return text ? QString::fromStdString(*text) : QString();
}

// -- amounts in words

constexpr std::array<const char*, 20> kOnes{"Zero",    "One",     "Two",       "Three",    "Four",
                                            "Five",    "Six",     "Seven",     "Eight",    "Nine",
                                            "Ten",     "Eleven",  "Twelve",    "Thirteen", "Fourteen",
                                            "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
constexpr std::array<const char*, 10> kTens{"",      "",      "Twenty",  "Thirty", "Forty",
                                            "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};
/// Thousand to the power of the index.
constexpr std::array<const char*, 5> kScales{"", "Thousand", "Million", "Billion", "Trillion"};
constexpr long long kThousand = 1000;
constexpr long long kHundred = 100;
constexpr long long kTwenty = 20;
constexpr long long kTen = 10;

/// 1 to 999.
QString belowThousand(long long n) {
  QStringList words;
  if (n >= kHundred) {
    words << QString::fromLatin1(kOnes[static_cast<std::size_t>(n / kHundred)]) << QStringLiteral("Hundred");
    n %= kHundred;
  }
  if (n >= kTwenty) {
    QString tens = QString::fromLatin1(kTens[static_cast<std::size_t>(n / kTen)]);
    if (n % kTen != 0) tens += u'-' + QString::fromLatin1(kOnes[static_cast<std::size_t>(n % kTen)]);
    words << tens;
  } else if (n > 0) {
    words << QString::fromLatin1(kOnes[static_cast<std::size_t>(n)]);
  }
  return words.join(u' ');
}

/// A whole number in words, below a thousand trillions.
QString wholeInWords(long long n) {
  if (n == 0) return QString::fromLatin1(kOnes[0]);
  QStringList groups;
  for (std::size_t scale = 0; n > 0 && scale < kScales.size(); ++scale, n /= kThousand) {
    const long long group = n % kThousand;
    if (group == 0) continue;
    QString words = belowThousand(group);
    if (scale > 0) words += u' ' + QString::fromLatin1(kScales[scale]);
    groups.prepend(words);
  }
  return groups.join(u' ');
}

}  // namespace

QString amountInWords(double amount, const QString& currency) {
  constexpr long long kCents = 100;
  const long long cents = std::llround(std::fabs(amount) * kCents);
  QString words = wholeInWords(cents / kCents);
  if (amount < 0 && cents > 0) words = QStringLiteral("Minus ") + words;
  if (cents % kCents != 0) words += QStringLiteral(" and %1/100").arg(cents % kCents, 2, 10, QChar(u'0'));
  if (!currency.isEmpty()) words = currency + u' ' + words;
  return words + QStringLiteral(" only");
}

Mark markOf(int status) {
  if (status == contract::stored(contract::CertificateState::Issued)) return Mark::Issued;
  if (status == contract::stored(contract::CertificateState::Revoked)) return Mark::Revoked;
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

Standing standingAtChamber(TfrmMain& main) {
  if (!main.certificateAtChamber()) return {};
  platform::data::DataSet current("PrintSource");
  main.readCertificate(current,
                       main.data().ClientDataSet1.field(std::string(contract::kKeyColumn)).asInteger());
  if (current.isEmpty()) return {};
  const platform::data::Field& status = current.field(chamber::kState);
  Standing standing;
  standing.mark = status.isNull() ? Mark::Draft : markOf(status.asInteger());
  standing.exporterName = printed(current, chamber::kExporterName);
  if (standing.mark == Mark::Draft) return standing;
  standing.issuedNumber = printed(current, chamber::kIssuedNumber);
  standing.issueDate = printed(current, chamber::kIssueDate);
  standing.decisionDate = printed(current, chamber::kDecisionDate);
  standing.verifyUrl = printed(current, chamber::kVerifyUrl);
  return standing;
}

void printCertificate(TfrmMain& main, QPrinter& printer, const Standing& standing) {
  const platform::data::DataSet& record = main.data().ClientDataSet1;
  if (!record.isActive() || record.isEmpty()) return;
  const bool arabic = main.certificateLanguage() == contract::Language::Arabic;
  const TfrmMain::FormSheet form = main.sheetOf(main.certificateLanguage());
  const std::vector<SheetText> texts = sheetTexts(form.sheet, &form.picture, standing.exporterName);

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
  // The form's boxes where they lie on the sheet: each value is written in its box.
  std::map<QString, QRectF> boxes;
  for (const assets::PrintedBox& box : canvas.boxes())
    boxes.emplace(box.name, box.area.translated(arabic ? kArabicPicture : QPointF()));
  for (const SheetText& t : texts) {
    const TextStyle style{isArabicText(t.text) ? Script::Arabic : Script::Latin,
                          kValuePixels,
                          false,
                          t.alignment | Qt::AlignVCenter,
                          t.value ? kValueInk : kFormInk,
                          false};
    const auto box = boxes.find(t.control);
    canvas.text(box != boxes.end() ? box->second : t.box, t.text, style);
  }
  if (const auto words = boxes.find(kTotalInLetters); !arabic && words != boxes.end()) {
    // On the line of its caption.
    const TextStyle style{Script::Latin, kValuePixels, false, Qt::AlignLeft | Qt::AlignBaseline,
                          kValueInk,     false};
    canvas.text(words->second, amountInWords(record.field(kTotalField).asNumber(), currencyName(main)),
                style);
  }
  const QRectF sheet(QPointF(0, 0), kSheet);
  if (standing.mark == Mark::Draft) watermark(p, sheet, {kDraft});
  if (standing.mark == Mark::Revoked) watermark(p, sheet, {kRevoked, standing.decisionDate});
  if (standing.mark != Mark::Draft) {
    const QRectF block(0, kSheet.height() + kGapMm * pixelsPerMm, page.width() / scale,
                       kBlockMm * pixelsPerMm);
    issueBlock(canvas, standing, block, pixelsPerMm);
  }
  canvas.finish();
}

}  // namespace print

namespace {
const QString kStandingUnknown =
    QStringLiteral("تعذر الحصول على حالة الشهادة الحالية من الغرفة التجارية، فتطبع الشهادة مسودة غير صالحة.");
}  // namespace

void TfrmMain::Button4Click() {
  if (!data_.ClientDataSet1.isActive() || data_.ClientDataSet1.isEmpty()) return;
  // What the focused box holds but has not written yet is printed as well.
  data_.DataSource1.updateRecord();
  // The certificate prints on the form of its own language, whose lookups read that language's lists.
  openFormLists(certificateLanguage());
  // What the certificate may print as is what the chamber says now, not what it said when it was opened.
  print::Standing standing;
  try {
    standing = print::standingAtChamber(*this);
  } catch (const std::exception& error) {
    platform::ui::Application::instance().showMessage(kStandingUnknown + u'\n' + failureReason(error));
  }
  QPrinter printer(QPrinter::HighResolution);
  print::setUpPrinter(printer);
  QPrintPreviewDialog preview(&printer, this);
  preview.setObjectName(QStringLiteral("printPreview"));
  connect(&preview, &QPrintPreviewDialog::paintRequested, this,
          [this, standing](QPrinter* target) { print::printCertificate(*this, *target, standing); });
  platform::ui::Application::instance().runModal(preview);
}
