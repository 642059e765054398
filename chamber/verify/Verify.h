// SPDX-License-Identifier: MIT
/*
 * Public verification of issued certificates: anyone holding a printed certificate (customs, a buyer)
 * checks it at the address its QR code carries. No session; every client address may ask a limited
 * number of times per minute (429 with Retry-After beyond that), counted in the store when it is
 * PostgreSQL, so that instances behind one load balancer count together.
 *
 *   GET /verify/<code>   the certificate as issued, on one page in Arabic and English, each part with the
 *                        names in its own language: issued number, issue date, the certificate's date,
 *                        exporter, producer, importer with address and country, invoice number and date,
 *                        means and date of transport, goods lines, total and currency, state (issued, or
 *                        revoked with its date) and whether the chamber's signature over the stored
 *                        document checks out. With "Accept: application/json", exactly these keys:
 *                          {"version":2,"issuedNumber","issueDate","certificateDate",
 *                           "exporter":{"ar","en"},"producer":{"ar","en"},
 *                           "importer":{"name":{"ar","en"},"address"},"country":{"ar","en"},
 *                           "invoice":{"number","date"},"transport":{"method":{"ar","en"},"date"},
 *                           "goods":[{"line","description","quantity","quantityUnit":{"ar","en"},
 *                                     "packages","packageUnit":{..},"netWeight","grossWeight",
 *                                     "weightUnit":{..},"amount"}, ...],"total","currency",
 *                           "state":"issued"|"revoked","revokedOn":null|"YYYY-MM-DD",
 *                           "signatureValid":true|false,"keyId","document","signature"}
 *                        where "document" is the exact signed text and "signature" its Ed25519 signature
 *                        (base64url) by the key "keyId", so that the check can be made offline
 *                        (`origin-server verify-signature --key FILE`). A certificate issued with a
 *                        version-1 document (before names were signed in both languages) answers the keys
 *                        its pages had then: no "version", "certificateDate", "producer", "invoice" or
 *                        "transport" (its page shows them from the document), and each name a text in the
 *                        certificate's language. An unknown code: 404, a page (or {"error":...}).
 *   GET /verify/key      {"keys":[{"id":"...","algorithm":"Ed25519","publicKey":"<base64url>"}, ...]}:
 *                        every key the chamber has signed with.
 * HEAD answers wherever GET does, with the same headers and no body; any other method gets 405.
 */
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "chamber/store/Database.h"
#include "chamber/http/HttpServer.h"

namespace chamber {

/// The path under which the verification pages live; a certificate's address is the public URL, this
/// and its code.
inline constexpr std::string_view kVerifyPrefix = "/verify/";

/// Serves the verification pages from the store.
class VerifyPages {
 public:
  /// `perMinute`: requests one client address may make per minute.
  VerifyPages(DatabasePool& pool, int perMinute);
  ~VerifyPages();
  VerifyPages(const VerifyPages&) = delete;
  VerifyPages& operator=(const VerifyPages&) = delete;

  /// The answer to a request under /verify/; nullopt for any other path.
  std::optional<HttpResponse> dispatch(const HttpRequest& req);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// What the verification JSON shows of a signed document, of either version: every key above but
/// "state", "revokedOn", "signatureValid", "document" and "signature". Throws nlohmann::json::exception for a text that is not
/// a signed document.
nlohmann::json shownOf(const std::string& document);

/// The offline check of a verification JSON against a public key: the signature over "document" checks
/// out with the key, and what the JSON shows is what the document says. `keyText` is either a public key
/// (base64url) or the JSON of /verify/key, from which the key of the document's "keyId" is taken. Empty
/// when it holds; otherwise why not.
std::string checkOffline(const std::string& verificationJson, const std::string& keyText);

}  // namespace chamber
