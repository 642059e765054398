// SPDX-License-Identifier: MIT
// The certificate the load tools write: every column filled, varied by a seed.
#pragma once

#include <string>
#include <vector>

#include "platform/data/Provider.h"

namespace load {

/// One full certificate in the given layout; the company column holds `company`, the key 0 (the server
/// assigns it).
inline std::vector<platform::data::FieldValue> certificateValues(
    const std::vector<platform::data::FieldDef>& fields, std::int32_t company, int seed) {
  constexpr int kDaysInMonth = 28;
  constexpr int kSecondsInMinute = 60;
  using platform::data::FieldType;
  std::vector<platform::data::FieldValue> out;
  int i = 0;
  for (const auto& f : fields) {
    ++i;
    platform::data::Value v;
    switch (f.type) {
      case FieldType::Integer:
        v = seed + i;
        break;
      case FieldType::Number:
        v = seed + i + 0.25;
        break;
      case FieldType::Text:
      case FieldType::Text8:
        v = platform::data::utf8Left("شهادة منشأ " + std::to_string(seed + i),
                                     static_cast<std::size_t>(f.size));
        break;
      case FieldType::Date:
        v = platform::data::Date{2024, 3, 1 + (seed + i) % kDaysInMonth};
        break;
      case FieldType::DateTime:
        v = platform::data::DateTime{{2024, 3, 1}, 10, 20, (seed + i) % kSecondsInMinute};
        break;
    }
    if (f.name == "COMID") v = company;
    if (f.name == "KARVENID") v = 0;
    out.push_back({f.name, v});
  }
  return out;
}

}  // namespace load
