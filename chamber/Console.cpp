// SPDX-License-Identifier: MIT
#include "chamber/Console.h"

#include <algorithm>
#include <string>

namespace chamber::console {

namespace {

// Answers browser requests for the console from the table of embedded files, without touching the
// file system. answer() sorts a request by its path: the bare root is redirected, the API and
// foreign paths are left to the caller through nullopt, and the rest is looked up by exact name.
// Every answer it does give passes through withHeaders(), so redirects, 304s and 404s carry the
// security headers too.
constexpr std::string_view kRoot = "/chamber";
constexpr std::string_view kPrefix = "/chamber/";
constexpr std::string_view kApiPrefix = "/chamber/api/";
constexpr std::string_view kIndex = "index.html";
constexpr int kMovedPermanently = 301;
constexpr int kNotModified = 304;
constexpr int kNotFound = 404;

/// Whether an If-None-Match header names `etag` ("*", or one of a comma-separated list, weak or not).
bool matches(std::string_view header, std::string_view etag) {
  // Takes one item off the front per turn. For `"a", W/"b"` it compares `"a"`, then trims and
  // strips the second to `"b"`. An empty header matches nothing, so the full file is sent.
  while (!header.empty()) {
    const auto comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    // If-None-Match uses weak comparison, so the weak mark is dropped before comparing.
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == "*" || item == etag) return true;
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  return false;
}

// Appends to the headers already set, so it is called last, once the answer is complete.
HttpResponse withHeaders(HttpResponse res) {
  const HttpHeaders& common = securityHeaders();
  res.headers.insert(res.headers.end(), common.begin(), common.end());
  return res;
}

}  // namespace

// Built once, on first use; the reference stays valid for the rest of the program.
const HttpHeaders& securityHeaders() {
  static const HttpHeaders headers{
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
       "form-action 'self'; base-uri 'none'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Opener-Policy", "same-origin"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
  };
  return headers;
}

std::optional<HttpResponse> answer(const HttpRequest& request) {
  if (request.method != "GET") return std::nullopt;
  const std::string_view path = request.path;
  // Without the trailing slash a browser would resolve the page's relative links against "/"
  // instead of "/chamber/".
  if (path == kRoot) {
    HttpResponse res;
    res.status = kMovedPermanently;
    res.contentType = "text/plain; charset=utf-8";
    res.headers.emplace_back("Location", std::string(kPrefix));
    return withHeaders(std::move(res));
  }
  // "/chamber/api/x" is left to the caller, but "/chamber/api" without the final slash is looked
  // up as a file named "api".
  if (!path.starts_with(kPrefix) || path.starts_with(kApiPrefix)) return std::nullopt;
  std::string_view name = path.substr(kPrefix.size());
  if (name.empty()) name = kIndex;
  const auto all = files();
  const auto file = std::find_if(all.begin(), all.end(), [&](const File& f) { return f.name == name; });
  HttpResponse res;
  // Holds for the 404. A found file overwrites this value through back(), so no other header may
  // be added in between.
  res.headers.emplace_back("Cache-Control", "no-store");
  if (file == all.end()) {
    res.status = kNotFound;
    res.contentType = "text/plain; charset=utf-8";
    res.body = "Not found";
    return withHeaders(std::move(res));
  }
  // The files change only with the program: the browser keeps them but asks each time whether they are
  // still current, so that an upgraded server is never paired with an old script.
  res.headers.back().second = "no-cache";
  res.headers.emplace_back("ETag", std::string(file->etag));
  res.contentType = std::string(file->contentType);
  // A 304 still carries the ETag and the cache rule but no body; the browser uses its own copy.
  if (matches(request.header("If-None-Match"), file->etag)) {
    res.status = kNotModified;
    return withHeaders(std::move(res));
  }
  res.body = std::string(file->body);
  return withHeaders(std::move(res));
}

}  // namespace chamber::console
