// SPDX-License-Identifier: MIT
#include "chamber/mail/MailAddress.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "chamber/store/Errors.h"

namespace chamber::mail {

namespace {

constexpr std::size_t kLongestAddress = 254;
constexpr std::size_t kLongestLocalPart = 64;
constexpr std::size_t kLongestLabel = 63;

bool letterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

/// The characters of a dot-atom before the '@', without the quote characters (' and `).
bool localCharacter(char c) {
  return letterOrDigit(c) || std::string_view(".!#$%&*+/=?^_{|}~-").find(c) != std::string_view::npos;
}

std::optional<std::string> localFault(std::string_view local) {
  if (local.empty()) return "nothing before the '@'";
  if (local.size() > kLongestLocalPart) return "more than 64 characters before the '@'";
  if (!std::all_of(local.begin(), local.end(), localCharacter))
    return "a character that an address may not hold before the '@'";
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos)
    return "a dot at the start or end, or two dots together, before the '@'";
  return std::nullopt;
}

std::optional<std::string> domainFault(std::string_view domain) {
  if (domain.find('.') == std::string_view::npos) return "a domain without a dot";
  for (std::string_view rest = domain; ;) {
    const auto dot = rest.find('.');
    const std::string_view label = rest.substr(0, dot);
    if (label.empty() || label.size() > kLongestLabel) return "an empty or too long part of the domain";
    if (!std::all_of(label.begin(), label.end(), [](char c) { return letterOrDigit(c) || c == '-'; }))
      return "a character that a domain may not hold";
    if (label.front() == '-' || label.back() == '-') return "a part of the domain that starts or ends with '-'";
    if (dot == std::string_view::npos) break;
    rest = rest.substr(dot + 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> addressFault(std::string_view address) {
  if (address.empty()) return "an empty address";
  if (address.size() > kLongestAddress) return "more than 254 characters";
  if (std::any_of(address.begin(), address.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
    return "a blank or a control character (a line break among them)";
  if (address.find_first_of(",;") != std::string_view::npos) return "a list where one address is expected";
  if (address.find_first_of("<>\"'`()\\[]:") != std::string_view::npos)
    return "quotes, brackets or a display name where a plain address is expected";
  const auto at = address.find('@');
  if (at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos)
    return "not exactly one '@'";
  if (auto fault = localFault(address.substr(0, at))) return fault;
  return domainFault(address.substr(at + 1));
}

std::vector<std::string> checkedAddresses(const std::vector<std::string>& addresses) {
  if (addresses.size() > kMostAddresses)
    throw badInput("A company has at most " + std::to_string(kMostAddresses) + " addresses for decisions");
  std::set<std::string> seen;
  for (const std::string& address : addresses) {
    // The refused text is not repeated: it may hold what a terminal or a log would take as a line break.
    if (const auto fault = addressFault(address))
      throw badInput("Address " + std::to_string(seen.size() + 1) + " is refused: " + *fault);
    std::string folded = address;
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!seen.insert(folded).second)
      throw badInput("Address " + std::to_string(seen.size() + 1) + " is given twice");
  }
  return addresses;
}

}  // namespace chamber::mail
