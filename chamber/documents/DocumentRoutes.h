// SPDX-License-Identifier: MIT
// A certificate's supporting documents over HTTP, shared by the companies' routes and the staff API:
// receiving an upload (checked, hashed, attached), a document as JSON, and a document's bytes as an
// answer the browser shows in its own PDF viewer and runs nothing of.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "chamber/http/HttpServer.h"
#include "chamber/store/Database.h"
#include "chamber/store/Documents.h"

namespace chamber {

/// The kinds a document may be, as the API names them.
inline constexpr const char* kDocumentKinds[] = {"invoice", "packing-list", "other"};

/// {"id", "kind", "name", "size", "pages", "sha256", "attachedBy", "attachedAt"}.
nlohmann::json documentJson(const DocumentInfo& document);
nlohmann::json documentsJson(const std::vector<DocumentInfo>& documents);

/// Receives an upload to `certificate` (query "kind" and "name", the body spooled to a file, an optional
/// Idempotency-Key): refuses what is not an acceptable PDF (415, 422) or not within `limits` (413, 409),
/// then attaches it for `changer`. Throws RequestError or DomainError for a refusal.
DocumentInfo receiveDocument(Database& db, const HttpRequest& req, std::int32_t certificate,
                             const DocumentLimits& limits, const DocumentChanger& changer);

/// The document's bytes, read from the store a chunk at a time: inline, as application/pdf, with a
/// sandbox that runs nothing of it and no sniffing of its type.
HttpResponse documentAnswer(DatabasePool& pool, const DocumentInfo& document);

}  // namespace chamber
