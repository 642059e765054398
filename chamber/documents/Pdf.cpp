// SPDX-License-Identifier: MIT
#include "chamber/documents/Pdf.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <sodium.h>

#include <array>
#include <fstream>
#include <set>
#include <string_view>

#include "chamber/http/Reply.h"

namespace chamber {

namespace {

// Decides whether a file is an acceptable PDF, and hashes files. The check looks for the header,
// has qpdf parse the file, then walks its objects and trailer, judging each dictionary it meets; a
// refusal leaves as a RequestError. Hashing stands apart and reads the raw bytes through
// libsodium.
constexpr std::size_t kReadPiece = 64 * 1024;
/// A PDF's header is within its first 1024 bytes (ISO 32000-2, 7.5.2, as readers accept it).
constexpr std::size_t kHeaderWindow = 1024;
/// Direct objects nest this deep at most in a file the chamber takes.
constexpr int kMaxNesting = 64;

[[noreturn]] void refuse(const std::string& why) {
  throw RequestError(Status::UnprocessableContent, why);
}

/// What makes a dictionary unacceptable; empty when nothing does.
std::string forbiddenIn(QPDFObjectHandle dict) {
  if (dict.hasKey("/JS") || dict.hasKey("/JavaScript")) return "JavaScript";
  if (auto s = dict.getKey("/S"); s.isName()) {
    if (s.getName() == "/JavaScript") return "JavaScript";
    if (s.getName() == "/Launch") return "a launch action";
  }
  if (dict.hasKey("/EmbeddedFiles") || dict.hasKey("/EF")) return "an embedded file";
  if (auto type = dict.getKey("/Type"); type.isName() && type.getName() == "/EmbeddedFile")
    return "an embedded file";
  if (auto subtype = dict.getKey("/Subtype"); subtype.isName() && subtype.getName() == "/FileAttachment")
    return "an embedded file";
  return {};
}

/// Looks through an object and the direct objects within it; indirect ones are each looked at on their own.
void inspect(QPDFObjectHandle object, int depth) {
  // Depth starts at 0, so an object at 64 is still looked at and one at 65 is refused; this also
  // bounds the recursion's use of the stack.
  if (depth > kMaxNesting) refuse("The PDF is damaged: its objects nest too deep");
  if (object.isStream()) return inspect(object.getDict(), depth + 1);
  if (object.isDictionary()) {
    if (const std::string found = forbiddenIn(object); !found.empty())
      refuse("The PDF carries " + found + ", which the chamber does not accept");
    // Leaving out indirect values keeps cycles, such as a page's /Parent, from recursing without
    // end; checkPdf brings those objects here in their own turn.
    for (auto& [key, value] : object.getDictAsMap())
      if (!value.isIndirect()) inspect(value, depth + 1);
  } else if (object.isArray()) {
    for (auto& item : object.getArrayAsVector())
      if (!item.isIndirect()) inspect(item, depth + 1);
  }
}

bool startsAsPdf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(kHeaderWindow, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head.find("%PDF-") != std::string::npos;
}

}  // namespace

PdfFacts checkPdf(const std::filesystem::path& file) {
  if (!startsAsPdf(file)) throw RequestError(Status::UnsupportedMediaType, "The document is not a PDF");
  QPDF pdf;
  // This only stops the printing: warnings are still collected for anyWarnings below. With
  // recovery off, a broken cross-reference table is an error instead of something qpdf repairs.
  pdf.setSuppressWarnings(true);
  pdf.setAttemptRecovery(false);
  PdfFacts facts;
  try {
    pdf.processFile(file.c_str());
    if (pdf.isEncrypted()) refuse("The PDF is encrypted: the chamber takes documents it can read as they are");
    for (auto& object : pdf.getAllObjects()) inspect(object, 0);
    // With a classic cross-reference table the trailer is not a numbered object, so it needs a
    // look of its own.
    inspect(pdf.getTrailer(), 0);
    facts.pages = static_cast<int>(pdf.getAllPages().size());
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password)
      refuse("The PDF is encrypted: the chamber takes documents it can read as they are");
    refuse("The PDF is damaged");
  } catch (const RequestError&) {
    // Rethrown unchanged, so that the reason given by refuse or inspect reaches the caller.
    throw;
  } catch (const std::exception&) {
    refuse("The PDF is damaged");
  }
  // Asked after the objects and pages have been read, since reading them can add warnings too.
  if (pdf.anyWarnings()) refuse("The PDF is damaged");
  if (facts.pages == 0) refuse("The PDF has no page");
  return facts;
}

std::string fileSha256(const std::filesystem::path& file) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("The received document cannot be read");
  std::string piece(kReadPiece, '\0');
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    // The last read usually fails at the file's end yet still fills part of the piece: 100 KiB
    // comes as 65536 and then 36864 bytes, and both must be hashed.
    const auto got = in.gcount();
    if (got > 0)
      crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(piece.data()),
                                static_cast<unsigned long long>(got));
  }
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  std::string hex(digest.size() * 2, '\0');
  // 32 digest bytes make 64 digits; the extra byte of room is for the terminating zero, which
  // lands on the string's own terminator.
  sodium_bin2hex(hex.data(), hex.size() + 1, digest.data(), digest.size());
  return hex;
}

}  // namespace chamber
