// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <vector>

namespace load {

inline constexpr double kP50 = 0.50;
inline constexpr double kP99 = 0.99;

/// The value at fraction `p` (0..1) of the sorted values, nearest rank; 0 for none.
inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(rank, values.size() - 1)];
}

}  // namespace load
