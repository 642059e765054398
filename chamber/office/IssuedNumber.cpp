// SPDX-License-Identifier: MIT
#include "chamber/office/IssuedNumber.h"

#include <date/tz.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace chamber {

namespace {

// Turns an instant into a year of the chamber's calendar, and a year and sequence into an issued
// number. Prefix and time zone are checked at construction; no counter is kept, so the caller
// supplies the sequence.
constexpr std::size_t kLongestPrefix = 16;

bool validPrefix(std::string_view prefix) {
  return !prefix.empty() && prefix.size() <= kLongestPrefix &&
         std::all_of(prefix.begin(), prefix.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

const date::time_zone& zoneNamed(const std::string& name) {
  try {
    return *date::locate_zone(name);
  } catch (const std::runtime_error&) {
    throw std::invalid_argument("Unknown time zone '" + name + "'");
  }
}

}  // namespace

IssuedNumbering::IssuedNumbering(std::string prefix, std::string timeZone)
    : prefix_(std::move(prefix)), timeZone_(std::move(timeZone)) {
  if (!validPrefix(prefix_))
    throw std::invalid_argument("The number prefix must be 1 to 16 of the letters A-Z and digits 0-9");
  // Called only for its exception, so an unknown zone fails here and not when a year is first
  // needed.
  zoneNamed(timeZone_);
}

int IssuedNumbering::yearOf(std::chrono::system_clock::time_point when) const {
  // At UTC+2, 22:30 UTC on 31 December 2024 is already 00:30 on 1 January, giving 2025.
  const auto local = zoneNamed(timeZone_).to_local(when);
  const date::year_month_day day{date::floor<date::days>(local)};
  return static_cast<int>(day.year());
}

std::string IssuedNumbering::format(int year, std::int64_t sequence) const {
  if (sequence < 1 || sequence > kLargest)
    throw std::out_of_range("The issued numbers of " + std::to_string(year) + " are used up");
  // The range check above leaves at most six digits, which fit with the terminator; 42 becomes
  // 000042.
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(sequence));
  return prefix_ + "-" + std::to_string(year) + "-" + digits;
}

}  // namespace chamber
