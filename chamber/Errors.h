// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>
#include <string>

#include "chamber/Reply.h"

namespace chamber {

/// A request the server refuses; what() is the text the caller sees (it never holds a secret).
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

}  // namespace chamber
