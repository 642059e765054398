// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chamber::mail {

/// The most addresses a company has for the chamber's decisions.
inline constexpr std::size_t kMostAddresses = 10;

/// Why `address` is no single plain address (`local@domain.tld`, ASCII letters, digits and
/// `.!#$%&*+/=?^_{|}~-` before the '@', letters, digits, '-' and dots after it, at most 254 characters);
/// nullopt when it is one. Whatever could end a header line, add a recipient or hide one (CR, LF, a comma
/// or semicolon list, blanks, quotes, angle brackets, parentheses, backslashes, a display name) is refused.
std::optional<std::string> addressFault(std::string_view address);

/// A company's list as given: each address checked, none twice, at most kMostAddresses. Throws
/// DomainError (BadInput) naming the first address refused and why.
std::vector<std::string> checkedAddresses(const std::vector<std::string>& addresses);

}  // namespace chamber::mail
