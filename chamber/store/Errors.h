// SPDX-License-Identifier: MIT
// Refusals by the rules of the store and the certification office, in their own terms; the HTTP routes
// turn them into statuses in one place (chamber/http/Reply.h).
#pragma once

#include <stdexcept>
#include <string>

namespace chamber {

/// Why the rules refuse what was asked.
enum class Refusal {
  BadInput,       ///< what was given makes no sense (a blank reason, a row without its key)
  NotAllowed,     ///< the actor may not do this (another company's row, another officer's certificate)
  NotFound,       ///< no such certificate
  Conflict,       ///< the certificate's state does not allow it now, or it changed meanwhile; a name in use
  Unprocessable,  ///< a key of a request came before with another request
};

/// A refusal; what() is the text the caller sees (it never holds a secret). Nothing has been changed.
class DomainError : public std::runtime_error {
 public:
  DomainError(Refusal refusal, const std::string& text) : std::runtime_error(text), refusal_(refusal) {}
  Refusal refusal() const { return refusal_; }

 private:
  Refusal refusal_;
};

inline DomainError badInput(const std::string& text) {
  return {Refusal::BadInput, text};
}
inline DomainError notAllowed(const std::string& text) {
  return {Refusal::NotAllowed, text};
}
inline DomainError notFound(const std::string& text) {
  return {Refusal::NotFound, text};
}
inline DomainError conflict(const std::string& text) {
  return {Refusal::Conflict, text};
}

}  // namespace chamber
