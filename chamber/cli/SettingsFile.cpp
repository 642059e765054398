// SPDX-License-Identifier: MIT
#include "chamber/cli/SettingsFile.h"

#include <fstream>
#include <stdexcept>
#include <string_view>

namespace chamber {

namespace {

// Turns settings text into key, value and line-number entries, in the order read and with repeated
// keys kept. The file reader opens the path and passes the parser its stream, with the path as the
// name that errors carry.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::vector<Setting> parseSettings(std::istream& in, const std::string& name) {
  std::vector<Setting> settings;
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    const std::string_view content = trimmed(text);
    if (content.empty() || content.front() == '#') continue;
    const auto equals = content.find('=');
    const std::string_view key = trimmed(content.substr(0, equals));
    // This check must come before the value is cut: with no '=', equals + 1 wraps round to 0 and
    // the whole line would become the value.
    if (equals == std::string_view::npos || key.empty())
      throw std::runtime_error(name + ":" + std::to_string(line) + ": expected 'key = value'");
    settings.push_back({std::string(key), std::string(trimmed(content.substr(equals + 1))), line});
  }
  return settings;
}

std::vector<Setting> readSettingsFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("Cannot read the settings file " + path);
  return parseSettings(in, path);
}

}  // namespace chamber
