// SPDX-License-Identifier: MIT
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::data {

/// The field types a dataset and the wire know.
enum class FieldType {
  Integer,   ///< signed 32-bit
  Number,    ///< double
  Text,      ///< Unicode text (UTF-8 in memory), size = maximum characters
  Text8,     ///< single-byte text, size = maximum characters (bytes)
  Date,      ///< calendar date
  DateTime,  ///< date with time of day, whole seconds
};

/// A calendar date; no time zone.
struct Date {
  int year = 1;
  int month = 1;
  int day = 1;
  auto operator<=>(const Date&) const = default;
  /// Whether this is a real day of the proleptic Gregorian calendar (years 1..9999).
  bool valid() const;
  /// YYYY-MM-DD.
  std::string iso() const;
  static std::optional<Date> parseIso(std::string_view text);
  static Date today();
};

/// A date with a time of day, in whole seconds; no time zone.
struct DateTime {
  Date date;
  int hour = 0;
  int minute = 0;
  int second = 0;
  auto operator<=>(const DateTime&) const = default;
  bool valid() const;
  /// YYYY-MM-DDTHH:MM:SS.
  std::string iso() const;
  static std::optional<DateTime> parseIso(std::string_view text);
  static DateTime now();
};

/// One cell: null or a value of one of the field types. Text and Text8 share std::string (UTF-8).
using Value = std::variant<std::monostate, std::int32_t, double, std::string, Date, DateTime>;

inline bool isNull(const Value& v) {
  return std::holds_alternative<std::monostate>(v);
}

/// Whether a value may be stored in a field of the given type (null always may).
bool fitsType(const Value& v, FieldType type);

/// Number of Unicode characters of UTF-8 text (invalid bytes count one each).
std::size_t utf8Length(std::string_view text);

/// The first `maxChars` characters of UTF-8 text.
std::string utf8Left(std::string_view text, std::size_t maxChars);

/// A field's name, type and size as the provider declares it. Size is 0 for non-text types.
struct FieldDef {
  std::string name;
  FieldType type = FieldType::Integer;
  int size = 0;
  /// The provider's own: read, never sent back (see Field::readOnly).
  bool readOnly = false;
  bool operator==(const FieldDef&) const = default;
};

using Row = std::vector<Value>;

const char* fieldTypeName(FieldType type);
std::optional<FieldType> fieldTypeFromName(std::string_view name);

}  // namespace platform::data
