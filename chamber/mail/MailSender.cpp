// SPDX-License-Identifier: MIT
#include "chamber/mail/MailSender.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>

#include "chamber/mail/Outbox.h"

namespace chamber::mail {

namespace {

/// Beyond the SMTP time-out, how long a claim lasts: a sender still at work never loses its claim.
constexpr std::chrono::seconds kClaimMargin{10};
constexpr std::size_t kClaimantBytes = 12;
constexpr int kLongestDoubling = 30;

double millisNow() {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::string newClaimant() {
  std::array<unsigned char, kClaimantBytes> random{};
  randombytes_buf(random.data(), random.size());
  std::array<char, kClaimantBytes * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
  return hex.data();
}

/// The server's clock in UTC, to the second, as the store keeps times.
DateTime utcNowSecond() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return DateTime{{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

MailSender::MailSender(SenderSettings settings, DatabasePool& pool, Log log)
    : settings_(std::move(settings)), pool_(pool), log_(std::move(log)), claimant_(newClaimant()) {
  thread_ = std::thread([this] { run(); });
}

MailSender::~MailSender() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  woken_.notify_all();
  thread_.join();
}

void MailSender::wake() {
  {
    std::lock_guard lock(mutex_);
    wakeRequested_ = true;
  }
  woken_.notify_all();
}

void MailSender::run() {
  for (;;) {
    std::chrono::milliseconds wait = settings_.poll;
    try {
      wait = std::min(wait, sendDue());
    } catch (const std::exception& e) {
      // The store is away for a moment: look again at the next poll.
      log_(std::string("mail: the outbox could not be read: ") + e.what());
    }
    std::unique_lock lock(mutex_);
    woken_.wait_for(lock, wait, [this] { return stopping_ || wakeRequested_; });
    if (stopping_) return;
    wakeRequested_ = false;
  }
}

std::chrono::milliseconds MailSender::sendDue() {
  const auto claimFor = std::chrono::duration_cast<std::chrono::milliseconds>(settings_.smtp.timeout + kClaimMargin);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return std::chrono::milliseconds{0};
    }
    const double now = millisNow();
    std::optional<ClaimedMessage> claimed;
    {
      auto db = pool_.acquire();
      claimed = Outbox(*db).claimNext(claimant_, now, now + static_cast<double>(claimFor.count()));
      if (!claimed) {
        const auto due = Outbox(*db).nextDueMs();
        if (!due) return settings_.poll;
        return std::chrono::milliseconds(static_cast<std::int64_t>(std::max(0.0, std::ceil(*due - now))));
      }
    }
    // No database connection is held while the SMTP server takes its time.
    std::string failure;
    try {
      failure = sendMessage(settings_.smtp, claimed->message.to, compose(claimed->message, settings_.smtp.from));
    } catch (const std::exception& e) {
      failure = e.what();
    }
    auto db = pool_.acquire();
    if (failure.empty()) {
      Outbox(*db).markSent(claimed->id, utcNowSecond());
      log_("mail: message " + std::to_string(claimed->id) + " sent " + claimed->message.messageId);
      continue;
    }
    const int doublings = std::min(claimed->attempts, kLongestDoubling);
    const double wait = std::min(static_cast<double>(settings_.firstRetry.count()) * std::pow(2.0, doublings),
                                 static_cast<double>(settings_.longestRetry.count()));
    Outbox(*db).markFailed(claimed->id, claimant_, millisNow() + wait * 1000.0, failure);
    log_("mail: message " + std::to_string(claimed->id) + " not sent (attempt " +
         std::to_string(claimed->attempts + 1) + "), again in " + std::to_string(static_cast<long>(wait)) +
         " s: " + failure);
  }
}

}  // namespace chamber::mail
