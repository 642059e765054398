// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "chamber/store/Database.h"
#include "chamber/mail/Smtp.h"

namespace chamber::mail {

struct SenderSettings {
  SmtpSettings smtp;  ///< no URL: nothing is sent, the outbox keeps every message
  /// The wait after a failed attempt; it doubles with each failure of the same message, up to `longestRetry`.
  std::chrono::seconds firstRetry{60};
  std::chrono::seconds longestRetry{60 * 60};
  /// How often the outbox is looked at for messages that another instance queued; this process's own
  /// decisions wake the sender at once.
  std::chrono::seconds poll{5};
};

/// The sender of the outbox: one thread that claims each due message, hands it to the SMTP server and
/// marks it sent once the server has answered 250, or due again after a doubling wait. Of several
/// instances on one store, one claims each message; one that dies holding a claim leaves it to the others
/// once the claim ends (the SMTP time-out and a margin), so every message is sent at least once, under the
/// Message-ID it was queued with.
class MailSender {
 public:
  using Log = std::function<void(const std::string& line)>;
  /// Starts the thread. The settings must be sound (settingsFault() empty).
  MailSender(SenderSettings settings, DatabasePool& pool, Log log);
  /// Stops the thread; a message being handed over is finished first (at most the SMTP time-out).
  ~MailSender();
  MailSender(const MailSender&) = delete;
  MailSender& operator=(const MailSender&) = delete;

  /// A decision of this process has queued messages: look now.
  void wake();

 private:
  void run();
  /// Sends what is due; answers how long to wait before looking again.
  std::chrono::milliseconds sendDue();

  const SenderSettings settings_;
  DatabasePool& pool_;
  const Log log_;
  const std::string claimant_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool stopping_ = false;
  bool wakeRequested_ = false;
  std::thread thread_;
};

}  // namespace chamber::mail
