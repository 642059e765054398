// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace chamber {

/// How the chamber numbers the certificates it issues: "<prefix>-<year>-<6 digits>", counted from 1 in
/// each year of the chamber's own time zone.
class IssuedNumbering {
 public:
  static constexpr std::int64_t kLargest = 999999;

  /// Throws std::invalid_argument for a prefix that is not 1-16 of A-Z and 0-9, or an unknown time zone
  /// (an IANA name such as "Asia/Hebron").
  IssuedNumbering(std::string prefix, std::string timeZone);

  /// The year of `when` on the chamber's calendar.
  int yearOf(std::chrono::system_clock::time_point when) const;
  /// The number of the `sequence`-th certificate of `year`; throws std::out_of_range past kLargest.
  std::string format(int year, std::int64_t sequence) const;

  const std::string& prefix() const { return prefix_; }

 private:
  std::string prefix_;
  std::string timeZone_;
};

}  // namespace chamber
