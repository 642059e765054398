// SPDX-License-Identifier: MIT
// The officers' console: the static pages, scripts and styles under /chamber/. They are built into
// origin-server (chamber/console/ turned into a generated source by chamber/console/Embed.cmake); a
// directory given with `serve --console-dir` replaces them, read once at start. Their data comes from the
// staff API under /chamber/api/ (chamber/staff/StaffApi.h); these files hold none.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chamber/http/HttpServer.h"

namespace chamber::console {

/// A file built into the program: its name under /chamber/ and its bytes.
struct Embedded {
  std::string_view name;
  std::string_view body;
};

/// Every built-in file (the generated source defines it).
std::span<const Embedded> embeddedFiles();

/// The files the console serves, each with its Content-Type and ETag (a hash of its bytes).
class Files {
 public:
  struct File {
    std::string name;
    std::string contentType;
    std::string etag;
    std::string body;
  };

  /// The built-in files.
  Files();
  /// The files directly in `dir` whose type the console knows (subfolders and other files are left out),
  /// read now; throws std::runtime_error when the directory cannot be read or holds no index.html.
  explicit Files(const std::filesystem::path& dir);

  const File* find(std::string_view name) const;

 private:
  void add(std::string name, std::string body);
  std::vector<File> files_;
};

/// The headers every console answer carries: a Content-Security-Policy that lets in only this server's
/// own scripts and styles (no inline script, no style attribute) and no framing, no sniffing, no referrer.
const HttpHeaders& securityHeaders();

/// `response` with securityHeaders() added: every answer under /chamber/ carries them, the staff API's too.
HttpResponse secured(HttpResponse response);

/// The answer to a console request (GET or HEAD of /chamber, /chamber/ and its files); nullopt for any
/// other request, the staff API's included.
std::optional<HttpResponse> answer(const HttpRequest& request, const Files& files);

}  // namespace chamber::console
