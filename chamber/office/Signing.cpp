// SPDX-License-Identifier: MIT
#include "chamber/office/Signing.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

namespace chamber {

namespace {

// Makes, loads and uses an Ed25519 key through libsodium. load() and create() both end in the
// private constructor, which expands a 32-byte seed into the secret key and derives the public
// key's text and id from it. Binary values become text through toBase64() and come back through
// fromBase64(), which insists on an exact length. libsodium must be initialised before use, so the
// functions that can be called without a SigningKey call requireSodium() first, while sign()
// relies on load() or create() having done so.
constexpr std::string_view kKeyTag = "ed25519:";
constexpr std::size_t kSeedBytes = crypto_sign_SEEDBYTES;
// 18 bytes are 144 bits, which divide evenly into 24 characters of 6 bits, so the last character
// carries no unused bits.
constexpr std::size_t kCodeBytes = 18;
constexpr std::size_t kIdBytes = 8;
constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kOthersBits = 077;
constexpr std::size_t kLongestKeyFile = 256;

void requireSodium() {
  // sodium_init() returns 1 when it has already run, so only a negative result is a failure and
  // repeated calls do no harm.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

std::string toBase64(const unsigned char* bytes, std::size_t length) {
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The encoded length counts a terminating zero: 32 bytes need 43 characters and a buffer of 44.
  // The resize below cuts that zero off.
  std::string out(sodium_base64_ENCODED_LEN(length, variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, length, variant);
  out.resize(std::strlen(out.c_str()));
  return out;
}

/// The bytes of a base64url text of exactly `length` bytes; nullopt for anything else.
std::optional<std::vector<unsigned char>> fromBase64(std::string_view text, std::size_t length) {
  std::vector<unsigned char> out(length);
  std::size_t written = 0;
  const char* end = nullptr;
  // Because `end` is passed, the decoder may stop at a foreign character and still report success,
  // so the comparison of `end` with the text's end is what refuses trailing characters. The test
  // of `written` refuses a text that is too short; one that is too long does not fit the buffer
  // and fails.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      written != length || end != text.data() + text.size())
    return std::nullopt;
  return out;
}

std::string errnoText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

SigningKey::SigningKey(const std::array<unsigned char, 32>& seed) {
  static_assert(sizeof seed == kSeedBytes);
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pub{};
  // Fills `secret_` with 64 bytes, the form crypto_sign_detached() expects, and not just with the
  // seed. The id is computed from `publicKey_`, so that has to be set first.
  crypto_sign_seed_keypair(pub.data(), secret_.data(), seed.data());
  publicKey_ = toBase64(pub.data(), pub.size());
  id_ = keyIdOf(publicKey_);
}

SigningKey::SigningKey(SigningKey&& other) noexcept
    : secret_(other.secret_), publicKey_(std::move(other.publicKey_)), id_(std::move(other.id_)) {
  // Moving a std::array copies its bytes, so the source is wiped here; otherwise the secret would
  // stay in the moved-from object until its destructor runs.
  sodium_memzero(other.secret_.data(), other.secret_.size());
}

SigningKey::~SigningKey() {
  sodium_memzero(secret_.data(), secret_.size());
}

SigningKey SigningKey::load(const std::string& path) {
  requireSodium();
  // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_CLOEXEC keeps the
  // descriptor out of programs this process starts.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw std::runtime_error(errnoText("Cannot read the signing key", path));
  struct stat info {};
  std::string text(kLongestKeyFile, '\0');
  // The mode is taken from the open descriptor, not from the path, so it belongs to the very file
  // that is read even if the path is replaced meanwhile.
  const bool statted = ::fstat(fd, &info) == 0;
  // A valid line takes 8 characters of tag, 43 of seed and a newline, 52 bytes in all, well within
  // the buffer of 256.
  const ssize_t got = ::read(fd, text.data(), text.size());
  ::close(fd);
  if (!statted || got < 0) throw std::runtime_error(errnoText("Cannot read the signing key", path));
  // A mode of 0640 leaves 040 under the mask and is refused; 0600 and 0400 leave nothing and pass.
  if ((info.st_mode & kOthersBits) != 0)
    throw std::runtime_error("The signing key " + path + " must be readable by its owner only (mode 0600)");
  text.resize(static_cast<std::size_t>(got));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.starts_with(kKeyTag)) throw std::runtime_error("The signing key " + path + " is not an Ed25519 key");
  const auto seed = fromBase64(std::string_view(text).substr(kKeyTag.size()), kSeedBytes);
  if (!seed) throw std::runtime_error("The signing key " + path + " is damaged");
  std::array<unsigned char, kSeedBytes> bytes{};
  std::copy(seed->begin(), seed->end(), bytes.begin());
  SigningKey key(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return key;
}

SigningKey SigningKey::create(const std::string& path) {
  requireSodium();
  std::array<unsigned char, kSeedBytes> seed{};
  randombytes_buf(seed.data(), seed.size());
  const std::string text = std::string(kKeyTag) + toBase64(seed.data(), seed.size()) + "\n";
  // O_EXCL makes the check for an existing file and its creation one step, so two processes cannot
  // both create the key. The mode is given at creation, so the file is at no time open to others.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kOwnerOnly);
  if (fd < 0) {
    if (errno == EEXIST)
      throw std::runtime_error("A signing key already exists at " + path + "; it is never replaced");
    throw std::runtime_error(errnoText("Cannot create the signing key", path));
  }
  // The key counts as written only when the whole text was accepted and fsync() succeeded, so that
  // no key is handed out that a power failure could still lose.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       ::fsync(fd) == 0;
  ::close(fd);
  // The incomplete file is removed, since it would make the next create() fail with EEXIST.
  if (!written) {
    ::unlink(path.c_str());
    throw std::runtime_error(errnoText("Cannot write the signing key", path));
  }
  SigningKey key(seed);
  sodium_memzero(seed.data(), seed.size());
  return key;
}

std::string SigningKey::sign(std::string_view message) const {
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  // The length is not asked for, as an Ed25519 signature has 64 bytes; in base64url that makes 86
  // characters.
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), secret_.data());
  return toBase64(signature.data(), signature.size());
}

std::string keyIdOf(std::string_view publicKeyBase64) {
  requireSodium();
  const auto pub = fromBase64(publicKeyBase64, crypto_sign_PUBLICKEYBYTES);
  if (!pub) throw std::invalid_argument("Not an Ed25519 public key");
  std::array<unsigned char, kIdBytes> hash{};
  // BLAKE2b takes the output length into its computation, so a change of kIdBytes would give every
  // key a wholly different id, not a longer or shorter form of the same one.
  crypto_generichash(hash.data(), hash.size(), pub->data(), pub->size(), nullptr, 0);
  // sodium_bin2hex() also writes a terminating zero: 8 bytes need 17 characters, of which the last
  // is dropped below.
  std::string hex(hash.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), hash.data(), hash.size());
  hex.pop_back();
  return hex;
}

bool verifySignature(std::string_view publicKeyBase64, std::string_view message,
                     std::string_view signatureBase64) {
  requireSodium();
  const auto pub = fromBase64(publicKeyBase64, crypto_sign_PUBLICKEYBYTES);
  const auto signature = fromBase64(signatureBase64, crypto_sign_BYTES);
  // Both lengths must be right before the next call, which takes plain pointers and reads 64 and
  // 32 bytes without checking.
  if (!pub || !signature) return false;
  return crypto_sign_verify_detached(signature->data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), pub->data()) == 0;
}

std::string newVerificationCode() {
  requireSodium();
  std::array<unsigned char, kCodeBytes> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  return toBase64(bytes.data(), bytes.size());
}

}  // namespace chamber
