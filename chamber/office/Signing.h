// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace chamber {

/// The chamber's Ed25519 key, with which it signs the document of each certificate it issues. The key
/// file holds the key's 32-byte seed, base64url on one line after "ed25519:"; it is readable by its owner
/// only. The id names the public key, so that a verifier picks the right one of the keys published.
class SigningKey {
 public:
  /// Reads the key file; throws std::runtime_error when it is missing, malformed, or open to others.
  static SigningKey load(const std::string& path);
  /// Makes a new key in a new file of mode 0600; throws std::runtime_error when the file exists, so
  /// that a key is never replaced silently.
  static SigningKey create(const std::string& path);

  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
  SigningKey(SigningKey&& other) noexcept;
  SigningKey& operator=(SigningKey&&) = delete;
  ~SigningKey();

  const std::string& id() const { return id_; }
  /// The public key, base64url without padding.
  const std::string& publicKey() const { return publicKey_; }
  /// The detached signature of `message`, base64url without padding.
  std::string sign(std::string_view message) const;

 private:
  explicit SigningKey(const std::array<unsigned char, 32>& seed);

  std::array<unsigned char, 64> secret_{};
  std::string publicKey_;
  std::string id_;
};

/// The id of a public key (base64url): 16 hex digits of the BLAKE2b hash of its bytes; throws
/// std::invalid_argument for a text that is not a public key.
std::string keyIdOf(std::string_view publicKeyBase64);
/// True when `signatureBase64` is the signature of `message` by `publicKeyBase64`; false for any text
/// that is not a well-formed key or signature.
bool verifySignature(std::string_view publicKeyBase64, std::string_view message,
                     std::string_view signatureBase64);
/// A fresh random verification code: 144 bits, 24 base64url characters.
std::string newVerificationCode();

}  // namespace chamber
