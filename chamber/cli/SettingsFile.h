// SPDX-License-Identifier: MIT
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace chamber {

/// One line of a settings file: `key = value`.
struct Setting {
  std::string key;
  std::string value;
  int line = 0;
};

/// Reads a settings file such as /etc/origin-server/origin-server.conf: one `key = value` per line, the
/// key and the value trimmed of blanks, the value possibly empty and possibly holding '=' itself (a
/// PostgreSQL URI with parameters). Blank lines and lines whose first non-blank character is '#' are
/// skipped. Throws std::runtime_error naming `name` and the line of a line that has no key.
std::vector<Setting> parseSettings(std::istream& in, const std::string& name);
/// The same, from a file; throws std::runtime_error when it cannot be read.
std::vector<Setting> readSettingsFile(const std::string& path);

}  // namespace chamber
