// SPDX-License-Identifier: MIT
#include "chamber/office/Secrets.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace chamber {

namespace {

// 32 random bytes make a token of 64 hex characters.
constexpr std::size_t kTokenBytes = 32;
constexpr std::size_t kPasswordLength = 16;

void ensureSodium() {
  // sodium_init() answers 1 when the library is already initialised, so only a negative result is
  // a failure and repeated calls are fine.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

std::string toHex(const unsigned char* data, std::size_t size) {
  // sodium_bin2hex() also writes a terminating NUL, hence the extra character that is removed
  // again below.
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), data, size);
  hex.pop_back();
  return hex;
}

}  // namespace

std::string hashPassword(const std::string& password) {
  ensureSodium();
  std::array<char, crypto_pwhash_STRBYTES> out{};
  // The resulting text carries its algorithm, salt and cost, so verifyPassword() needs nothing
  // else stored.
  if (crypto_pwhash_str_alg(out.data(), password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("Not enough memory to hash a password");
  return out.data();
}

bool verifyPassword(const std::string& hash, const std::string& password) {
  ensureSodium();
  // A malformed hash gives false, just like a wrong password.
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string newSessionToken() {
  ensureSodium();
  std::array<unsigned char, kTokenBytes> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  return toHex(bytes.data(), bytes.size());
}

std::string tokenHash(const std::string& token) {
  return contentHash(token);
}

// Unkeyed and unsalted, so equal input gives an equal digest and a session can be found by its
// token's hash.
std::string contentHash(const std::string& token) {
  ensureSodium();
  std::array<unsigned char, crypto_generichash_BYTES> digest{};
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  return toHex(digest.data(), digest.size());
}

std::string newPassword() {
  ensureSodium();
  // Leaves out I, O, l, 0 and 1, which are easily misread. randombytes_uniform() picks among the
  // 57 characters without modulo bias.
  constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::string out;
  for (std::size_t i = 0; i < kPasswordLength; ++i)
    out += kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))];
  return out;
}

}  // namespace chamber
