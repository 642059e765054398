// SPDX-License-Identifier: MIT
// The parts of a request that come as text to be taken apart: the query string and the cookies. Both are
// untrusted input.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "chamber/http/HttpServer.h"

namespace chamber {

/// The query's parameters, %-decoded ('+' as a blank). Refuses (RequestError, 400) a bad %-escape, a name
/// given twice, and a control character anywhere: no parameter takes one, and a NUL would cut a text short
/// on its way to the store.
std::map<std::string, std::string> parseQuery(std::string_view query);

/// The value of the cookie `name` in the request's Cookie headers (the last, when it comes more than once);
/// empty when there is none.
std::string cookieValue(const HttpRequest& req, std::string_view name);

/// `text` in lower case (ASCII letters only), for header values compared without regard to case.
std::string lower(std::string_view text);

}  // namespace chamber
