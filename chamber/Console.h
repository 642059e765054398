// SPDX-License-Identifier: MIT
// The officers' console: the static pages, scripts and styles under /chamber/, built into origin-server
// (chamber/console/ turned into a generated source by chamber/console/Embed.cmake). Its data comes from
// the staff API under /chamber/api/ (chamber/StaffApi.h); these files hold none.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "chamber/HttpServer.h"

namespace chamber::console {

/// One embedded file: its name under /chamber/, its Content-Type, and its ETag (a hash of its bytes).
struct File {
  std::string_view name;
  std::string_view contentType;
  std::string_view etag;
  std::string_view body;
};

/// Every embedded file (the generated source defines it).
std::span<const File> files();

/// The headers every console answer carries: a Content-Security-Policy that lets in only this server's
/// own scripts and styles (no inline script, no style attribute) and no framing, no sniffing, no referrer.
const HttpHeaders& securityHeaders();

/// The answer to a console request (GET /chamber, /chamber/ and its files); nullopt for any other request,
/// the staff API's included.
std::optional<HttpResponse> answer(const HttpRequest& request);

}  // namespace chamber::console
