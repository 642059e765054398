// SPDX-License-Identifier: MIT
// How Qt lays a text out on one line: where each character lands, for tests of the reading order and the
// alignment that a widget draws with.
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include "platform/ui/Bidi.h"

namespace testsupport {

/// One line of `text` laid out `width` pixels wide with `option` (alignment and direction).
class DrawnLine {
 public:
  DrawnLine(const QString& text, const QFont& font, const QTextOption& option, qreal width)
      : layout_(text, font) {
    layout_.setTextOption(option);
    layout_.beginLayout();
    line_ = layout_.createLine();
    line_.setLineWidth(width);
    layout_.endLayout();
  }

  /// The middle of the glyph drawn for the character at `index`; -1 when none is drawn for it.
  qreal x(qsizetype index) const {
    const QList<QGlyphRun> runs = line_.glyphRuns(static_cast<int>(index), 1);
    return runs.isEmpty() ? -1 : runs.front().boundingRect().center().x();
  }
  /// The part of the line that the text covers.
  qreal left() const { return line_.naturalTextRect().left(); }
  qreal right() const { return line_.naturalTextRect().right(); }

 private:
  QTextLayout layout_;
  QTextLine line_;
};

/// A quoted text as the user reads it: the isolates around inserted values removed.
inline QString withoutMarks(QString text) {
  text.removeIf(platform::ui::isDirectionalMark);
  return text;
}

}  // namespace testsupport
