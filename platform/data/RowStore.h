// SPDX-License-Identifier: MIT
// The dataset engine's storage, apart from the dataset's behaviour: rows held column by column with their
// texts in one arena, and the hash index that lookups and locates use. Only the engine includes it.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Value.h"

namespace platform::data::detail {

// A stored cell is 64 bits: an integer, a double's bits, a packed date, or a text's place in the arena.
using Cell = std::uint64_t;

constexpr int kTextLengthBits = 24;
constexpr Cell kMaxTextBytes = (Cell{1} << kTextLengthBits) - 1;
constexpr Cell kMaxArenaOffset = (Cell{1} << (64 - kTextLengthBits)) - 1;
constexpr int kDayBits = 5;
constexpr int kMonthBits = 4;
constexpr int kHourBits = 5;
constexpr int kMinuteBits = 6;
constexpr int kSecondBits = 6;
constexpr int kTimeBits = kHourBits + kMinuteBits + kSecondBits;
constexpr Cell mask(int bits) {
  return (Cell{1} << bits) - 1;
}

inline Cell packDate(const Date& d) {
  return (static_cast<Cell>(d.year) << (kMonthBits + kDayBits)) | (static_cast<Cell>(d.month) << kDayBits) |
         static_cast<Cell>(d.day);
}

inline Date unpackDate(Cell c) {
  return Date{static_cast<int>(c >> (kMonthBits + kDayBits)),
              static_cast<int>((c >> kDayBits) & mask(kMonthBits)), static_cast<int>(c & mask(kDayBits))};
}

inline Cell packDateTime(const DateTime& t) {
  return (packDate(t.date) << kTimeBits) | (static_cast<Cell>(t.hour) << (kMinuteBits + kSecondBits)) |
         (static_cast<Cell>(t.minute) << kSecondBits) | static_cast<Cell>(t.second);
}

inline DateTime unpackDateTime(Cell c) {
  return DateTime{
      unpackDate(c >> kTimeBits), static_cast<int>((c >> (kMinuteBits + kSecondBits)) & mask(kHourBits)),
      static_cast<int>((c >> kSecondBits) & mask(kMinuteBits)), static_cast<int>(c & mask(kSecondBits))};
}

inline bool isText(FieldType type) {
  return type == FieldType::Text || type == FieldType::Text8;
}

/// A key looked up in an index, in the column's own representation.
struct Probe {
  Cell cell = 0;
  std::string_view text;
};

/// Rows stored column by column: one 64-bit cell and one null bit per value, texts in one shared arena.
/// A 100,000-row list then costs a few bytes per value instead of a heap-allocated variant each.
class RowStore {
 public:
  void reset(std::vector<FieldType> types) {
    types_ = std::move(types);
    cells_.assign(types_.size(), {});
    nulls_.assign(types_.size(), {});
    arena_.clear();
    arena_.shrink_to_fit();
    rows_ = 0;
  }

  void reserve(std::size_t rows, std::size_t textBytes) {
    for (auto& c : cells_) c.reserve(rows);
    for (auto& n : nulls_) n.reserve(rows);
    arena_.reserve(textBytes);
  }

  int rows() const { return rows_; }
  int columns() const { return static_cast<int>(types_.size()); }
  FieldType type(int col) const { return types_[col]; }

  void appendNull() {
    for (std::size_t c = 0; c < types_.size(); ++c) {
      cells_[c].push_back(0);
      nulls_[c].push_back(true);
    }
    ++rows_;
  }

  void erase(int row) {
    for (std::size_t c = 0; c < types_.size(); ++c) {
      cells_[c].erase(cells_[c].begin() + row);
      nulls_[c].erase(nulls_[c].begin() + row);
    }
    --rows_;
  }

  bool isNull(int row, int col) const { return nulls_[col][row]; }
  Cell cell(int row, int col) const { return cells_[col][row]; }

  std::string_view text(Cell c) const {
    return std::string_view(arena_).substr(static_cast<std::size_t>(c >> kTextLengthBits),
                                           static_cast<std::size_t>(c & kMaxTextBytes));
  }

  Value get(int row, int col) const {
    if (isNull(row, col)) return std::monostate{};
    const Cell c = cell(row, col);
    switch (types_[col]) {
      case FieldType::Integer:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(c));
      case FieldType::Number:
        return std::bit_cast<double>(c);
      case FieldType::Text:
      case FieldType::Text8:
        return std::string(text(c));
      case FieldType::Date:
        return unpackDate(c);
      case FieldType::DateTime:
        return unpackDateTime(c);
    }
    return std::monostate{};
  }

  /// The value must fit the column's type (the caller checked it).
  void set(int row, int col, const Value& value) {
    if (platform::data::isNull(value)) {
      nulls_[col][row] = true;
      return;
    }
    if (const auto* s = std::get_if<std::string>(&value)) {
      // An unchanged text keeps its bytes, so posting a row does not grow the arena.
      if (!isNull(row, col) && text(cell(row, col)) == *s) return;
      if (s->size() > kMaxTextBytes || arena_.size() + s->size() > kMaxArenaOffset)
        throw DataError("Text too large to store");
      cells_[col][row] = (static_cast<Cell>(arena_.size()) << kTextLengthBits) | static_cast<Cell>(s->size());
      arena_.append(*s);
    } else {
      cells_[col][row] = *scalar(types_[col], value);
    }
    nulls_[col][row] = false;
  }

  /// The cell of a non-text value for a column type; nullopt when it does not fit.
  static std::optional<Cell> scalar(FieldType type, const Value& value) {
    switch (type) {
      case FieldType::Integer:
        if (const auto* i = std::get_if<std::int32_t>(&value)) return static_cast<std::uint32_t>(*i);
        return std::nullopt;
      case FieldType::Number:
        if (const auto* d = std::get_if<double>(&value)) return std::bit_cast<Cell>(*d);
        if (const auto* i = std::get_if<std::int32_t>(&value))
          return std::bit_cast<Cell>(static_cast<double>(*i));
        return std::nullopt;
      case FieldType::Date:
        if (const auto* d = std::get_if<Date>(&value); d && d->valid()) return packDate(*d);
        return std::nullopt;
      case FieldType::DateTime:
        if (const auto* t = std::get_if<DateTime>(&value); t && t->valid()) return packDateTime(*t);
        return std::nullopt;
      case FieldType::Text:
      case FieldType::Text8:
        return std::nullopt;
    }
    return std::nullopt;
  }

  std::size_t hash(const Probe& p, int col) const {
    if (isText(types_[col])) return std::hash<std::string_view>{}(p.text);
    return std::hash<Cell>{}(p.cell);
  }

  Probe probe(int row, int col) const {
    const Cell c = cell(row, col);
    if (isText(types_[col])) return Probe{0, text(c)};
    // -0.0 and 0.0 are one key.
    if (types_[col] == FieldType::Number && std::bit_cast<double>(c) == 0.0) return Probe{0, {}};
    return Probe{c, {}};
  }

  bool equal(const Probe& a, const Probe& b, int col) const {
    if (isText(types_[col])) return a.text == b.text;
    if (types_[col] == FieldType::Number)
      return std::bit_cast<double>(a.cell) == std::bit_cast<double>(b.cell);
    return a.cell == b.cell;
  }

 private:
  std::vector<FieldType> types_;
  std::vector<std::vector<Cell>> cells_;
  std::vector<std::vector<bool>> nulls_;
  std::string arena_;
  int rows_ = 0;
};

/// The key of a lookup in a column's representation; nullopt when the key cannot match any row.
inline std::optional<Probe> probeFor(FieldType type, const Value& key) {
  if (isNull(key)) return std::nullopt;
  if (isText(type)) {
    if (const auto* s = std::get_if<std::string>(&key)) return Probe{0, *s};
    return std::nullopt;
  }
  if (type == FieldType::Integer) {
    if (const auto* d = std::get_if<double>(&key)) {
      if (*d != std::trunc(*d) || *d < std::numeric_limits<std::int32_t>::min() ||
          *d > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
      return Probe{static_cast<std::uint32_t>(static_cast<std::int32_t>(*d)), {}};
    }
  }
  auto cell = RowStore::scalar(type, key);
  if (!cell) return std::nullopt;
  if (type == FieldType::Number && std::bit_cast<double>(*cell) == 0.0) return Probe{0, {}};
  return Probe{*cell, {}};
}

/// A hash index over one column, open addressing with linear probing in one flat array: a lookup reads
/// one slot line and, for a text key, the text itself, so its cost stays nearly flat as lists grow.
/// Non-text keys are held in the slot; a text key's slot holds a tag of its hash so that other texts are
/// mostly skipped without reading them. Rows with a null key are left out; of equal keys the first row wins.
class KeyIndex {
 public:
  KeyIndex(const RowStore& store, int col) : store_(store), col_(col), text_(isText(store.type(col))) {
    constexpr std::size_t kMinSlots = 16;
    std::size_t slots = kMinSlots;
    while (slots * kMaxLoadPercent < static_cast<std::size_t>(store.rows()) * kPercent) slots *= 2;
    slots_.assign(slots, Slot{});
    shift_ = kHashBits - std::countr_zero(slots);
    for (int r = 0; r < store.rows(); ++r)
      if (!store.isNull(r, col)) add(r);
  }

  std::optional<int> find(const Probe& key) const {
    const std::size_t h = store_.hash(key, col_);
    for (std::size_t i = home(h);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[i];
      if (s.row == kEmpty) return std::nullopt;
      if (matches(s, key, h)) return static_cast<int>(s.row);
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::size_t kMaxLoadPercent = 70;
  static constexpr std::size_t kPercent = 100;
  static constexpr int kHashBits = 64;
  static constexpr std::uint64_t kFibonacci = 0x9E3779B97F4A7C15ULL;  // spreads keys that differ in few bits

  struct Slot {
    Cell key = 0;  ///< the cell: a non-text value, or where the text lies in the arena
    std::uint32_t row = kEmpty;
    std::uint32_t tag = 0;  ///< text keys: the low bits of the hash
  };

  std::size_t home(std::size_t h) const { return static_cast<std::size_t>((h * kFibonacci) >> shift_); }

  bool matches(const Slot& s, const Probe& key, std::size_t h) const {
    if (text_) return s.tag == static_cast<std::uint32_t>(h) && store_.text(s.key) == key.text;
    return store_.equal(Probe{s.key, {}}, key, col_);
  }

  void add(int row) {
    const Probe key = store_.probe(row, col_);
    const std::size_t h = store_.hash(key, col_);
    std::size_t i = home(h);
    for (; slots_[i].row != kEmpty; i = (i + 1) & (slots_.size() - 1))
      if (matches(slots_[i], key, h)) return;
    slots_[i] = Slot{text_ ? store_.cell(row, col_) : key.cell, static_cast<std::uint32_t>(row),
                     static_cast<std::uint32_t>(h)};
  }

  const RowStore& store_;
  int col_;
  bool text_;
  int shift_ = 0;
  std::vector<Slot> slots_;
};

}  // namespace platform::data::detail
