// SPDX-License-Identifier: MIT
// What the server answers over HTTP: the statuses in one enum that every route uses, the refusals of a
// request as HTTP, and the one place where what a handler throws becomes a status.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "chamber/store/Errors.h"

namespace chamber {

/// Every HTTP status the server answers with; a refusal carries {"error":"<text>"}.
enum class Status {
  Ok = 200,
  NoContent = 204,
  MovedPermanently = 301,
  NotModified = 304,
  BadRequest = 400,
  Unauthorized = 401,
  Forbidden = 403,
  NotFound = 404,
  MethodNotAllowed = 405,
  Conflict = 409,
  PayloadTooLarge = 413,
  UriTooLong = 414,
  UnsupportedMediaType = 415,
  UnprocessableContent = 422,
  TooManyRequests = 429,
  HeaderFieldsTooLarge = 431,
  ServerError = 500,
  Unavailable = 503,
};

/// The status's number, as an HTTP answer carries it.
inline constexpr int code(Status status) {
  return static_cast<int>(status);
}

/// A request refused as HTTP (no session, not JSON, a bad query, throttled, an unknown address); what()
/// is the text the caller sees (it never holds a secret).
class RequestError : public std::runtime_error {
 public:
  RequestError(Status status, const std::string& text) : std::runtime_error(text), status_(status) {}
  Status status() const { return status_; }

 private:
  Status status_;
};

inline RequestError badRequest(const std::string& text) {
  return {Status::BadRequest, text};
}
inline RequestError forbidden(const std::string& text) {
  return {Status::Forbidden, text};
}

/// The status that answers a refusal of the rules.
Status statusOf(Refusal refusal);

/// How a handler's work ended: its status, the error text the caller sees (empty when it went well), and
/// the server's own fault for the log (never shown to the caller).
struct Outcome {
  Status status = Status::Ok;
  std::string error;
  std::string failure;
  bool ok() const { return status == Status::Ok; }
};

/// Runs `work`. A refusal (RequestError, DomainError) ends it with its status and text; a database
/// failure or any other exception with 500, a fixed text, and the fault for the log.
Outcome attempt(const std::function<void()>& work);

}  // namespace chamber
