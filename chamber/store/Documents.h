// SPDX-License-Identifier: MIT
// A certificate's supporting documents in the store: each file kept once under its SHA-256, in chunks of
// kDocumentChunkBytes (a BLOB, on PostgreSQL bytea), so that neither writing nor reading one holds more
// than a chunk in memory; and each certificate's documents (kind, name, who attached it and when).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chamber/store/Audit.h"
#include "chamber/store/Database.h"

namespace chamber {

/// The size of the pieces a document is stored and read in.
inline constexpr std::size_t kDocumentChunkBytes = 256 * 1024;

/// How much a certificate may carry.
struct DocumentLimits {
  std::uint64_t maxBytes = 10 * 1024 * 1024;  ///< one document
  int perCertificate = 10;                    ///< documents on one certificate
  std::uint64_t bytesPerCertificate = 30 * 1024 * 1024;
};

/// One document of a certificate as its lists show it.
struct DocumentInfo {
  std::int32_t id = 0;
  std::int32_t certificate = 0;
  std::string kind;  ///< "invoice", "packing-list" or "other"
  std::string name;  ///< the file's name as the company gave it
  std::int32_t size = 0;
  std::int32_t pages = 0;
  std::string sha256;  ///< lower-case hex
  std::string attachedBy;
  DateTime attachedAtUtc;
};

/// A checked document about to be attached.
struct NewDocument {
  std::int32_t certificate = 0;
  std::string kind;
  std::string name;
  std::string sha256;
  std::int32_t size = 0;
  std::int32_t pages = 0;
  /// The Idempotency-Key it came with (empty: none): the same key on the same certificate again answers
  /// the document it attached then and attaches nothing.
  std::string idempotencyKey;
};

/// Who changes a certificate's documents: a company, only its own while it may change the certificate.
struct DocumentChanger {
  AuditContext by;
  std::int32_t company = 0;
};

/// A certificate's owner and state, nullopt when there is no such certificate.
struct CertificateOwner {
  std::int32_t company = 0;
  std::optional<std::int32_t> state;  ///< nullopt: empty (not sent yet)
};
std::optional<CertificateOwner> certificateOwner(Database& db, std::int32_t certificate);

/// The documents of a certificate, in the order they were attached.
std::vector<DocumentInfo> certificateDocuments(Database& db, std::int32_t certificate);
/// One document of a certificate; nullopt when the certificate has no document of that id.
std::optional<DocumentInfo> certificateDocument(Database& db, std::int32_t certificate, std::int32_t id);
/// Piece `index` (from 0) of a stored file; nullopt past its last.
std::optional<std::string> documentChunk(Database& db, const std::string& sha256, std::int32_t index);

/// Attaches the file at `file` (already checked: `document` says what it is) in one write transaction,
/// with its audit line; the file's bytes are stored only when no certificate has the same file yet.
/// Throws DomainError when the certificate is missing (NotFound), is another company's (NotAllowed), is
/// no longer the company's to change (Conflict), or would carry more than `limits` allow (Conflict).
DocumentInfo attachDocument(Database& db, const NewDocument& document, const std::filesystem::path& file,
                            const DocumentLimits& limits, const DocumentChanger& changer);

/// Removes a document from a certificate in one write transaction, with its audit line; the stored file
/// goes when no certificate uses it any more. Refuses as attachDocument does; NotFound for no such
/// document.
void removeDocument(Database& db, std::int32_t certificate, std::int32_t id, const DocumentChanger& changer);

/// Removes every document of a certificate being deleted, in the caller's transaction (audit lines and
/// the files no certificate uses any more included).
void removeCertificateDocuments(Database& db, std::int32_t certificate, const AuditContext& by);

/// The tables, in their present form.
std::string documentTables(Dialect dialect);

}  // namespace chamber
