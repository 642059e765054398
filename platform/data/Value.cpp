// SPDX-License-Identifier: MIT
#include "platform/data/Value.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace platform::data {

namespace {

// Turns dates, times and field type names into text and back, and measures and cuts UTF-8 text.
// Parsing first checks the length and separators, then reads fixed digit groups, then asks
// valid(), so a parsed result is a real date or time; bad input gives nullopt rather than an
// exception. Digit groups take no sign or space, and the output is written only when the whole
// group is good.
bool parseDigits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > text.size()) return false;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  return true;
}

std::tm localNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  // The thread-safe form of localtime is spelt differently on Windows.
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return tm;
}

}  // namespace

bool Date::valid() const {
  if (year < 1 || year > 9999) return false;
  // The calendar check includes month lengths and leap years: 2024-02-29 passes, 2023-02-29 does
  // not.
  return std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                     std::chrono::day{static_cast<unsigned>(day)}}
      .ok();
}

std::string Date::iso() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

std::optional<Date> Date::parseIso(std::string_view text) {
  Date d;
  // The length test must come first, since it keeps the fixed indexes inside the text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (!parseDigits(text, 0, 4, d.year) || !parseDigits(text, 5, 2, d.month) || !parseDigits(text, 8, 2, d.day))
    return std::nullopt;
  if (!d.valid()) return std::nullopt;
  return d;
}

Date Date::today() {
  const std::tm tm = localNow();
  // std::tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024.
  return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

bool DateTime::valid() const {
  // Hour 24 and second 60 are refused, so midnight has one form, 00:00:00.
  return date.valid() && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

std::string DateTime::iso() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%sT%02d:%02d:%02d", date.iso().c_str(), hour, minute, second);
  return buf;
}

std::optional<DateTime> DateTime::parseIso(std::string_view text) {
  if (text.size() != 19 || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
  auto date = Date::parseIso(text.substr(0, 10));
  if (!date) return std::nullopt;
  DateTime dt;
  dt.date = *date;
  if (!parseDigits(text, 11, 2, dt.hour) || !parseDigits(text, 14, 2, dt.minute) ||
      !parseDigits(text, 17, 2, dt.second))
    return std::nullopt;
  if (!dt.valid()) return std::nullopt;
  return dt;
}

DateTime DateTime::now() {
  const std::tm tm = localNow();
  return DateTime{Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Compares the held alternative exactly: an int32 does not fit Number here, though
// RowStore::scalar would convert it. Text length and date validity are not checked.
bool fitsType(const Value& v, FieldType type) {
  switch (type) {
    case FieldType::Integer:
      return isNull(v) || std::holds_alternative<std::int32_t>(v);
    case FieldType::Number:
      return isNull(v) || std::holds_alternative<double>(v);
    case FieldType::Text:
    case FieldType::Text8:
      return isNull(v) || std::holds_alternative<std::string>(v);
    case FieldType::Date:
      return isNull(v) || std::holds_alternative<Date>(v);
    case FieldType::DateTime:
      return isNull(v) || std::holds_alternative<DateTime>(v);
  }
  return false;
}

std::size_t utf8Length(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string utf8Left(std::string_view text, std::size_t maxChars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // The cut falls where the next character starts, so no character is split: "aéb" with
      // maxChars 2 returns at byte 3, keeping "aé".
      if (chars == maxChars) return std::string(text.substr(0, i));
      ++chars;
    }
  }
  return std::string(text);
}

const char* fieldTypeName(FieldType type) {
  switch (type) {
    case FieldType::Integer: return "integer";
    case FieldType::Number: return "number";
    case FieldType::Text: return "text";
    case FieldType::Text8: return "text8";
    case FieldType::Date: return "date";
    case FieldType::DateTime: return "datetime";
  }
  return "?";
}

std::optional<FieldType> fieldTypeFromName(std::string_view name) {
  // Names come from fieldTypeName, so both directions agree; a new type must also join this list.
  // Matching is case-sensitive.
  for (FieldType t : {FieldType::Integer, FieldType::Number, FieldType::Text, FieldType::Text8, FieldType::Date,
                      FieldType::DateTime})
    if (name == fieldTypeName(t)) return t;
  return std::nullopt;
}

}  // namespace platform::data
