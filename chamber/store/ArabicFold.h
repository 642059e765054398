// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace chamber {

/// The text a search compares: the Arabic letters that clerks write interchangeably made one (أ إ آ to ا,
/// ة to ه, ى to ي) and Latin letters in lower case. Other bytes, malformed UTF-8 included, stay as they are.
std::string foldForSearch(std::string_view utf8);

}  // namespace chamber
