// SPDX-License-Identifier: MIT
#include "assets/Canvas.h"

#include <cmath>
#include <numbers>

#include <QFontMetricsF>
#include <QPainterPath>

namespace assets {

namespace {

/// Below this a printed text would no longer be legible: it is reported instead of set smaller.
constexpr qreal kMinPixelSize = 7.5;
// fontOf() rounds to whole pixels, so several steps can give the same font: 11.5 and 11.75 both
// become 12, 11.25 becomes 11. The floor of 7.5 therefore still prints at 8.
constexpr qreal kShrinkStep = 0.25;
/// How far a glyph may reach out of its band, in pixels.
constexpr qreal kInkTolerance = 1.5;

const QColor kGreen(0x1f, 0x5c, 0x3b);
const QColor kGold(0xc2, 0x9a, 0x2c);
const QColor kLeaf(0x4d, 0x7f, 0x3a);
const QColor kPaper(0xfb, 0xfa, 0xf3);
/// The watermark's opacity.
constexpr qreal kFadedOpacity = 0.09;
/// How far inside the frame its inner line runs.
constexpr qreal kFrameInset = 3;

// The order is the order of preference; later families supply glyphs that the earlier ones lack.
// `serif` only swaps which Arabic face comes first, while for Latin it selects another list.
QStringList families(const TextStyle& style) {
  if (style.script == Script::Arabic) {
    if (style.serif) return {"Noto Naskh Arabic", "Noto Sans Arabic", "Noto Sans", "DejaVu Sans"};
    return {"Noto Sans Arabic", "Noto Naskh Arabic", "Noto Sans", "DejaVu Sans"};
  }
  if (style.serif) return {"Noto Serif", "DejaVu Serif", "Noto Sans"};
  return {"Noto Sans", "DejaVu Sans"};
}

// Replaces the colour's alpha rather than multiplying it, so a colour that is already translucent
// also ends at kFadedOpacity.
QColor faded(QColor color, bool fade) {
  if (fade) color.setAlphaF(kFadedOpacity);
  return color;
}

/// A gear of `teeth` teeth between the radii `inner` (root) and `outer` (tip).
QPainterPath gear(QPointF centre, qreal inner, qreal outer, int teeth) {
  QPainterPath path;
  // Four points a tooth, evenly spaced: root, tip, tip, root. With 12 teeth that is 48 points, 7.5
  // degrees apart, and the slanted flanks come from joining a root point to the next tip point.
  const int points = teeth * 4;
  for (int i = 0; i < points; ++i) {
    const qreal angle = 2 * std::numbers::pi * i / points;
    const bool tip = i % 4 == 1 || i % 4 == 2;
    const qreal r = tip ? outer : inner;
    const QPointF p = centre + QPointF(r * std::cos(angle), r * std::sin(angle));
    if (i == 0) {
      path.moveTo(p);
    } else {
      path.lineTo(p);
    }
  }
  // Joins the last root point to the first, which forms the valley between the last tooth and the
  // first.
  path.closeSubpath();
  return path;
}

/// One olive leaf: a pointed ellipse from `base` in the direction `angle` (radians), `length` long.
QPainterPath leaf(QPointF base, qreal angle, qreal length) {
  const QPointF dir(std::cos(angle), std::sin(angle));
  const QPointF normal(-dir.y(), dir.x());
  const QPointF tip = base + dir * length;
  const QPointF mid = base + dir * (length / 2);
  // Half the leaf's width. A quadratic curve reaches only halfway to its control point, hence the
  // doubling below: a leaf 10 long has control points 4.4 off its axis and bulges 2.2 to each
  // side.
  const qreal half = length * 0.22;
  QPainterPath path(base);
  path.quadTo(mid + normal * half * 2, tip);
  path.quadTo(mid - normal * half * 2, base);
  return path;
}

/// An olive branch along a circular arc from `from` to `to` (radians) at `radius`, leaves on both sides.
void olive(QPainter& p, QPointF centre, qreal radius, qreal from, qreal to, qreal leafLength, QColor stem,
           QColor leaves) {
  // Pairs of leaves. The stem uses four chords for each pair, enough for the polyline to look
  // round.
  constexpr int kLeaves = 6;
  QPainterPath arc;
  for (int i = 0; i <= kLeaves * 4; ++i) {
    const qreal a = from + (to - from) * i / (kLeaves * 4);
    const QPointF q = centre + QPointF(radius * std::cos(a), radius * std::sin(a));
    if (i == 0) {
      arc.moveTo(q);
    } else {
      arc.lineTo(q);
    }
  }
  p.setPen(QPen(stem, leafLength * 0.18, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawPath(arc);
  p.setPen(Qt::NoPen);
  p.setBrush(leaves);
  // The leaves must lean the way the branch grows. The tangent is a quarter turn from the radius,
  // forwards when the angle increases and backwards when it decreases.
  const qreal direction = to > from ? 1 : -1;
  for (int i = 1; i <= kLeaves; ++i) {
    // Dividing by one more than the number of pairs puts them at 1/7 to 6/7 of the arc, so both
    // ends of the stem stay bare.
    const qreal a = from + (to - from) * i / (kLeaves + 1);
    const QPointF q = centre + QPointF(radius * std::cos(a), radius * std::sin(a));
    const qreal tangent = a + direction * std::numbers::pi / 2;
    constexpr qreal kSpread = 0.75;
    p.drawPath(leaf(q, tangent - kSpread, leafLength));
    p.drawPath(leaf(q, tangent + kSpread, leafLength));
  }
}

}  // namespace

// The height only has to agree with how Canvas::text() finds the baseline, top plus height. For a
// baseline of 60 the box runs from 44 to 60, and the text stands on 60 again.
QRectF baselineBox(qreal left, qreal right, qreal baseline) {
  constexpr qreal kLineHeight = 16;
  return {left, baseline - kLineHeight, right - left, kLineHeight};
}

// The size comes from `pixelSize`, not from the style's own, because Canvas::text() tries smaller
// sizes of one style. It is rounded to a whole pixel and kept at 1 or more, as QFont accepts only
// positive sizes.
QFont fontOf(const TextStyle& style, qreal pixelSize) {
  QFont font;
  font.setFamilies(families(style));
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
  font.setBold(style.bold);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

// The painter is active from here until finish() or destruction, so the device must outlive the
// canvas. The drawing helpers switch antialiasing off between save() and restore() and rely on
// these hints coming back.
Canvas::Canvas(QPaintDevice& device) : painter_(&device) {
  painter_.setRenderHint(QPainter::Antialiasing);
  painter_.setRenderHint(QPainter::TextAntialiasing);
}

// Nothing can be painted after this, but printed() and boxes() keep their contents.
QStringList Canvas::finish() {
  painter_.end();
  return problems_;
}

void Canvas::text(const QRectF& box, const QString& text, const TextStyle& style) {
  // Each line gets an equal band of the box. A line is placed by its baseline: on the box's bottom for
  // AlignBaseline (one line beside a text the sheet prints), otherwise so that the tallest and deepest
  // glyphs of its script fit the band as aligned. It fits when every glyph drawn stays in its band.
  const QStringList lines = text.split('\n');
  // Splitting an empty text still yields one empty line, so the divisor is at least 1. Two lines
  // in a box 35 high get 17.5 each.
  const qreal band = box.height() / static_cast<qreal>(lines.size());
  const bool arabic = style.script == Script::Arabic;
  // Alef with hamza above, and letters that reach below the line.
  const QString extremes = arabic ? QStringLiteral("\u0623\u0643\u062C\u064A") : QStringLiteral("Hlgy");
  // Measures the fixed reference letters instead of the line itself, so that lines with and
  // without tall letters sit alike. Ink heights are relative to the baseline and negative above
  // it. If the reference reaches from -10 to 4 in a band 18 high, the baseline lies 10 below the
  // band's top for AlignTop, 14 for AlignBottom and 12 when centred.
  const auto baselineIn = [&](const QFontMetricsF& metrics, qreal bandTop) {
    if (style.alignment & Qt::AlignBaseline) return bandTop + band;
    const QRectF reference = metrics.tightBoundingRect(extremes);
    if (style.alignment & Qt::AlignTop) return bandTop - reference.top();
    if (style.alignment & Qt::AlignBottom) return bandTop + band - reference.bottom();
    return bandTop + band / 2 - (reference.top() + reference.bottom()) / 2;
  };
  const auto fits = [&](const QFont& font) {
    const QFontMetricsF metrics(font);
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (metrics.horizontalAdvance(lines[i]) > box.width()) return false;
      // Text on a baseline reaches below its box by design, so only its width is checked.
      if (style.alignment & Qt::AlignBaseline) continue;
      const qreal bandTop = box.top() + band * static_cast<qreal>(i);
      const QRectF ink = metrics.tightBoundingRect(lines[i]).translated(0, baselineIn(metrics, bandTop));
      if (ink.top() < bandTop - kInkTolerance || ink.bottom() > bandTop + band + kInkTolerance) return false;
    }
    return true;
  };
  qreal size = style.pixelSize;
  QFont font = fontOf(style, size);
  // The size is tested before it is lowered, so it never passes the minimum; a style that starts
  // at or below the minimum is not shrunk at all. All lines share the resulting size.
  while (!fits(font) && size - kShrinkStep >= kMinPixelSize) {
    size -= kShrinkStep;
    font = fontOf(style, size);
  }
  // The loop ends either on a fit or at the minimum, so the fit has to be tested once more.
  if (!fits(font)) {
    problems_ << QStringLiteral("\"%1\" does not fit %2x%3 at %4,%5")
                     .arg(text)
                     .arg(box.width())
                     .arg(box.height())
                     .arg(box.x())
                     .arg(box.y());
  }
  const QFontMetricsF metrics(font);
  painter_.save();
  painter_.setFont(font);
  painter_.setPen(style.color);
  // Sets the base direction for mixed lines, so that numbers and punctuation in an Arabic line
  // fall on the correct side. The origin below is the line's left edge for both scripts.
  painter_.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const qreal width = metrics.horizontalAdvance(lines[i]);
    qreal x = box.left();
    if (style.alignment & Qt::AlignRight) x = box.right() - width;
    if (style.alignment & Qt::AlignHCenter) x = box.left() + (box.width() - width) / 2;
    const QPointF origin(x, baselineIn(metrics, box.top() + band * static_cast<qreal>(i)));
    painter_.drawText(origin, lines[i]);
    // One entry for each line, in the coordinates passed in; a scale or shift set on the painter
    // is not applied to it.
    printed_.push_back({lines[i], metrics.tightBoundingRect(lines[i]).translated(origin)});
  }
  painter_.restore();
}

QRectF insideFrame(const FormPaper& paper) {
  // Half the inner line's width further in.
  constexpr qreal kInside = kFrameInset + 0.5;
  // A frame of 8..640 by 4..607 gives 11.5..636.5 by 7.5..603.5.
  return paper.frame.adjusted(kInside, kInside, -kInside, -kInside);
}

Drawing drawForm(const FormPaper& paper, const std::function<void(Canvas&)>& content) {
  QImage image(paper.size, QImage::Format_RGB32);
  image.fill(Qt::white);
  // Declared after the image, so that the painter is destroyed before the picture it paints on.
  Canvas canvas(image);
  paintForm(canvas, paper, content);
  std::vector<PrintedText> texts = canvas.printed();
  std::vector<PrintedBox> boxes = canvas.boxes();
  // Ends the painter before the image is converted below.
  QStringList problems = canvas.finish();
  return {image.convertToFormat(QImage::Format_RGB888), problems, std::move(texts), std::move(boxes),
          insideFrame(paper)};
}

// The order is the layering: the tint fills the frame's area opaquely, so it must come first, and
// the content comes last to lie over watermark and frame. The painter is left active for the
// caller.
void paintForm(Canvas& canvas, const FormPaper& paper, const std::function<void(Canvas&)>& content) {
  QPainter& p = canvas.painter();
  drawSecurityBackground(p, paper.frame, paper.tint, paper.waves);
  drawEmblem(p, paper.watermark, paper.watermarkRadius, true);
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(paper.rule, 2));
  p.drawRect(paper.frame);
  p.setPen(QPen(paper.rule, 1));
  p.drawRect(paper.frame.adjusted(kFrameInset, kFrameInset, -kFrameInset, -kFrameInset));
  p.restore();
  content(canvas);
}

void drawEmblem(QPainter& p, QPointF centre, qreal radius, bool fade) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const qreal ringWidth = radius * 0.09;
  // Paper disc, green ring, gold hairline.
  p.setPen(QPen(faded(kGreen, fade), ringWidth));
  p.setBrush(fade ? QBrush(Qt::NoBrush) : QBrush(kPaper));
  // The pen straddles its path, so the path is drawn half a ring width further in and the ring's
  // outer edge lands on `radius`. For 105 the ring is 9.45 wide and its path has radius 100.275. A
  // faded emblem has no disc, which leaves the background visible.
  p.drawEllipse(centre, radius - ringWidth / 2, radius - ringWidth / 2);
  p.setPen(QPen(faded(kGold, fade), radius * 0.025));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(centre, radius * 0.84, radius * 0.84);
  // Two olive branches rising from the bottom round the gear.
  const qreal branchRadius = radius * 0.71;
  const qreal leafLength = radius * 0.15;
  // Heights grow downwards, so a quarter turn points to the bottom and growing angles run
  // clockwise.
  constexpr qreal kBottom = std::numbers::pi / 2;
  constexpr qreal kSweep = std::numbers::pi * 0.72;
  // This branch starts slightly right of the bottom and climbs the left side; the next mirrors it,
  // so the stems cross. Each sweeps about 130 degrees, leaving the top open.
  olive(p, centre, branchRadius, kBottom - 0.12, kBottom - 0.12 + kSweep, leafLength, faded(kLeaf, fade),
        faded(kLeaf, fade));
  olive(p, centre, branchRadius, kBottom + 0.12, kBottom + 0.12 - kSweep, leafLength, faded(kLeaf, fade),
        faded(kLeaf, fade));
  // The gear of industry, and in it the colonnade of trade.
  constexpr int kTeeth = 12;
  p.setPen(Qt::NoPen);
  p.setBrush(faded(kGold, fade));
  p.drawPath(gear(centre, radius * 0.47, radius * 0.56, kTeeth));
  p.setBrush(faded(kGreen, fade));
  p.drawEllipse(centre, radius * 0.4, radius * 0.4);
  // The colonnade is laid out in twentieths of the radius, inside a disc of 8 units. The base's
  // lower corners, at 6.2 across and 5 down, are about 7.97 from the centre, so widening or
  // lowering it would run over the disc's edge.
  const qreal unit = radius * 0.05;
  const QColor stone = faded(kPaper, fade);
  p.setBrush(stone);
  QPainterPath pediment;
  pediment.moveTo(centre + QPointF(-6 * unit, -2.6 * unit));
  pediment.lineTo(centre + QPointF(0, -5.6 * unit));
  pediment.lineTo(centre + QPointF(6 * unit, -2.6 * unit));
  pediment.closeSubpath();
  p.drawPath(pediment);
  constexpr int kColumns = 4;
  for (int i = 0; i < kColumns; ++i) {
    // Column centres at -4.8, -1.6, 1.6 and 4.8 units, symmetrical about the centre.
    const qreal x = -4.8 * unit + i * 3.2 * unit;
    p.drawRect(QRectF(centre + QPointF(x - 0.7 * unit, -2 * unit), QSizeF(1.4 * unit, 5.2 * unit)));
  }
  p.drawRect(QRectF(centre + QPointF(-6.2 * unit, 3.6 * unit), QSizeF(12.4 * unit, 1.4 * unit)));
  p.restore();
}

void drawSecurityBackground(QPainter& p, const QRectF& area, QColor tint, QColor lines) {
  p.save();
  p.fillRect(area, tint);
  // The waves overshoot the area on every side and are cut here; restore() lifts the clip again,
  // or later drawing would be cut too.
  p.setClipRect(area);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(lines, 0.6));
  p.setBrush(Qt::NoBrush);
  // Interlaced waves, as on security paper.
  constexpr qreal kSpacing = 7;
  constexpr qreal kAmplitude = 5;
  constexpr qreal kWave = 0.045;
  constexpr qreal kStep = 2;
  // Starts a row early and ends late so that the edges are covered as well. The amplitude of 5
  // exceeds half the spacing of 7, which makes neighbouring rows interlace, and the two opposite
  // phases cross within each row.
  for (qreal y0 = area.top() - kSpacing; y0 < area.bottom() + kSpacing; y0 += kSpacing) {
    for (const qreal phase : {0.0, std::numbers::pi}) {
      QPainterPath wave;
      for (qreal x = area.left(); x <= area.right() + kStep; x += kStep) {
        const QPointF q(x, y0 + kAmplitude * std::sin(x * kWave + phase + y0 * 0.3));
        // The exact comparison holds because x starts as this very value and then only grows.
        if (x == area.left()) {
          wave.moveTo(q);
        } else {
          wave.lineTo(q);
        }
      }
      p.drawPath(wave);
    }
  }
  p.restore();
}

void drawDottedLine(QPainter& p, QPointF from, QPointF to) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  QPen pen(QColor(0x55, 0x55, 0x55), 1, Qt::DotLine);
  p.setPen(pen);
  p.drawLine(from, to);
  p.restore();
}

void drawSquare(QPainter& p, const QRectF& square) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(QColor(0x1c, 0x1c, 0x1c), 1));
  // The white fill covers the tint, so the square must be drawn before any mark inside it.
  p.setBrush(Qt::white);
  p.drawRect(square);
  p.restore();
}

void drawLineRules(QPainter& p, const std::vector<qreal>& heights, qreal left, qreal right, QColor colour) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(colour, 1));
  for (const qreal y : heights) p.drawLine(QPointF(left, y), QPointF(right, y));
  p.restore();
}

}  // namespace assets
