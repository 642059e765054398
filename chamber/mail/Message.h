// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "platform/data/Value.h"

namespace chamber::mail {

/// One message of the outbox as it was queued: everything but the sender's address is fixed then, so that
/// every attempt sends the same message under the same Message-ID.
struct Message {
  std::string to;
  std::string subject;    ///< UTF-8
  std::string body;       ///< UTF-8, lines ended by '\n'
  std::string messageId;  ///< "<...@...>"
  platform::data::DateTime queuedUtc;
};

/// The message as it goes over SMTP: CRLF line ends, the subject as UTF-8 encoded words (RFC 2047) of at
/// most 75 characters on folded lines, the body as base64 in lines of 76, Date from when it was queued.
/// Throws std::invalid_argument when `from` or the recipient is no plain address, or the Message-ID is not
/// of its form: nothing from the store reaches a header unchecked.
std::string compose(const Message& message, std::string_view from);

/// `text` as RFC 2047 encoded words ("=?UTF-8?B?...?="), each of whole UTF-8 characters, joined by a
/// folding line break (CRLF and a blank).
std::string encodedWords(std::string_view text);
/// `bytes` in base64, in lines of 76 characters ended by CRLF.
std::string base64Lines(std::string_view bytes);
/// A Message-ID ("<32 hex digits@domain>") with 128 random bits.
std::string newMessageId(std::string_view domain);
/// The domain of a plain address, for Message-IDs; `fallback` when `address` has none.
std::string domainOf(std::string_view address, std::string_view fallback);

}  // namespace chamber::mail
