// SPDX-License-Identifier: MIT
#include "chamber/store/Documents.h"

#include <fstream>

#include "chamber/store/Errors.h"
#include "chamber/store/Sql.h"
#include "server/Contract.h"

namespace chamber {

namespace {

// Attaches, lists, reads and removes the documents of certificates. attachDocument and
// removeDocument each open a write transaction, lock and check the certificate, then change rows,
// write the audit line and commit; a throw on the way rolls everything back. Bytes are shared
// between certificates by hash: storeFile adds them at first use, and dropFileIfUnused deletes
// them after the last detach. Those two meet on the lock of the document_file row, which keeps a
// file from vanishing while another certificate starts to use it.
constexpr const char* kDocumentColumns =
    "d.id, d.certificate, d.kind, d.name, f.size, f.pages, d.sha256, d.attached_name, d.attached_at";
// One type for each of kDocumentColumns, in the same order; documentOf reads by these positions,
// so all three change together.
const std::vector<FieldType> kDocumentTypes{FieldType::Integer, FieldType::Integer, FieldType::Text,
                                            FieldType::Text,    FieldType::Integer, FieldType::Integer,
                                            FieldType::Text,    FieldType::Text,    FieldType::DateTime};

// The condition goes into the statement as it is, so callers pass fixed text with ? markers and
// bind the values. Ids grow with each attach, which makes the order by id the order of attaching.
std::string documentSelect(const std::string& where) {
  return std::string("SELECT ") + kDocumentColumns +
         " FROM certificate_document d JOIN document_file f ON f.sha256 = d.sha256 WHERE " + where +
         " ORDER BY d.id";
}

DocumentInfo documentOf(const Row& row) {
  DocumentInfo d;
  d.id = intOf(row[0]).value_or(0);
  d.certificate = intOf(row[1]).value_or(0);
  d.kind = textOf(row[2]);
  d.name = textOf(row[3]);
  d.size = intOf(row[4]).value_or(0);
  d.pages = intOf(row[5]).value_or(0);
  d.sha256 = textOf(row[6]);
  d.attachedBy = textOf(row[7]);
  d.attachedAtUtc = dateTimeOf(row[8]).value_or(DateTime{});
  return d;
}

/// PostgreSQL takes row locks in a statement of their own; SQLite's write transaction holds the whole store.
std::string locked(Dialect dialect, const std::string& select, const char* lock = "FOR UPDATE") {
  return dialect == Dialect::Postgres ? select + " " + lock : select;
}

/// The certificate, locked until the transaction ends, checked against what `changer` may do with it.
void requireChangeable(Database& db, std::int32_t certificate, const DocumentChanger& changer) {
  // On PostgreSQL the row lock makes changes to one certificate's documents queue here, so the
  // counts and sizes attachDocument reads afterwards still hold when it commits.
  const auto rows = db.query(locked(db.dialect(), "SELECT COMID, STATUS FROM CERTIFICATE WHERE KARVENID = ?"),
                             {certificate}, {FieldType::Integer, FieldType::Integer});
  if (rows.empty()) throw notFound("Certificate " + std::to_string(certificate) + " does not exist");
  // A NULL owner reads as nullopt, which equals no company, so such a certificate is refused too.
  if (intOf(rows.front()[0]) != changer.company)
    throw notAllowed("Certificate " + std::to_string(certificate) + " is not the organisation's of this session");
  // A NULL state passes: the certificate has not been sent yet.
  if (const auto state = intOf(rows.front()[1]); state && !contract::companyMayChange(*state))
    throw conflict("The certificate is with the chamber: its documents can no longer be changed");
}

std::string reasonOf(const std::string& kind, const std::string& name, const std::string& sha256) {
  return kind + ": " + name + " (SHA-256 " + sha256 + ")";
}

/// Stores the file's bytes under its hash unless they are stored already; the file row stays locked
/// against removal until the transaction ends.
void storeFile(Database& db, const NewDocument& document, const std::filesystem::path& file) {
  // A shared lock lets several certificates attach the same file at once, yet holds off the FOR
  // UPDATE in dropFileIfUnused.
  const std::string lockFile =
      locked(db.dialect(), "SELECT size FROM document_file WHERE sha256 = ?", "FOR SHARE");
  // Twice at most: a removal that committed between the insert that found the row and the lock.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto inserted = db.execute(
        "INSERT INTO document_file (sha256, size, pages) VALUES (?, ?, ?) ON CONFLICT (sha256) DO NOTHING",
        {document.sha256, document.size, document.pages});
    if (inserted == 0) {
      // A row that can be locked has its chunks as well, since both are written in one
      // transaction; the received file need not be read.
      if (!db.query(lockFile, {document.sha256}, {FieldType::Integer}).empty()) return;
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) throw DatabaseError("The received document cannot be read");
    std::string chunk(kDocumentChunkBytes, '\0');
    // A file of 600000 bytes becomes chunks 0 and 1 of 262144 bytes and chunk 2 of 75712;
    // documentChunk reads them by the same index.
    for (std::int32_t index = 0;; ++index) {
      in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      const auto got = static_cast<std::size_t>(in.gcount());
      // Ends a file whose length is an exact multiple of the chunk size: 524288 bytes fill two
      // chunks and the third read gets nothing. Other lengths end at the short read below.
      if (got == 0) break;
      db.executeWithBytes("INSERT INTO document_chunk (sha256, seq, data) VALUES (?, ?, ?)",
                          {document.sha256, index}, std::string_view(chunk.data(), got));
      if (got < chunk.size()) break;
    }
    return;
  }
  throw DatabaseError("The document's file was removed meanwhile");
}

/// Drops the stored file when no certificate uses it any more (its chunks go with it).
void dropFileIfUnused(Database& db, const std::string& sha256) {
  // Run for its lock, the result is not used. An attach that holds the shared lock must end first,
  // so the count below sees the row it added; without the wait its file could be deleted under it.
  db.query(locked(db.dialect(), "SELECT size FROM document_file WHERE sha256 = ?"), {sha256},
           {FieldType::Integer});
  const auto users =
      db.query("SELECT COUNT(*) FROM certificate_document WHERE sha256 = ?", {sha256}, {FieldType::Integer});
  if (!users.empty() && intOf(users.front()[0]).value_or(0) == 0) {
    // The chunks reference the file row, so they go first.
    db.execute("DELETE FROM document_chunk WHERE sha256 = ?", {sha256});
    db.execute("DELETE FROM document_file WHERE sha256 = ?", {sha256});
  }
}

void detach(Database& db, const DocumentInfo& document, const AuditContext& by, std::int32_t company) {
  db.execute("DELETE FROM certificate_document WHERE id = ?", {document.id});
  // Only after the row above is deleted, or the count would still include this document and the
  // file would never go.
  dropFileIfUnused(db, document.sha256);
  writeAudit(db, by, "detach", document.certificate, company, std::nullopt, std::nullopt,
             reasonOf(document.kind, document.name, document.sha256));
}

}  // namespace

std::optional<CertificateOwner> certificateOwner(Database& db, std::int32_t certificate) {
  const auto rows = db.query("SELECT COMID, STATUS FROM CERTIFICATE WHERE KARVENID = ?", {certificate},
                             {FieldType::Integer, FieldType::Integer});
  if (rows.empty()) return std::nullopt;
  return CertificateOwner{intOf(rows.front()[0]).value_or(0), intOf(rows.front()[1])};
}

std::vector<DocumentInfo> certificateDocuments(Database& db, std::int32_t certificate) {
  std::vector<DocumentInfo> out;
  for (const Row& row : db.query(documentSelect("d.certificate = ?"), {certificate}, kDocumentTypes))
    out.push_back(documentOf(row));
  return out;
}

std::optional<DocumentInfo> certificateDocument(Database& db, std::int32_t certificate, std::int32_t id) {
  // Asking for both keeps an id that belongs to another certificate from being found through this
  // one.
  const auto rows = db.query(documentSelect("d.certificate = ? AND d.id = ?"), {certificate, id}, kDocumentTypes);
  if (rows.empty()) return std::nullopt;
  return documentOf(rows.front());
}

std::optional<std::string> documentChunk(Database& db, const std::string& sha256, std::int32_t index) {
  return db.queryBytes("SELECT data FROM document_chunk WHERE sha256 = ? AND seq = ?", {sha256, index});
}

DocumentInfo attachDocument(Database& db, const NewDocument& document, const std::filesystem::path& file,
                            const DocumentLimits& limits, const DocumentChanger& changer) {
  WriteTransaction tx(db);
  requireChangeable(db, document.certificate, changer);
  // Looked up before the limits, so that a repeated request gets its first answer even when the
  // certificate is full by now. The certificate's lock is already held, so two requests with one
  // key cannot both find nothing.
  if (!document.idempotencyKey.empty()) {
    const auto earlier = db.query(documentSelect("d.certificate = ? AND d.idem_key = ?"),
                                  {document.certificate, document.idempotencyKey}, kDocumentTypes);
    if (!earlier.empty()) {
      DocumentInfo found = documentOf(earlier.front());
      if (found.sha256 != document.sha256)
        throw DomainError(Refusal::Unprocessable, "This Idempotency-Key came before with another document");
      // Leaves without a commit: nothing was written, and the rollback only releases the locks.
      return found;
    }
  }
  const auto present = certificateDocuments(db, document.certificate);
  if (static_cast<int>(present.size()) >= limits.perCertificate)
    throw conflict("A certificate carries " + std::to_string(limits.perCertificate) + " documents at most");
  // Summed in 64 bits with the new document included. Reaching the limit exactly is allowed: with
  // the default 30 MiB, two documents of 10 MiB and a new one of 10 MiB pass, and one byte more is
  // refused.
  std::uint64_t total = static_cast<std::uint64_t>(document.size);
  for (const auto& d : present) total += static_cast<std::uint64_t>(d.size);
  if (total > limits.bytesPerCertificate)
    throw conflict("A certificate's documents come to " + std::to_string(limits.bytesPerCertificate) +
                   " bytes at most");

  // Before the insert below, whose sha256 must refer to an existing file row.
  storeFile(db, document, file);
  // A missing key is stored as NULL, not as empty text: the UNIQUE constraint on certificate and
  // key lets NULLs repeat, while a second empty text on the same certificate would be refused.
  const auto added = db.query(
      "INSERT INTO certificate_document (certificate, sha256, kind, name, attached_role, attached_by, "
      "attached_name, attached_at, idem_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
      {document.certificate, document.sha256, document.kind, document.name,
       std::string(roleName(changer.by.actor.role)), static_cast<std::int32_t>(changer.by.actor.id),
       actorName(db, changer.by.actor), changer.by.atUtc,
       document.idempotencyKey.empty() ? Value(std::monostate{}) : Value(document.idempotencyKey)},
      {FieldType::Integer});
  writeAudit(db, changer.by, "attach", document.certificate, changer.company, std::nullopt, std::nullopt,
             reasonOf(document.kind, document.name, document.sha256));
  // Read back before the commit, so the answer carries the stored row, with size and pages from
  // the file's own row.
  auto result = certificateDocument(db, document.certificate, intOf(added.front()[0]).value_or(0));
  tx.commit();
  return *result;
}

void removeDocument(Database& db, std::int32_t certificate, std::int32_t id, const DocumentChanger& changer) {
  WriteTransaction tx(db);
  requireChangeable(db, certificate, changer);
  const auto document = certificateDocument(db, certificate, id);
  if (!document)
    throw notFound("Certificate " + std::to_string(certificate) + " has no document " + std::to_string(id));
  detach(db, *document, changer.by, changer.company);
  tx.commit();
}

void removeCertificateDocuments(Database& db, std::int32_t certificate, const AuditContext& by) {
  // The list is complete before the first detach, so deleting rows does not disturb the loop. The
  // audit lines take the actor's id as the company.
  for (const DocumentInfo& document : certificateDocuments(db, certificate))
    detach(db, document, by, static_cast<std::int32_t>(by.actor.id));
}

// The file table comes first because the other two reference it. Tables that exist are left as
// they are, so a changed column here does not reach an existing store. The index on sha256 serves
// the count in dropFileIfUnused.
std::string documentTables(Dialect dialect) {
  const std::string bytes = dialect == Dialect::Postgres ? "BYTEA" : "BLOB";
  return "CREATE TABLE IF NOT EXISTS document_file (sha256 TEXT PRIMARY KEY, size INTEGER NOT NULL, pages "
         "INTEGER NOT NULL);\n"
         "CREATE TABLE IF NOT EXISTS document_chunk (sha256 TEXT NOT NULL REFERENCES document_file (sha256), "
         "seq INTEGER NOT NULL, data " +
         bytes +
         " NOT NULL, PRIMARY KEY (sha256, seq));\n"
         "CREATE TABLE IF NOT EXISTS certificate_document (id " +
         sql::autoKey(dialect) +
         ", certificate INTEGER NOT NULL, sha256 TEXT NOT NULL REFERENCES document_file (sha256), kind TEXT "
         "NOT NULL, name TEXT NOT NULL, attached_role TEXT NOT NULL, attached_by INTEGER NOT NULL, "
         "attached_name TEXT NOT NULL, attached_at TEXT NOT NULL, idem_key TEXT, UNIQUE (certificate, "
         "idem_key));\n"
         "CREATE INDEX IF NOT EXISTS certificate_document_file ON certificate_document (sha256);\n";
}

}  // namespace chamber
