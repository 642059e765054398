// SPDX-License-Identifier: MIT
#include "chamber/mail/Smtp.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "chamber/mail/MailAddress.h"

namespace chamber::mail {

namespace {

// Checks SMTP settings and hands one composed message to a mail server through libcurl.
// sendMessage first runs settingsFault, which includes smtpUrlFault, and then checks the
// recipient; only after that does it set up a transfer, in which libcurl pulls the text through
// readUpload. Problems come back as text and success as an empty optional or string. Calls share
// nothing but the one-time start of libcurl, since each has its own handle, recipient list and
// Upload.
constexpr long kSmtpAccepted = 250;
// Caps the connect phase within the whole timeout: a timeout of 60 seconds allows 20 for
// connecting, one of 5 allows 5.
constexpr std::chrono::seconds kLongestConnect{20};

/// The host of an already checked URL, without brackets or port.
std::string_view hostOf(std::string_view url) {
  url = url.substr(url.find("://") + 3);
  url = url.substr(0, url.find('/'));
  // Brackets are handled before the search for a port, because an IPv6 address holds colons of its
  // own.
  if (url.starts_with('[')) return url.substr(1, url.find(']') - 1);
  return url.substr(0, url.find(':'));
}

void initialiseOnce() {
  static std::once_flag once;
  // Senders on several threads may get here together; call_once makes the others wait until
  // libcurl is ready.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The reading position of one transfer. It only views the text, so the string behind it must
// outlive the transfer.
struct Upload {
  std::string_view text;
  std::size_t at = 0;
};

std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* data) {
  auto* upload = static_cast<Upload*>(data);
  // Gives what fits or what is left, whichever is less. With 100000 bytes and room for 65536, the
  // calls return 65536, 34464 and then 0, which libcurl takes as the end.
  const std::size_t n = std::min(size * count, upload->text.size() - upload->at);
  std::memcpy(buffer, upload->text.data() + upload->at, n);
  upload->at += n;
  return n;
}

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::optional<std::string> smtpUrlFault(std::string_view url) {
  std::string_view rest;
  // The scheme is compared as written, so one in capitals is refused.
  if (url.starts_with("smtp://"))
    rest = url.substr(7);
  else if (url.starts_with("smtps://"))
    rest = url.substr(8);
  else
    return "the SMTP URL must start with smtp:// or smtps://";
  // Without the cast, bytes of 0x80 and above would be negative where char is signed and would
  // pass for control characters.
  if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; }))
    return "the SMTP URL holds a blank or a control character";
  if (url.find_first_of("?#\\\"'<>") != std::string_view::npos)
    return "the SMTP URL holds a query, a fragment or quotes";
  // When there is no slash, find gives npos and substr takes the whole rest.
  const std::string_view authority = rest.substr(0, rest.find('/'));
  if (authority.find('@') != std::string_view::npos)
    return "the SMTP URL may not hold a user or password: give --smtp-user, and the password in the settings "
           "file or the environment";
  std::string_view host = authority;
  std::string_view port;
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return "the SMTP URL's host is not closed by ']'";
    port = host.substr(close + 1);
    host = host.substr(1, close - 1);
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    // The port keeps its colon, so that a host followed by a bare colon differs from one without a
    // port and is refused below.
    port = host.substr(colon);
    host = host.substr(0, colon);
  }
  if (host.empty()) return "the SMTP URL has no host";
  if (!port.empty()) {
    const std::string_view digits = port.substr(1);
    // The order matters: std::stoi runs only on one to five digits, so it can neither throw nor
    // overflow. 70000 gets that far and fails the range. The colon test catches text that directly
    // follows a closing bracket.
    if (!port.starts_with(':') || digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(std::string(digits)) > 65535 || std::stoi(std::string(digits)) == 0)
      return "the SMTP URL's port is not a number from 1 to 65535";
  }
  const std::string_view path = rest.substr(authority.size());
  // A lone slash passes. The first slash is skipped and any other is refused, so /a.b is accepted
  // and /a/b is not.
  if (path.size() > 1 && !std::all_of(path.begin() + 1, path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
      }))
    return "the SMTP URL's path is no EHLO name";
  return std::nullopt;
}

bool loopbackUrl(std::string_view url) {
  // A faulty URL counts as remote, which also keeps hostOf from cutting up text it cannot handle.
  if (smtpUrlFault(url)) return false;
  const std::string_view host = hostOf(url);
  if (host == "localhost" || host == "::1") return true;
  if (!host.starts_with("127.")) return false;
  // A host name may begin with "127." too, such as 127.mail; requiring digits and dots throughout
  // keeps it from passing as this machine.
  return std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

std::optional<std::string> settingsFault(const SmtpSettings& settings) {
  if (auto fault = smtpUrlFault(settings.url)) return fault;
  if (settings.from.empty()) return "--mail-from is needed with --smtp-url";
  if (const auto fault = addressFault(settings.from)) return "--mail-from is refused: " + *fault;
  if (!settings.user.empty() && settings.password.empty())
    return "--smtp-user needs its password (smtp-password in the settings file, or ORIGIN_SMTP_PASSWORD)";
  if (settings.user.empty() && !settings.password.empty())
    return "an SMTP password is given without --smtp-user";
  if (std::any_of(settings.user.begin(), settings.user.end(), [](char c) { return static_cast<unsigned char>(c) < ' '; }))
    return "--smtp-user holds a control character";
  return std::nullopt;
}

std::string sendMessage(const SmtpSettings& settings, const std::string& to, const std::string& composed) {
  if (const auto fault = settingsFault(settings)) return *fault;
  if (const auto fault = addressFault(to)) return "the recipient is refused: " + *fault;
  initialiseOnce();
  const std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return "the SMTP client could not start";
  const std::string from = "<" + settings.from + ">";
  const std::string recipient = "<" + to + ">";
  const std::unique_ptr<curl_slist, ListDeleter> recipients(curl_slist_append(nullptr, recipient.c_str()));
  if (!recipients) return "the SMTP client could not start";
  // libcurl gets pointers to upload and to the error buffer, so both must stay in place until
  // curl_easy_perform returns.
  Upload upload{composed};
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, settings.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Keeps libcurl from using signals for its timeouts, which would affect the whole process when
  // several threads run.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  // STARTTLS is required, and with it the server's certificate, unless the server is this machine.
  curl_easy_setopt(c, CURLOPT_USE_SSL, loopbackUrl(settings.url) ? CURLUSESSL_TRY : CURLUSESSL_ALL);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 demands that the certificate names the host. Both checks also hold for a loopback server
  // whenever TLS is used there.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(settings.timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT,
                   static_cast<long>(std::min(settings.timeout, kLongestConnect).count()));
  if (!settings.user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, settings.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, settings.password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  // Makes libcurl send mail; with recipients but no upload it would only ask the server to verify
  // them.
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, readUpload);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(composed.size()));
  const CURLcode result = curl_easy_perform(c);
  long answer = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer);
  // Both are needed: a transfer can end without a libcurl error and still carry an answer other
  // than 250.
  if (result == CURLE_OK && answer == kSmtpAccepted) return {};
  std::string why = curl_easy_strerror(result);
  if (error[0] != '\0') why += ": " + std::string(error);
  // Replaces the text from libcurl, which for CURLE_OK would say that there was no error.
  if (result == CURLE_OK) why = "the server answered " + std::to_string(answer) + " to the message";
  return why;
}

}  // namespace chamber::mail
