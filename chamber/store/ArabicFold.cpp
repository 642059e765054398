// SPDX-License-Identifier: MIT
#include "chamber/store/ArabicFold.h"

#include <array>

namespace chamber {

namespace {

// Folds text in one pass from left to right, swapping five two-byte Arabic letters for two-byte
// counterparts and lowering ASCII capitals, so the result is as long in bytes as the input.
struct Fold {
  std::string_view from;
  std::string_view to;
};

constexpr std::array<Fold, 5> kFolds{{
    {"\u0623", "\u0627"},  // أ
    {"\u0625", "\u0627"},  // إ
    {"\u0622", "\u0627"},  // آ
    {"\u0629", "\u0647"},  // ة
    {"\u0649", "\u064A"},  // ى
}};

}  // namespace

std::string foldForSearch(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    bool folded = false;
    for (const auto& f : kFolds) {
      if (utf8.substr(i, f.from.size()) == f.from) {
        out += f.to;
        i += f.from.size();
        folded = true;
        break;
      }
    }
    if (folded) continue;
    // Bytes of other multi-byte characters lie outside A to Z, so they pass unchanged.
    const char c = utf8[i++];
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

}  // namespace chamber
