// SPDX-License-Identifier: MIT
#include "chamber/staff/Csv.h"

namespace chamber {

namespace {

// Builds one CSV record: csvLine() joins the cells with commas, and appendCell() puts an
// apostrophe before a cell that this function flags, then quotes it if needed. Only the first
// character counts, so the number -5 is flagged too and written as '-5.
bool readAsFormula(std::string_view cell) {
  if (cell.empty()) return false;
  switch (cell.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

void appendCell(std::string& out, std::string_view cell) {
  // The apostrophe is added before the quoting, so that it ends up inside the quotes: the cell
  // =A1,B1 becomes "'=A1,B1".
  std::string text = readAsFormula(cell) ? "'" + std::string(cell) : std::string(cell);
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (const char c : text) {
    // A quote within a quoted cell is doubled, so that a reader does not take it for the cell's
    // end.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string csvLine(const std::vector<std::string>& cells) {
  std::string out;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += ',';
    appendCell(out, cells[i]);
  }
  out += "\r\n";
  return out;
}

}  // namespace chamber
