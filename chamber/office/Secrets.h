// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace chamber {

/// An argon2id hash (libsodium's encoded form, parameters included) of a password.
std::string hashPassword(const std::string& password);
bool verifyPassword(const std::string& hash, const std::string& password);

/// A fresh random session token (hex), and the hash under which the store keeps it: a stolen database
/// yields no usable token.
std::string newSessionToken();
std::string tokenHash(const std::string& token);
/// A digest (hex) of any text, to compare two texts by what is stored of them.
std::string contentHash(const std::string& text);

/// A fresh random password of letters and digits.
std::string newPassword();

}  // namespace chamber
