// SPDX-License-Identifier: MIT
// Display text, edit text and parsing of field values under different system locales.
#include <gtest/gtest.h>
#include <QLocale>

#include "platform/data/DataSet.h"
#include "platform/ui/Formats.h"
#include "tests/platform/ui/WidgetFixture.h"
#include "tests/support/DrawnText.h"
#include "tests/support/LocaleScope.h"

namespace {

using testsupport::LocaleScope;

using platform::data::Alignment;
using platform::data::DataError;
using platform::data::DataSet;
using platform::data::Date;
using platform::data::Field;
using platform::data::FieldType;
using platform::data::Value;
namespace ui = platform::ui;

// Turns field values into display and edit texts and typed text back into values, with the rules
// tried under several system locales. Each test is a table: a row's locale is put in force by a
// LocaleScope, FormatsTest adds a fresh field of the wanted type, and the ui functions are called
// on it. Parsing, the key filter and the decimal separators belong together, since a character the
// filter lets through should be one the parser can use.
const QLocale kUnitedStates(QLocale::English, QLocale::UnitedStates);
const QLocale kGermany(QLocale::German, QLocale::Germany);
const QLocale kEgypt(QLocale::Arabic, QLocale::Egypt);

// The pattern shapes only the display text. The edit text ignores it and keeps the full precision,
// so 1234.5 is shown as 1,234.50 but edited as 1234.5.
struct FieldCase {
  FieldType type;
  std::string pattern;
  Value value;
  QLocale locale;
  QString display;
  QString edit;
};

class FormatsTest : public ::testing::Test {
 protected:
  // Adds a new field on each call, named F0, F1 and so on from the current count, which keeps the
  // names distinct within one test. Text fields get a size of 100, the others 0.
  Field& field(FieldType type, const std::string& pattern = {}) {
    Field& f =
        set_.addField({"F" + std::to_string(set_.fieldCount()), type, type == FieldType::Text ? 100 : 0});
    f.displayFormat = pattern;
    return f;
  }

 private:
  DataSet set_{"Test"};
};

TEST_F(FormatsTest, DisplayAndEditTexts) {
  const std::string amount = "###,##0.00";
  const std::string day = "dd/mm/yyyy";
  // 0.125 is exact in binary and shows as 0.13, so halves round away from zero. -0.001 rounds to
  // zero and must lose its minus sign. Without a pattern at most 15 significant digits appear,
  // which turns 0.1 + 0.2 into 0.3 and 123456789012345678 into 1.23456789012346E17. The slashes in
  // the day pattern stand for the locale's date separator, a point in German.
  const std::vector<FieldCase> cases = {
      {FieldType::Number, amount, 1234.5, kUnitedStates, "1,234.50", "1234.5"},
      {FieldType::Number, amount, 1234.5, kGermany, "1.234,50", "1234,5"},
      // Arabic separators, but the digits 0-9.
      {FieldType::Number, amount, 1234.5, kEgypt, QString::fromUtf8("1\u066C234\u066B50"),
       QString::fromUtf8("1234\u066B5")},
      {FieldType::Number, amount, -1234567.891, kUnitedStates, "-1,234,567.89", "-1234567.891"},
      {FieldType::Number, amount, 0.0, kUnitedStates, "0.00", "0"},
      {FieldType::Number, amount, 0.5, kUnitedStates, "0.50", "0.5"},
      {FieldType::Number, amount, 999.995, kUnitedStates, "1,000.00", "999.995"},
      {FieldType::Number, amount, 0.125, kUnitedStates, "0.13", "0.125"},
      {FieldType::Number, amount, -0.001, kUnitedStates, "0.00", "-0.001"},
      {FieldType::Number, "", 1234.5, kUnitedStates, "1234.5", "1234.5"},
      {FieldType::Number, "", 0.1 + 0.2, kUnitedStates, "0.3", "0.3"},
      {FieldType::Number, "", 1e20, kUnitedStates, "1E20", "1E20"},
      {FieldType::Number, "", 1.5e-7, kUnitedStates, "1.5E-7", "1.5E-7"},
      {FieldType::Number, "", 0.00001, kUnitedStates, "0.00001", "0.00001"},
      {FieldType::Number, "", 123456789012345678.0, kUnitedStates, "1.23456789012346E17",
       "1.23456789012346E17"},
      {FieldType::Number, "", 1234567.25, kGermany, "1234567,25", "1234567,25"},
      {FieldType::Integer, "", std::int32_t{-42}, kEgypt, "-42", "-42"},
      {FieldType::Date, day, Date{2024, 3, 5}, kUnitedStates, "05/03/2024", "3/5/24"},
      {FieldType::Date, day, Date{2024, 3, 5}, kGermany, "05.03.2024", "05.03.24"},
      {FieldType::Date, "", Date{2024, 11, 25}, kUnitedStates, "11/25/24", "11/25/24"},
      {FieldType::Text, "", std::string("\u0641\u0627\u062A\u0648\u0631\u0629 7"), kEgypt,
       QString::fromUtf8("\u0641\u0627\u062A\u0648\u0631\u0629 7"),
       QString::fromUtf8("\u0641\u0627\u062A\u0648\u0631\u0629 7")},
      {FieldType::Number, amount, std::monostate{}, kUnitedStates, "", ""},
  };
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so both conversions run under the row's locale and it does
    // not carry over to the next row.
    const LocaleScope scope(c.locale);
    Field& f = field(c.type, c.pattern);
    SCOPED_TRACE(c.display.toStdString());
    EXPECT_EQ(ui::displayText(f, c.value), c.display);
    EXPECT_EQ(ui::editText(f, c.value), c.edit);
  }
}

struct ParseCase {
  FieldType type;
  QString text;
  // A null here with an empty error is a real expectation: blank input parses to null and is not
  // refused.
  Value value;    ///< when error is empty
  QString error;  ///< the conversion error's text
};

/// A refused text as the error names it, with the box "F", the isolates removed.
QString refused(const char* typed, const char* what) {
  // Builds the message from the typed text, the box's label and the reason. The label is fixed as
  // F, so a field under test needs that displayLabel.
  return QStringLiteral("القيمة ") + QString::fromUtf8(typed) + QStringLiteral(" في خانة \"F\" ") +
         QString::fromUtf8(what);
}

// Numbers are trimmed but text is kept with its blanks, so " -7 " gives -7 while "  as typed "
// stays whole. Only an entirely empty text becomes null. Group separators are refused on input
// even though the display uses them: 1,234.50 is not a number here. 2147483648 and 1e999 are well
// formed but too large for their types. A date without a year takes the current one.
TEST_F(FormatsTest, ParsesTypedTextOrNamesTheConversionError) {
  const LocaleScope scope(kUnitedStates);
  const int year = Date::today().year;
  const std::vector<ParseCase> cases = {
      {FieldType::Integer, "12", std::int32_t{12}, {}},
      {FieldType::Integer, " -7 ", std::int32_t{-7}, {}},
      {FieldType::Integer, "+5", std::int32_t{5}, {}},
      {FieldType::Integer, "", std::monostate{}, {}},
      {FieldType::Integer, "abc", {}, refused("abc", "ليست عدداً صحيحاً")},
      {FieldType::Integer, "--5", {}, refused("--5", "ليست عدداً صحيحاً")},
      {FieldType::Integer, "2147483648", {}, refused("2147483648", "ليست عدداً صحيحاً")},
      {FieldType::Integer, "1.5", {}, refused("1.5", "ليست عدداً صحيحاً")},
      {FieldType::Number, "1234.5", 1234.5, {}},
      {FieldType::Number, "-1e3", -1000.0, {}},
      {FieldType::Number, ".5", 0.5, {}},
      {FieldType::Number, "   ", std::monostate{}, {}},
      {FieldType::Number, "1,234.50", {}, refused("1,234.50", "ليست رقماً")},
      {FieldType::Number, "1e", {}, refused("1e", "ليست رقماً")},
      {FieldType::Number, "1e999", {}, refused("1e999", "ليست رقماً")},
      {FieldType::Number, "abc", {}, refused("abc", "ليست رقماً")},
      {FieldType::Date, "3/5/24", Date{2024, 3, 5}, {}},
      {FieldType::Date, "12/31/1999", Date{1999, 12, 31}, {}},
      {FieldType::Date, "3/5", Date{year, 3, 5}, {}},
      {FieldType::Date, "2/30/2024", {}, refused("2/30/2024", "ليست تاريخاً")},
      {FieldType::Date, "25/3/2024", {}, refused("25/3/2024", "ليست تاريخاً")},
      {FieldType::Date, "abc", {}, refused("abc", "ليست تاريخاً")},
      {FieldType::Text, "  as typed ", std::string("  as typed "), {}},
      {FieldType::Text, "", std::monostate{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    Field& f = field(c.type);
    f.displayLabel = "F";
    if (c.error.isEmpty()) {
      EXPECT_EQ(ui::parseText(f, c.text), c.value);
    } else {
      try {
        ui::parseText(f, c.text);
        // Is not an exception, so the handler below does not see it; the loop goes on with the
        // next row.
        ADD_FAILURE() << "accepted";
      } catch (const DataError& e) {
        // The message wraps its parts in invisible direction marks. They are stripped here, as the
        // expected text is written without them.
        EXPECT_EQ(testsupport::withoutMarks(QString::fromUtf8(e.what())), c.error);
      }
    }
  }
}

// An Arabic desktop's decimal separator is U+066B: a point typed there is the decimal point as well (not
// a character to drop), and so is U+066B on any other desktop; a desktop that groups with the point (German)
// keeps it out of numbers.
TEST_F(FormatsTest, APointOrTheArabicSeparatorMarksDecimalsUnlessTheDesktopGroupsWithIt) {
  struct DecimalCase {
    QLocale locale;
    QString text;
    Value value;  ///< null: refused
  };
  // In the Egyptian rows a point and U+066B are equal, but only one decimal mark may occur, so
  // both 7.2.5 and 7.2 followed by U+066B and 5 are refused. The grouping sign U+066C is refused
  // as well. In German the point groups digits, so 720.5 is an error and is not quietly read as
  // 7205.
  const std::vector<DecimalCase> cases = {
      {kEgypt, "720.5", 720.5},
      {kEgypt, "720\u066B5", 720.5},
      {kEgypt, "-0.25e2", -25.0},
      {kEgypt, "1\u066C234\u066B5", {}},
      {kEgypt, "7.2.5", {}},
      {kEgypt, "7.2\u066B5", {}},
      {kUnitedStates, "720\u066B5", 720.5},
      {kGermany, "720,5", 720.5},
      {kGermany, "720\u066B5", 720.5},
      {kGermany, "720.5", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale.name().toStdString() + " " + c.text.toStdString());
    const LocaleScope scope(c.locale);
    Field& f = field(FieldType::Number);
    // No row expects a blank input to give null, so a null value is free to mean that the text
    // must be refused.
    if (!platform::data::isNull(c.value)) {
      EXPECT_EQ(ui::parseText(f, c.text), c.value);
      continue;
    }
    EXPECT_THROW(ui::parseText(f, c.text), DataError);
  }
}

// The window runs from 50 years back to 49 ahead, which is 100 years, so each two-digit year has
// exactly one meaning. If today were in 2024, 73 would mean 2073 and 74 would mean 1974; the last
// two checks sit on those two edges.
TEST_F(FormatsTest, TwoDigitYearsFallWithinFiftyYearsOfToday) {
  const LocaleScope scope(kUnitedStates);
  Field& f = field(FieldType::Date);
  const int year = Date::today().year;
  const auto parsedYear = [&](int typed) {
    // Keeps the last two digits and pads them with a zero, so 2005 is typed as 1/1/05 and not as
    // 1/1/5.
    return std::get<Date>(ui::parseText(f, QStringLiteral("1/1/%1").arg(typed % 100, 2, 10, QChar('0'))))
        .year;
  };
  EXPECT_EQ(parsedYear(year), year);
  EXPECT_EQ(parsedYear(year + 49), year + 49);
  EXPECT_EQ(parsedYear(year - 50), year - 50);
}

// The filter judges one character without its surroundings: e and the signs pass for a number
// because 1e3 and -5 need them, and whether the whole text makes sense is left to parseText. Text
// and date fields let through each character tried, even the letter a for a date.
TEST_F(FormatsTest, KeyFilterOfNumericFields) {
  struct KeyCase {
    FieldType type;
    QLocale locale;
    QString accepted;
    QString refused;
  };
  const std::vector<KeyCase> cases = {
      {FieldType::Integer, kUnitedStates, "+-0123456789", "aE.e, "},
      // A point and the Arabic decimal separator mark decimals too, unless the desktop groups with them.
      {FieldType::Number, kUnitedStates, "+-0123456789.eE\u066B", "a, x/"},
      {FieldType::Number, kGermany, "+-0123456789,eE\u066B", "a. x"},
      {FieldType::Number, kEgypt, "+-0123456789.eE\u066B", "a, x\u066C"},
      {FieldType::Text, kUnitedStates, "a. ,\u0639", ""},
      {FieldType::Date, kUnitedStates, "a/1", ""},
  };
  for (const auto& c : cases) {
    const LocaleScope scope(c.locale);
    Field& f = field(c.type);
    // The character is streamed into the failure message, since the strings are walked one by one
    // and the line alone would not say which failed.
    for (const QChar ch : c.accepted) EXPECT_TRUE(ui::acceptsChar(f, ch)) << QString(ch).toStdString();
    for (const QChar ch : c.refused) EXPECT_FALSE(ui::acceptsChar(f, ch)) << QString(ch).toStdString();
  }
}

// Only RightToLeft swaps the sides; RightToLeftNoAlign gives the same result as LeftToRight. Needs
// no field or locale, hence a plain test without the fixture.
TEST(Alignment, LogicalAlignmentIsMirroredOnlyRightToLeft) {
  struct AlignCase {
    Alignment logical;
    ui::Direction direction;
    Qt::Alignment visual;
  };
  const std::vector<AlignCase> cases = {
      {Alignment::Left, ui::Direction::LeftToRight, Qt::AlignLeft},
      {Alignment::Right, ui::Direction::LeftToRight, Qt::AlignRight},
      {Alignment::Left, ui::Direction::RightToLeft, Qt::AlignRight},
      {Alignment::Right, ui::Direction::RightToLeft, Qt::AlignLeft},
      {Alignment::Left, ui::Direction::RightToLeftNoAlign, Qt::AlignLeft},
      {Alignment::Right, ui::Direction::RightToLeftNoAlign, Qt::AlignRight},
  };
  for (const auto& c : cases) {
    // AlignAbsolute tells Qt to take left and right literally. Without it a widget laid out right
    // to left would mirror the side a second time and undo the swap made here.
    EXPECT_EQ(ui::visualAlignment(c.logical, c.direction), c.visual | Qt::AlignAbsolute | Qt::AlignVCenter);
  }
}

}  // namespace
