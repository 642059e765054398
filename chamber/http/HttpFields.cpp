// SPDX-License-Identifier: MIT
#include "chamber/http/HttpFields.h"

#include <algorithm>
#include <cctype>

#include "chamber/http/Reply.h"

namespace chamber {

namespace {

// Splits query strings and Cookie headers into names and values. A query is cut at '&' and '='
// first, and each piece is then %-decoded and checked for control characters, so an escaped
// separator stays data and an escaped control character is still caught. Bad query input ends in a
// thrown badRequest, while a cookie lookup that matches nothing gives an empty string.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      // Both digits must lie inside the text: "%41" passes at i = 0 (2 < 3), "%4" is refused (2 >=
      // 2).
      if (i + 2 >= text.size()) throw badRequest("A bad %-escape in the query");
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) throw badRequest("A bad %-escape in the query");
      // For "%2F" this is 2 * 16 + 15 = 47, a '/'.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

/// Whether a text holds a control character: C0, DEL or C1 (U+0080 to U+009F in UTF-8).
bool holdsControl(std::string_view text) {
  constexpr unsigned char kSpace = 0x20;
  constexpr unsigned char kDelete = 0x7F;
  constexpr unsigned char kC1Lead = 0xC2;
  constexpr unsigned char kC1First = 0x80;
  constexpr unsigned char kC1Last = 0x9F;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, since a negative char from a UTF-8 byte would compare below kSpace and be refused.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < kSpace || c == kDelete) return true;
    // C2 85 is refused, but C2 A0 (no-break space) passes.
    if (c == kC1Lead && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= kC1First && next <= kC1Last) return true;
    }
  }
  return false;
}

}  // namespace

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::map<std::string, std::string> parseQuery(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (part.empty()) continue;
    const auto eq = part.find('=');
    std::string name = percentDecoded(part.substr(0, eq));
    // Only the first '=' splits: "a=b=c" gives "b=c", and a bare "a" gives an empty value.
    std::string value = eq == std::string_view::npos ? std::string() : percentDecoded(part.substr(eq + 1));
    // Checked before the value, because the next message quotes the name.
    if (holdsControl(name)) throw badRequest("A query parameter's name holds a control character");
    if (holdsControl(value)) throw badRequest("'" + name + "' holds a control character");
    // Names are compared decoded, so "a=1&%61=2" counts as a repeat.
    if (!out.emplace(std::move(name), std::move(value)).second)
      throw badRequest("A query parameter is given twice");
  }
  return out;
}

std::string cookieValue(const HttpRequest& req, std::string_view name) {
  std::string found;
  for (const auto& [header, value] : req.headers) {
    if (lower(header) != "cookie") continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto semi = rest.find(';');
      std::string_view part = rest.substr(0, semi);
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      const auto eq = part.find('=');
      // Unlike the header's name, the cookie's name must match in case, and its value is returned
      // undecoded.
      if (eq != std::string_view::npos && part.substr(0, eq) == name)
        found = std::string(part.substr(eq + 1));
    }
  }
  return found;
}

}  // namespace chamber
