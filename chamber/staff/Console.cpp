// SPDX-License-Identifier: MIT
#include "chamber/staff/Console.h"

#include "chamber/http/Reply.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace chamber::console {

namespace {

// Answers GET and HEAD requests for the console's static files from memory. A Files object is
// filled at construction, from the built-in files or from a directory, and add() fixes each file's
// content type and ETag then. answer() turns the path into a file name, looks it up and replies
// with the file, a 304, a 404 or a redirect, each passed through secured(). A nullopt tells the
// caller that the request is not for these files.
constexpr std::string_view kRoot = "/chamber";
constexpr std::string_view kPrefix = "/chamber/";
constexpr std::string_view kApiPrefix = "/chamber/api/";
constexpr std::string_view kIndex = "index.html";
constexpr std::size_t kEtagBytes = 16;

/// What the console's files may be, by their name's ending.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kTypes{{
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
}};

// The comparison is case-sensitive, so "page.HTML" has no type. The directory constructor skips
// such a file, while add() throws for it.
std::optional<std::string_view> contentType(std::string_view name) {
  for (const auto& [ending, type] : kTypes)
    if (name.ends_with(ending)) return type;
  return std::nullopt;
}

std::string etagOf(std::string_view body) {
  std::array<unsigned char, kEtagBytes> hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(body.data()),
                     body.size(), nullptr, 0);
  std::array<char, kEtagBytes * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), hash.data(), hash.size());
  // The double quotes are part of an ETag in HTTP, so they are stored with it and matches()
  // compares them too. 16 bytes give 32 hex digits, 34 characters with the quotes.
  return '"' + std::string(hex.data()) + '"';
}

/// Whether an If-None-Match header names `etag` ("*", or one of a comma-separated list, weak or not).
bool matches(std::string_view header, std::string_view etag) {
  while (!header.empty()) {
    const auto comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    // If-None-Match is compared weakly, so the mark of a weak tag is ignored. From a list such as
    // W/"a", "b" the loop tests "a" and then "b", quotes included.
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == "*" || item == etag) return true;
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

Files::Files() {
  for (const Embedded& file : embeddedFiles()) add(std::string(file.name), std::string(file.body));
}

Files::Files(const std::filesystem::path& dir) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    // Names starting with a dot are left out even when their ending is known, which keeps hidden
    // files from being served.
    if (!entry.is_regular_file() || name.starts_with('.') || !contentType(name)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    // The test is on `in`, which fails when the file could not be opened. An empty file sets the
    // failure bit of `body` instead, so it is accepted with an empty body.
    if (!in) throw std::runtime_error("Cannot read the console's file " + entry.path().string());
    add(name, body.str());
  }
  // When the directory cannot be opened, the iterator is at its end at once and the loop does
  // nothing. Testing `error` before looking for index.html makes the message name the real cause.
  if (error)
    throw std::runtime_error("Cannot read the console's directory " + dir.string() + ": " + error.message());
  if (!find(kIndex))
    throw std::runtime_error("The console's directory " + dir.string() + " has no index.html");
}

void Files::add(std::string name, std::string body) {
  const auto type = contentType(name);
  if (!type) throw std::runtime_error("No content type for the console's file " + name);
  // The hash must be taken before `body` is moved into the list on the next line.
  std::string etag = etagOf(body);
  files_.push_back({std::move(name), std::string(*type), std::move(etag), std::move(body)});
}

// The requested name is only compared with the names held and is not used as a path on disk. The
// pointer points into `files_`, so it is valid only as long as the Files object lives unchanged.
const Files::File* Files::find(std::string_view name) const {
  const auto file = std::find_if(files_.begin(), files_.end(), [&](const File& f) { return f.name == name; });
  return file == files_.end() ? nullptr : &*file;
}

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

HttpResponse secured(HttpResponse response) {
  const HttpHeaders& common = securityHeaders();
  // Appends without looking for duplicates: a header of the same name already in the response
  // would be there twice.
  response.headers.insert(response.headers.end(), common.begin(), common.end());
  return response;
}

std::optional<HttpResponse> answer(const HttpRequest& request, const Files& files) {
  if (!request.getOrHead()) return std::nullopt;
  const std::string_view path = request.path;
  if (path == kRoot) {
    HttpResponse res;
    res.status = code(Status::MovedPermanently);
    res.contentType = "text/plain; charset=utf-8";
    // The trailing slash matters to relative links: from /chamber a browser would resolve "app.js"
    // to /app.js, from /chamber/ to /chamber/app.js.
    res.headers.emplace_back("Location", std::string(kPrefix));
    return secured(std::move(res));
  }
  // A path such as /chamberlain lacks the slash and is left to the caller. /chamber/api without a
  // final slash is not taken for the API but looked up as a file named "api".
  if (!path.starts_with(kPrefix) || path.starts_with(kApiPrefix)) return std::nullopt;
  std::string_view name = path.substr(kPrefix.size());
  if (name.empty()) name = kIndex;
  const Files::File* file = files.find(name);
  HttpResponse res;
  // Holds for the 404 below. For a file found, the value is replaced through back(), so this must
  // stay the last header until then.
  res.headers.emplace_back("Cache-Control", "no-store");
  if (file == nullptr) {
    res.status = code(Status::NotFound);
    res.contentType = "text/plain; charset=utf-8";
    res.body = "Not found";
    return secured(std::move(res));
  }
  // The files change only with the program: the browser keeps them but asks each time whether they are
  // still current, so that an upgraded server is never paired with an old script.
  res.headers.back().second = "no-cache";
  res.headers.emplace_back("ETag", file->etag);
  res.contentType = file->contentType;
  // The ETag and Cache-Control are already set, so a 304 carries them as well; only the body is
  // left out.
  if (matches(request.header("If-None-Match"), file->etag)) {
    res.status = code(Status::NotModified);
    return secured(std::move(res));
  }
  res.body = file->body;
  return secured(std::move(res));
}

}  // namespace chamber::console
