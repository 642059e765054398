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

  /// The middle of the glyph drawn for the character at `index`; for a character that Qt draws in one
  /// glyph with others, the middle between the cursor places before and after it (which is exact inside a
  /// run of one direction).
  qreal x(qsizetype index) const {
    const int at = static_cast<int>(index);
    const QList<QGlyphRun> runs = line_.glyphRuns(at, 1);
    if (!runs.isEmpty()) return runs.front().boundingRect().center().x();
    return (line_.cursorToX(at) + line_.cursorToX(at + 1)) / 2;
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
