// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace chamber {

/// What a CSV export starts with, so that spreadsheets read it as UTF-8.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

/// One RFC 4180 record ending in CRLF. A cell with a comma, quote, CR or LF is quoted; a cell that a
/// spreadsheet would take for a formula (starting with = + - @, tab or CR) gets a leading apostrophe first.
std::string csvLine(const std::vector<std::string>& cells);

}  // namespace chamber
