// SPDX-License-Identifier: MIT
#include "platform/ui/Formats.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QFontMetrics>
#include <QLocale>
#include <QStringList>
#include <QWidget>

#include "platform/ui/Bidi.h"

namespace platform::ui {

using data::Alignment;
using data::Date;
using data::DateTime;
using data::Field;
using data::FieldType;
using data::Value;

namespace {

/// Significant digits of a number as the general format and the patterns show it.
constexpr int kSignificantDigits = 15;
/// The general format switches to scientific notation beyond these decimal exponents.
constexpr int kMaxFixedIntegerDigits = 15;
constexpr int kMinFixedExponent = -4;  // 0.00001 still shows in fixed notation
/// Two-digit years fall within this many years before the current one (and fewer after it).
constexpr int kTwoDigitYearWindow = 50;
constexpr int kCentury = 100;
constexpr int kGroupSize = 3;

/// The characters a value is written with.
struct Notation {
  QString decimal;
  QString group;
  QChar date;
  QString shortDate;  ///< a pattern of formatDate
};

QString shortDatePattern();

/// The system's, as the sheets show values.
Notation systemNotation() {
  return {decimalSeparator(), groupSeparator(), dateSeparator(), shortDatePattern()};
}

/// The one form of everything the program prints, whatever the desktop.
Notation printedNotation() {
  return {QStringLiteral("."), QStringLiteral(","), u'/', QStringLiteral("dd/mm/yyyy")};
}

/// The Arabic decimal separator, which an Arabic desktop shows and its keyboards type.
constexpr QChar kArabicDecimal(0x066B);

/// A character that marks the decimals of a typed number: the system's decimal separator, and a point or
/// the Arabic decimal separator wherever the system does not group with it.
bool isDecimalPoint(QChar ch) {
  if (decimalSeparator().contains(ch)) return true;
  return (ch == u'.' || ch == kArabicDecimal) && !groupSeparator().contains(ch);
}

QString fieldTitle(const Field& field) {
  return QString::fromStdString(field.displayLabel.empty() ? field.name() : field.displayLabel);
}

// What a typed text is not, by the field's type.
const QString kNotAnInteger = QStringLiteral("ليست عدداً صحيحاً");
const QString kNotANumber = QStringLiteral("ليست رقماً");
const QString kNotADate = QStringLiteral("ليست تاريخاً");
const QString kNotADateAndTime = QStringLiteral("ليست تاريخاً ووقتاً");

// ---------------------------------------------------------------- numbers

/// A number as decimal digits: value = 0.digits x 10^point; no trailing zeros, empty for zero.
struct Decimal {
  bool negative = false;
  std::string digits;
  int point = 0;
};

void stripTrailingZeros(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) {
    d.negative = false;
    d.point = 0;
  }
}

Decimal toDecimal(double value) {
  Decimal d;
  if (value == 0 || !std::isfinite(value)) return d;
  constexpr int kBufferSize = 64;
  char buffer[kBufferSize];
  const auto result = std::to_chars(buffer, buffer + kBufferSize, value, std::chars_format::scientific,
                                    kSignificantDigits - 1);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::size_t pos = 0;
  if (text[0] == '-') {
    d.negative = true;
    pos = 1;
  }
  const std::size_t e = text.find('e');
  for (std::size_t i = pos; i < e; ++i) {
    if (text[i] != '.') d.digits.push_back(text[i]);
  }
  std::size_t expPos = e + 1;
  if (text[expPos] == '+') ++expPos;
  int exponent = 0;
  std::from_chars(text.data() + expPos, text.data() + text.size(), exponent);
  d.point = exponent + 1;
  stripTrailingZeros(d);
  return d;
}

/// Rounds to `decimals` places, halves away from zero.
void roundTo(Decimal& d, int decimals) {
  const int keep = d.point + decimals;
  if (keep >= static_cast<int>(d.digits.size())) return;
  if (keep < 0) {
    d.digits.clear();
    stripTrailingZeros(d);
    return;
  }
  const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
  d.digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
      d.digits[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      ++d.point;
    } else {
      ++d.digits[static_cast<std::size_t>(i)];
    }
  }
  stripTrailingZeros(d);
}

std::string integerDigits(const Decimal& d) {
  if (d.point <= 0) return {};
  std::string out = d.digits.substr(0, static_cast<std::size_t>(d.point));
  out.resize(static_cast<std::size_t>(d.point), '0');
  return out;
}

std::string fractionDigits(const Decimal& d) {
  if (d.point >= static_cast<int>(d.digits.size())) return {};
  if (d.point >= 0) return d.digits.substr(static_cast<std::size_t>(d.point));
  return std::string(static_cast<std::size_t>(-d.point), '0') + d.digits;
}

/// A numeric display pattern of '#', '0', ',' and '.': grouping when a ',' stands before the point, at
/// least as many integer digits as '0's before it, as many decimals as '0's after it and at most as many
/// as '0's and '#'s after it.
struct NumberPattern {
  bool grouping = false;
  int minInteger = 0;
  int minDecimals = 0;
  int maxDecimals = 0;
};

NumberPattern parseNumberPattern(std::string_view pattern) {
  NumberPattern p;
  bool afterPoint = false;
  for (const char c : pattern) {
    if (c == '.') {
      afterPoint = true;
    } else if (c == ',' && !afterPoint) {
      p.grouping = true;
    } else if (c == '0') {
      if (afterPoint) {
        ++p.minDecimals;
        ++p.maxDecimals;
      } else {
        ++p.minInteger;
      }
    } else if (c == '#' && afterPoint) {
      ++p.maxDecimals;
    }
  }
  return p;
}

QString formatWithPattern(double value, std::string_view patternText, const Notation& notation) {
  const NumberPattern pattern = parseNumberPattern(patternText);
  Decimal d = toDecimal(value);
  roundTo(d, pattern.maxDecimals);
  std::string whole = integerDigits(d);
  if (static_cast<int>(whole.size()) < pattern.minInteger) {
    whole.insert(0, static_cast<std::size_t>(pattern.minInteger) - whole.size(), '0');
  }
  std::string fraction = fractionDigits(d);
  if (static_cast<int>(fraction.size()) < pattern.minDecimals) {
    fraction.resize(static_cast<std::size_t>(pattern.minDecimals), '0');
  }
  QString out = d.negative ? QStringLiteral("-") : QString();
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (pattern.grouping && i > 0 && (whole.size() - i) % kGroupSize == 0) out += notation.group;
    out += QChar::fromLatin1(whole[i]);
  }
  if (!fraction.empty()) out += notation.decimal + QString::fromLatin1(fraction);
  return out;
}

/// Up to 15 significant digits, no grouping; scientific beyond 15 integer digits or below 0.00001.
QString formatGeneral(double value, const Notation& notation) {
  if (std::isnan(value)) return QStringLiteral("NAN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  const Decimal d = toDecimal(value);
  if (d.digits.empty()) return QStringLiteral("0");
  QString out = d.negative ? QStringLiteral("-") : QString();
  if (d.point > kMaxFixedIntegerDigits || d.point < kMinFixedExponent) {
    out += QChar::fromLatin1(d.digits[0]);
    if (d.digits.size() > 1) out += notation.decimal + QString::fromLatin1(d.digits.substr(1));
    return out + QStringLiteral("E") + QString::number(d.point - 1);
  }
  const std::string whole = integerDigits(d);
  const std::string fraction = fractionDigits(d);
  out += whole.empty() ? QStringLiteral("0") : QString::fromLatin1(whole);
  if (!fraction.empty()) out += notation.decimal + QString::fromLatin1(fraction);
  return out;
}

// ---------------------------------------------------------------- dates

QString twoDigits(int n) {
  return QStringLiteral("%1").arg(n, 2, 10, QChar('0'));
}

/// Formats a date with a pattern of d, dd, m, mm, yy, yyyy and '/' (the date separator); any other
/// character stands for itself.
QString formatDate(const Date& date, const QString& pattern, QChar separator) {
  QString out;
  for (qsizetype i = 0; i < pattern.size();) {
    const QChar c = pattern[i].toLower();
    qsizetype run = 1;
    while (i + run < pattern.size() && pattern[i + run].toLower() == c) ++run;
    if (c == 'd') {
      out += run == 1 ? QString::number(date.day) : twoDigits(date.day);
    } else if (c == 'm') {
      out += run == 1 ? QString::number(date.month) : twoDigits(date.month);
    } else if (c == 'y') {
      out +=
          run <= 2 ? twoDigits(date.year % kCentury) : QStringLiteral("%1").arg(date.year, 4, 10, QChar('0'));
    } else if (c == '/') {
      out += QString(run, separator);
    } else {
      out += pattern.mid(i, run);
    }
    i += run;
  }
  return out;
}

bool isBidiMark(QChar c) {
  return c == QChar(0x200E) || c == QChar(0x200F) || c == QChar(0x061C);
}

/// The system's short date format as a pattern of formatDate, e.g. "m/d/yy" for "M/d/yy". A format with
/// month names or without a separator falls back to numbers joined by '/'.
QString shortDatePattern() {
  const QString format = QLocale().dateFormat(QLocale::ShortFormat);
  QString pattern;
  bool inQuote = false;
  for (qsizetype i = 0; i < format.size();) {
    const QChar c = format[i];
    if (c == '\'') {
      inQuote = !inQuote;
      ++i;
      continue;
    }
    qsizetype run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    i += run;
    if (inQuote) continue;
    if (c == 'd' && run <= 2) {
      pattern += run == 1 ? QStringLiteral("d") : QStringLiteral("dd");
    } else if (c == 'M') {
      pattern += run == 1 ? QStringLiteral("m") : QStringLiteral("mm");
    } else if (c == 'y') {
      pattern += run <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
    } else {
      continue;
    }
    pattern += '/';
  }
  if (pattern.isEmpty()) return QStringLiteral("dd/mm/yyyy");
  pattern.chop(1);
  return pattern;
}

QString formatTime(const DateTime& t) {
  return twoDigits(t.hour) + ':' + twoDigits(t.minute) + ':' + twoDigits(t.second);
}

std::optional<int> parseDigits(QStringView text, int maxDigits) {
  if (text.isEmpty() || text.size() > maxDigits) return std::nullopt;
  int n = 0;
  for (const QChar c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c.unicode() - '0');
  }
  return n;
}

int currentYear() {
  return Date::today().year;
}

/// A year typed with one or two digits lies within the fifty years before the current one or after it.
int expandYear(int year) {
  const int now = currentYear();
  year += now / kCentury * kCentury;
  if (year < now - kTwoDigitYearWindow) year += kCentury;
  if (year >= now + kTwoDigitYearWindow) year -= kCentury;
  return year;
}

/// Day, month and year in the order of the system's short date format, joined by its date separator; the
/// year may be left out (the current year) or typed with two digits.
std::optional<Date> parseDate(QStringView text) {
  const QString pattern = shortDatePattern();
  QString order;
  for (const QChar c : pattern) {
    const QChar lower = c.toLower();
    if ((lower == 'd' || lower == 'm' || lower == 'y') && !order.contains(lower)) order += lower;
  }
  const QList<QStringView> parts = text.split(dateSeparator());
  if (parts.size() == 2) {
    order.remove('y');
  } else if (parts.size() != 3) {
    return std::nullopt;
  }
  if (order.size() != parts.size()) return std::nullopt;
  Date date;
  date.year = currentYear();
  constexpr int kMaxDayMonthDigits = 2;
  constexpr int kMaxYearDigits = 4;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const bool isYear = order[i] == 'y';
    const auto n = parseDigits(parts[i], isYear ? kMaxYearDigits : kMaxDayMonthDigits);
    if (!n) return std::nullopt;
    if (order[i] == 'd') {
      date.day = *n;
    } else if (order[i] == 'm') {
      date.month = *n;
    } else {
      date.year = parts[i].size() <= 2 ? expandYear(*n) : *n;
    }
  }
  if (!date.valid()) return std::nullopt;
  return date;
}

/// A date, then optionally blanks and a time h:mm or h:mm:ss.
std::optional<DateTime> parseDateTime(QStringView text) {
  const qsizetype blank = text.indexOf(' ');
  DateTime out;
  const auto date = parseDate(blank < 0 ? text : text.left(blank));
  if (!date) return std::nullopt;
  out.date = *date;
  if (blank < 0) return out;
  const QList<QStringView> parts = text.mid(blank).trimmed().split(':');
  constexpr int kMaxTimeDigits = 2;
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  const auto h = parseDigits(parts[0], kMaxTimeDigits);
  const auto m = parseDigits(parts[1], kMaxTimeDigits);
  const auto s = parts.size() == 3 ? parseDigits(parts[2], kMaxTimeDigits) : std::optional<int>(0);
  if (!h || !m || !s) return std::nullopt;
  out.hour = *h;
  out.minute = *m;
  out.second = *s;
  if (!out.valid()) return std::nullopt;
  return out;
}

// ---------------------------------------------------------------- parsing numbers

std::optional<std::int32_t> parseInteger(const QString& trimmed) {
  const std::string text = trimmed.toStdString();
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int64_t n = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || ptr != digits.data() + digits.size() || digits.empty() || digits.front() == '+') {
    return std::nullopt;
  }
  if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(n);
}

/// Digits, signs, one decimal point (see isDecimalPoint) and an exponent; the result must be finite.
std::optional<double> parseNumber(const QString& trimmed) {
  QString normalized;
  for (const QChar c : trimmed) {
    if (isDecimalPoint(c)) {
      normalized += u'.';
      continue;
    }
    const bool allowed = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'e' || c == 'E';
    if (!allowed) return std::nullopt;
    normalized += c;
  }
  const std::string text = normalized.toStdString();
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+') return std::nullopt;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool isNumeric(FieldType type) {
  return type == FieldType::Integer || type == FieldType::Number;
}

/// A value as text: with a display pattern when one is given, otherwise in its type's usual form.
QString formatValue(const Value& value, const std::string& pattern, const Notation& notation) {
  const QString datePattern = pattern.empty() ? notation.shortDate : QString::fromStdString(pattern);
  return std::visit(
      [&](const auto& v) -> QString {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return {};
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          return pattern.empty() ? QString::number(v) : formatWithPattern(v, pattern, notation);
        } else if constexpr (std::is_same_v<T, double>) {
          return pattern.empty() ? formatGeneral(v, notation) : formatWithPattern(v, pattern, notation);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return QString::fromStdString(v);
        } else if constexpr (std::is_same_v<T, Date>) {
          return formatDate(v, datePattern, notation.date);
        } else {
          return formatDate(v.date, datePattern, notation.date) + ' ' + formatTime(v);
        }
      },
      value);
}

}  // namespace

Direction inheritedDirection(const QWidget& widget) {
  return widget.layoutDirection() == Qt::RightToLeft ? Direction::RightToLeft : Direction::LeftToRight;
}

QString decimalSeparator() {
  return QLocale().decimalPoint();
}
QString groupSeparator() {
  return QLocale().groupSeparator();
}

QChar dateSeparator() {
  for (const QChar c : QLocale().dateFormat(QLocale::ShortFormat)) {
    if (!c.isLetter() && !c.isSpace() && !isBidiMark(c) && c != '\'') return c;
  }
  return '/';
}

QString displayText(const Field& field, const Value& value) {
  return formatValue(value, field.displayFormat, systemNotation());
}

QString displayText(const Field& field) {
  return displayText(field, field.value());
}

QString editText(const Field& /*field*/, const Value& value) {
  // The edit text is the display text without a pattern.
  return formatValue(value, {}, systemNotation());
}

QString editText(const Field& field) {
  return editText(field, field.value());
}

QString printedText(const Field& field, const Value& value) {
  return formatValue(value, field.displayFormat, printedNotation());
}

QString printedText(const Field& field) {
  return printedText(field, field.value());
}

data::DataError conversionError(const Field& field, const QString& text) {
  QString what;
  switch (field.type()) {
    case FieldType::Integer:
      what = kNotAnInteger;
      break;
    case FieldType::Number:
      what = kNotANumber;
      break;
    case FieldType::Date:
      what = kNotADate;
      break;
    case FieldType::DateTime:
      what = kNotADateAndTime;
      break;
    case FieldType::Text:
    case FieldType::Text8:
      break;
  }
  return data::DataError(QStringLiteral("القيمة %1 في خانة \"%2\" %3")
                             .arg(isolate(text), isolate(fieldTitle(field)), what)
                             .toStdString());
}

Value parseText(const Field& field, const QString& text) {
  const QString trimmed = text.trimmed();
  // Empty (or blank) text is null; anything else must convert.
  const auto converted = [&](const auto& parse) -> Value {
    if (trimmed.isEmpty()) return std::monostate{};
    if (const auto value = parse(trimmed)) return *value;
    throw conversionError(field, text);
  };
  switch (field.type()) {
    case FieldType::Text:
    case FieldType::Text8:
      if (text.isEmpty()) return std::monostate{};
      return text.toStdString();
    case FieldType::Integer:
      return converted(parseInteger);
    case FieldType::Number:
      return converted(parseNumber);
    case FieldType::Date:
      return converted(parseDate);
    case FieldType::DateTime:
      return converted(parseDateTime);
  }
  return std::monostate{};
}

bool acceptsChar(const Field& field, QChar ch) {
  if (!isNumeric(field.type())) return true;
  if ((ch >= '0' && ch <= '9') || ch == '+' || ch == '-') return true;
  if (field.type() == FieldType::Integer) return false;
  return ch == 'e' || ch == 'E' || isDecimalPoint(ch);
}

Alignment fieldAlignment(const Field& field) {
  if (field.alignment != Alignment::None) return field.alignment;
  return isNumeric(field.type()) ? Alignment::Right : Alignment::Left;
}

Qt::Alignment visualAlignment(Alignment alignment, Direction direction) {
  bool right = alignment == Alignment::Right;
  if (direction == Direction::RightToLeft) right = !right;
  return (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
}

QString elidedText(const QFontMetrics& metrics, const QString& text, int width) {
  QString elided = metrics.elidedText(text, Qt::ElideRight, width);
  // A right-to-left mark after the ellipsis keeps it inside the right-to-left run.
  if (elided != text && text.isRightToLeft()) elided += QChar(0x200F);
  return elided;
}

Qt::LayoutDirection qtDirection(Direction direction) {
  return direction == Direction::LeftToRight ? Qt::LeftToRight : Qt::RightToLeft;
}

}  // namespace platform::ui
