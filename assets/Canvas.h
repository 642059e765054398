// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace assets {

/// The script of a printed text: it chooses the font families and the reading direction.
enum class Script { Arabic, Latin };

/// How a printed text looks. Sizes are in pixels, so that the pictures do not depend on a screen's dpi.
struct TextStyle {
  Script script = Script::Arabic;
  qreal pixelSize = 11;
  bool bold = false;
  Qt::Alignment alignment = Qt::AlignRight | Qt::AlignVCenter;
  QColor color = QColor(0x1c, 0x1c, 0x1c);
  bool serif = true;  ///< a book face (Naskh, Serif) rather than the plain sans
};

/// A one-line box from `left` to `right` whose bottom is the baseline `baseline` (for Qt::AlignBaseline).
QRectF baselineBox(qreal left, qreal right, qreal baseline);

/// The font of a style, with fallbacks that cover its script.
QFont fontOf(const TextStyle& style, qreal pixelSize);

/// A text as printed on a picture: the line and the box its ink covers, in the picture's pixels.
struct PrintedText {
  QString text;
  QRectF ink;
};

/// A box of a printed form that a value is written into, in the picture's pixels, named by the sheet's
/// control that fills it (DBEdit32) or, where no control does, by what it holds (TotalInLetters).
struct PrintedBox {
  QString name;
  QRectF area;
};

/// A painter over a picture that prints texts into boxes: a text that is too wide or too high for its
/// box is set smaller, down to a legible minimum; a text that still does not fit is reported (and drawn
/// anyway) so that a picture with a cut text is noticed.
class Canvas {
 public:
  /// Paints on a picture, or on any device (a printer) whose painter the caller then scales.
  explicit Canvas(QPaintDevice& device);

  QPainter& painter() { return painter_; }

  /// Prints `text` (lines separated by '\n') inside `box` with the style's alignment. With
  /// Qt::AlignBaseline the one line stands on the box's bottom edge.
  void text(const QRectF& box, const QString& text, const TextStyle& style);

  /// Marks the box `name` of the form at `area`; a form draws its boxes' lines itself.
  void box(const QString& name, const QRectF& area) { boxes_.push_back({name, area}); }

  /// Ends the painting; returns the texts that did not fit their boxes.
  QStringList finish();
  /// Every line printed so far, where its ink lies.
  const std::vector<PrintedText>& printed() const { return printed_; }
  /// Every box marked so far.
  const std::vector<PrintedBox>& boxes() const { return boxes_; }

 private:
  QPainter painter_;
  QStringList problems_;
  std::vector<PrintedText> printed_;
  std::vector<PrintedBox> boxes_;
};

/// A finished picture, what did not fit on it, where its texts lie (so that the sheets can keep their own
/// texts clear of them) and where its boxes lie (so that the sheets' controls lie over them).
struct Drawing {
  QImage image;
  QStringList problems;
  std::vector<PrintedText> texts;
  std::vector<PrintedBox> boxes;
  /// The paper within the frame's inner line, where everything printed belongs.
  QRectF inside;
};

/// The paper of a printed form: the picture's size, the framed area that carries the security tint (its
/// double frame drawn along its edge and a little inside it), the colours, and the faded emblem behind the
/// form.
struct FormPaper {
  QSize size;
  QRectF frame;
  QColor tint;
  QColor waves;
  QColor rule;
  QPointF watermark;
  qreal watermarkRadius = 0;
};

/// A printed form: white paper, the tinted security background, the watermark and a double frame, then
/// what `content` prints; a 24-bit picture.
Drawing drawForm(const FormPaper& paper, const std::function<void(Canvas&)>& content);

/// The area within a form's frame.
QRectF insideFrame(const FormPaper& paper);

/// The same form painted on a canvas in the picture's coordinates, in vectors (for printing).
void paintForm(Canvas& canvas, const FormPaper& paper, const std::function<void(Canvas&)>& content);

Drawing drawChamberLogo();
/// The program's icon, `side` pixels square: the logo's emblem, drawn at that size.
QImage drawAppIcon(int side);
Drawing drawArabicCertificate();
Drawing drawEnglishCertificate();
/// The printed certificates on a canvas whose painter maps the pictures' pixels where they go.
void paintArabicCertificate(Canvas& canvas);
void paintEnglishCertificate(Canvas& canvas);

// ---- shared pieces of the printed forms

/// The chamber's emblem: a ring with a gear, an olive branch and a dome, centred on `centre`.
/// `faded` draws it as a pale watermark.
void drawEmblem(QPainter& painter, QPointF centre, qreal radius, bool faded);

/// The pale security background of a printed form: a tint with a fine guilloche pattern.
void drawSecurityBackground(QPainter& painter, const QRectF& area, QColor tint, QColor lines);

/// A line of dots on which a form is filled in by hand.
void drawDottedLine(QPainter& painter, QPointF from, QPointF to);

/// An empty square to tick.
void drawSquare(QPainter& painter, const QRectF& square);

/// The sheet's controls over one goods line of a form, by the column they fill, and the line's top on the
/// sheet: the names of the line's boxes.
struct GoodsLine {
  qreal top;
  const char* item;
  const char* name;
  const char* quantity;
  const char* quantityUnit;
  const char* packages;
  const char* packageUnit;
  const char* net;
  const char* gross;
  const char* weightUnit;
  const char* amount;
};

/// Faint rules across a form from `left` to `right` at `heights`, where the sheet separates its goods lines.
void drawLineRules(QPainter& painter, const std::vector<qreal>& heights, qreal left, qreal right,
                   QColor colour);

}  // namespace assets
