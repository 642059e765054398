// SPDX-License-Identifier: MIT
// A dataset's field: its value in the current row, read as a number or a text, and written back.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/data/DataSet.h"

namespace platform::data {

namespace {

// Reads and writes a column through its dataset: a read fetches the current row's value from
// owner_ and converts it, and a write goes to owner_.writeField. The field holds no value itself,
// so results follow the dataset's row. Numbers turn into text with 15 significant digits, which
// hides binary rounding: 0.1 + 0.2 shows as 0.3.
std::string generalFormat(double v) {
  constexpr int kSignificantDigits = 15;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", kSignificantDigits, v);
  return buf;
}

}  // namespace

// readOnly starts from the definition but is a separate flag; changing it later leaves def() as it
// was.
Field::Field(DataSet& owner, FieldDef def, FieldKind kind)
    : readOnly(def.readOnly), owner_(owner), def_(std::move(def)), kind_(kind) {}

const Value& Field::value() const {
  return owner_.currentValue(*this);
}

bool Field::isNull() const {
  return platform::data::isNull(value());
}

std::int32_t Field::asInteger() const {
  const Value& v = value();
  if (platform::data::isNull(v)) return 0;
  if (const auto* i = std::get_if<std::int32_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) {
    // Both bounds lie one outside the int32 range because the cast truncates: 2147483647.9 gives
    // 2147483647, while 2147483648.0 is refused. Casting a double beyond them would be undefined
    // behaviour.
    if (std::isfinite(*d) && *d > std::numeric_limits<std::int32_t>::min() - 1.0 &&
        *d < std::numeric_limits<std::int32_t>::max() + 1.0)
      return static_cast<std::int32_t>(*d);
  }
  if (const auto* s = std::get_if<std::string>(&v)) {
    std::int32_t out = 0;
    const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), out);
    if (ec == std::errc() && end == s->data() + s->size() && !s->empty()) return out;
  }
  throw DataError("'" + asText() + "' is not a valid integer value for field '" + name() + "'");
}

double Field::asNumber() const {
  const Value& v = value();
  if (platform::data::isNull(v)) return 0;
  if (const auto* i = std::get_if<std::int32_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* s = std::get_if<std::string>(&v)) {
    double out = 0;
    // from_chars ignores the locale and stops at the first character it can't use, so the end
    // check refuses partial numbers: "1.5" converts, "1,5" stops at the comma and throws.
    const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), out);
    if (ec == std::errc() && end == s->data() + s->size() && !s->empty()) return out;
  }
  throw DataError("'" + asText() + "' is not a valid floating point value for field '" + name() + "'");
}

std::string Field::asText() const {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(std::int32_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return generalFormat(v); }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(const Date& v) const { return v.iso(); }
    std::string operator()(const DateTime& v) const { return v.iso(); }
  };
  return std::visit(Visitor{}, value());
}

void Field::setValue(Value value) {
  owner_.writeField(*this, std::move(value));
}

}  // namespace platform::data
