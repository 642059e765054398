// SPDX-License-Identifier: MIT
#include "chamber/documents/DocumentRoutes.h"

#include <algorithm>
#include <cctype>

#include "chamber/documents/Pdf.h"
#include "chamber/http/HttpFields.h"
#include "chamber/http/Reply.h"
#include "platform/remote/Wire.h"

namespace chamber {

namespace {

// Takes a PDF upload from request to stored document, and sends stored documents back. An upload
// passes the cheap checks of query, name, key and size first; only then do the structure check and
// the hash read the spooled file, and what they find goes with its path to attachDocument.
// Documents go out as JSON descriptions or as a stream that fetches one chunk per call.
constexpr std::size_t kMaxNameBytes = 200;

/// The file's own name as a company gave it: no folders, no control characters, and not too long (cut
/// at a character's start).
std::string cleanName(const std::string& given) {
  // The name starts after the last slash or backslash, or at 0 when there is none: "docs/a.pdf"
  // gives "a.pdf", and "docs/" gives an empty name, which receiveDocument refuses.
  std::string name = given.substr(given.find_last_of("/\\") == std::string::npos ? 0
                                                                                  : given.find_last_of("/\\") + 1);
  // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and be
  // erased as control characters.
  std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < ' ' || c == 0x7f; });
  if (name.size() > kMaxNameBytes) {
    // name[cut] is the first byte to go; while it continues a character, the cut moves back. A
    // three-byte character at 199 to 201 moves it from 200 to 199, so the character is dropped
    // whole.
    std::size_t cut = kMaxNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name;
}

}  // namespace

nlohmann::json documentJson(const DocumentInfo& d) {
  return {{"id", d.id},           {"kind", d.kind},         {"name", d.name},
          {"size", d.size},       {"pages", d.pages},       {"sha256", d.sha256},
          {"attachedBy", d.attachedBy}, {"attachedAt", d.attachedAtUtc.iso()}};
}

nlohmann::json documentsJson(const std::vector<DocumentInfo>& documents) {
  auto list = nlohmann::json::array();
  for (const auto& d : documents) list.push_back(documentJson(d));
  return {{"documents", list}};
}

DocumentInfo receiveDocument(Database& db, const HttpRequest& req, std::int32_t certificate,
                             const DocumentLimits& limits, const DocumentChanger& changer) {
  if (!req.spooled) throw badRequest("A document is sent as the request's body");
  const auto query = parseQuery(req.query);
  const auto kind = query.find("kind");
  if (kind == query.end() || std::none_of(std::begin(kDocumentKinds), std::end(kDocumentKinds),
                                          [&](const char* k) { return kind->second == k; }))
    throw badRequest("A document's kind is invoice, packing-list or other");
  const auto nameParam = query.find("name");
  const std::string name = nameParam == query.end() ? std::string() : cleanName(nameParam->second);
  if (name.empty()) throw badRequest("A document needs its file's name");
  const std::string key = idempotencyKey(req);
  if (req.spooled->size == 0) throw RequestError(Status::UnsupportedMediaType, "The document is not a PDF");
  if (req.spooled->size > limits.maxBytes)
    throw RequestError(Status::PayloadTooLarge,
                       "The upload is larger than " + std::to_string(limits.maxBytes) + " bytes");
  const PdfFacts facts = checkPdf(req.spooled->path);
  NewDocument document;
  document.certificate = certificate;
  document.kind = kind->second;
  document.name = name;
  document.sha256 = fileSha256(req.spooled->path);
  document.size = static_cast<std::int32_t>(req.spooled->size);
  document.pages = facts.pages;
  document.idempotencyKey = key;
  return attachDocument(db, document, req.spooled->path, limits, changer);
}

HttpResponse documentAnswer(DatabasePool& pool, const DocumentInfo& document) {
  HttpResponse res;
  res.contentType = "application/pdf";
  // The name travels as RFC 8187 UTF-8, every byte outside the safe letters %-escaped.
  std::string encoded;
  for (const unsigned char c : document.name) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      encoded += static_cast<char>(c);
    } else {
      constexpr const char* kHex = "0123456789ABCDEF";
      encoded += '%';
      // c is unsigned, so both halves index 0 to 15: 0xC3 becomes %C3.
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  res.headers = {{"Content-Disposition", "inline; filename=\"document.pdf\"; filename*=UTF-8''" + encoded},
                 {"Content-Security-Policy", "sandbox; default-src 'none'; object-src 'self'; plugin-types "
                                             "application/pdf"},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Cache-Control", "private, no-store"}};
  // Shared by pointer, so that a copy of the callable goes on from the same chunk number.
  auto next = std::make_shared<std::int32_t>(0);
  // The pool must outlive the answer, while the hash is copied because the document may be gone by
  // then. Each call borrows its own connection, so none is held while the client takes a piece.
  // Chunks count from 0, and the first one not found ends the stream.
  res.stream = [&pool, sha = document.sha256, next](std::string& piece) {
    auto db = pool.acquire();
    auto chunk = documentChunk(*db, sha, (*next)++);
    if (!chunk) return false;
    piece = std::move(*chunk);
    return true;
  };
  return res;
}

}  // namespace chamber
