// SPDX-License-Identifier: MIT
#include "chamber/mail/Message.h"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <stdexcept>

#include "chamber/mail/MailAddress.h"

namespace chamber::mail {

namespace {

/// The bytes of UTF-8 text an encoded word carries: 45 bytes are 60 base64 characters, which with
/// "=?UTF-8?B?" and "?=" keep the word within RFC 2047's 75.
constexpr std::size_t kWordBytes = 45;
constexpr std::size_t kLineBytes = 57;  // 76 base64 characters per line
constexpr std::size_t kIdBytes = 16;

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.find('\0'));
  return out;
}

bool continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

/// The weekday of a date (0 Sunday), by Sakamoto's rule.
int weekday(int y, int m, int d) {
  static constexpr std::array<int, 12> offset{0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + offset[static_cast<std::size_t>(m - 1)] + d) % 7;
}

/// RFC 5322's date: "Fri, 18 Dec 2026 10:53:50 +0000".
std::string mailDate(const platform::data::DateTime& t) {
  static constexpr std::array<const char*, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto& d = t.date;
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) throw std::invalid_argument("A message without its date");
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000",
                days[static_cast<std::size_t>(weekday(d.year, d.month, d.day))], d.day,
                months[static_cast<std::size_t>(d.month - 1)], d.year, t.hour, t.minute, t.second);
  return text;
}

/// "<hex@domain>", the domain a plain address's.
bool messageIdForm(std::string_view id) {
  if (id.size() < 3 || id.front() != '<' || id.back() != '>') return false;
  return !addressFault(id.substr(1, id.size() - 2));
}

}  // namespace

std::string encodedWords(std::string_view text) {
  std::string out;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = std::min(text.size(), start + kWordBytes);
    while (end < text.size() && end > start && continuation(static_cast<unsigned char>(text[end]))) --end;
    if (end == start) end = std::min(text.size(), start + kWordBytes);  // not UTF-8: cut anywhere
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64(text.substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

std::string base64Lines(std::string_view bytes) {
  std::string out;
  for (std::size_t start = 0; start < bytes.size(); start += kLineBytes)
    out += base64(bytes.substr(start, kLineBytes)) + "\r\n";
  return out;
}

std::string newMessageId(std::string_view domain) {
  std::array<unsigned char, kIdBytes> random{};
  randombytes_buf(random.data(), random.size());
  std::array<char, kIdBytes * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
  return "<" + std::string(hex.data()) + "@" + std::string(domain) + ">";
}

std::string domainOf(std::string_view address, std::string_view fallback) {
  const auto at = address.find('@');
  if (at == std::string_view::npos || addressFault(address)) return std::string(fallback);
  return std::string(address.substr(at + 1));
}

std::string compose(const Message& message, std::string_view from) {
  if (addressFault(from)) throw std::invalid_argument("The sender's address is no plain address");
  if (addressFault(message.to)) throw std::invalid_argument("The recipient's address is no plain address");
  if (!messageIdForm(message.messageId)) throw std::invalid_argument("A message without a proper Message-ID");
  std::string body;
  for (const char c : message.body) {
    if (c == '\r') continue;  // every line end becomes CRLF, whatever it was
    if (c == '\n') body += '\r';
    body += c;
  }
  return "From: " + std::string(from) + "\r\nTo: " + message.to + "\r\nSubject: " +
         encodedWords(message.subject) + "\r\nDate: " + mailDate(message.queuedUtc) +
         "\r\nMessage-ID: " + message.messageId +
         "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
         "Content-Transfer-Encoding: base64\r\nAuto-Submitted: auto-generated\r\n\r\n" +
         base64Lines(body);
}

}  // namespace chamber::mail
