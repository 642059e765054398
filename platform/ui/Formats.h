// SPDX-License-Identifier: MIT
#pragma once

#include <QChar>
#include <QString>
#include <Qt>

#include "platform/data/DataSet.h"

class QFontMetrics;
class QWidget;

namespace platform::ui {

/// Reading direction of a bound widget. An alignment set on a field or a widget is logical: RightToLeft
/// mirrors it (left becomes right), RightToLeftNoAlign reads right to left but keeps it as set, and
/// LeftToRight keeps it as set.
enum class Direction { LeftToRight, RightToLeft, RightToLeftNoAlign };

/// The direction a widget inherits from its window when none is set.
Direction inheritedDirection(const QWidget& widget);

/// The text of a field's value when it is shown and not edited: the field's display pattern
/// ("dd/mm/yyyy", "###,##0.00", ...) with the system's separators and the digits 0-9; without a pattern a
/// date shows in the system's short date format and a number in the general format (up to 15 significant
/// digits, no grouping). Null shows as empty text.
QString displayText(const data::Field& field, const data::Value& value);
QString displayText(const data::Field& field);

/// The plain text of a field's value while it is edited: no grouping, the system's decimal separator,
/// dates in the system's short date format.
QString editText(const data::Field& field, const data::Value& value);
QString editText(const data::Field& field);

/// The text of a field's value on paper: its display pattern in one form on every desktop, with the
/// digits 0-9, '.' for decimals, ',' for thousands and dates as dd/mm/yyyy (also without a pattern).
QString printedText(const data::Field& field, const data::Value& value);
QString printedText(const data::Field& field);

/// The value of typed text for the field: empty text is null (for numbers and dates also text of blanks
/// only); text is taken as typed. A number's decimal point is the system's decimal separator, or a point
/// or the Arabic decimal separator U+066B where the system does not group with it (an Arabic desktop's
/// separator is U+066B, and a clerk types the point all the same). Throws conversionError() for a text
/// that does not convert.
data::Value parseText(const data::Field& field, const QString& text);

/// The error for a typed text that the field's type refuses, in Arabic: it names the box by the field's
/// display label (its printed name; the field's name without one) and quotes the text as typed, both as
/// isolated values: القيمة 1.2.3 في خانة "الوزن الصافي - الصنف الاول" ليست رقماً
data::DataError conversionError(const data::Field& field, const QString& text);

/// Whether the field takes the typed character: integers only + - and the digits, numbers also a decimal
/// point (as parseText reads it) and E or e, other types everything.
bool acceptsChar(const data::Field& field, QChar ch);

/// The field's alignment, or its type's usual one when it sets none (numbers right, others left).
data::Alignment fieldAlignment(const data::Field& field);

/// The absolute Qt alignment of a logical alignment in a direction, vertically centred.
Qt::Alignment visualAlignment(data::Alignment alignment, Direction direction);

/// Qt's reading direction of a widget direction.
Qt::LayoutDirection qtDirection(Direction direction);

/// The text cut with an ellipsis at its end to fit `width` pixels. The ellipsis of right-to-left text
/// stays at the text's end (its left) when the text is drawn in a left-to-right box.
QString elidedText(const QFontMetrics& metrics, const QString& text, int width);

/// The system's characters as the formats use them (the default locale's, which is the system's unless
/// the program sets another).
QString decimalSeparator();
QString groupSeparator();
QChar dateSeparator();

}  // namespace platform::ui
