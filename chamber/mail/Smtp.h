// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace chamber::mail {

/// Where and as whom messages are handed over.
struct SmtpSettings {
  std::string url;       ///< smtp://HOST[:PORT] (STARTTLS) or smtps://HOST[:PORT] (TLS from the start)
  std::string from;      ///< the envelope's and the From header's address
  std::string user;      ///< empty: no login
  std::string password;  ///< never logged, never in a URL or an error
  std::chrono::seconds timeout{60};
};

/// Why `url` names no SMTP server this sender hands messages to; nullopt when it does. It must be
/// smtp:// or smtps://, a host and an optional port, at most an EHLO name as its path, and no user,
/// password, query or fragment (credentials come from the settings file or the environment).
std::optional<std::string> smtpUrlFault(std::string_view url);
/// Whether the URL's host is this machine (localhost, 127.x.x.x, [::1]): only there may a message go
/// without TLS.
bool loopbackUrl(std::string_view url);
/// Why the settings cannot send: the URL's fault, a sender that is no plain address, a user without a
/// password or the reverse; nullopt when they can.
std::optional<std::string> settingsFault(const SmtpSettings& settings);

/// Hands one composed message for `to` to the server; answers empty once the server has accepted it (250
/// to the message's data), otherwise why not, in a text that holds no secret. TLS is required (STARTTLS
/// on smtp://) unless the host is loopback, and the server's certificate is checked.
std::string sendMessage(const SmtpSettings& settings, const std::string& to, const std::string& composed);

}  // namespace chamber::mail
