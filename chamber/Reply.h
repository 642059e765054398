// SPDX-License-Identifier: MIT
// The HTTP statuses the server answers with, in one enum that every route uses.
#pragma once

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

}  // namespace chamber
