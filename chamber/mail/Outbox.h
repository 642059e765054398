// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chamber/store/Database.h"
#include "chamber/mail/Message.h"
#include "server/Contract.h"

namespace chamber::mail {

using platform::data::DateTime;

/// What a decision's messages need besides the certificate: where verification addresses start, the
/// domain of their Message-IDs, and whom to tell once the decision is committed (this process's sender).
struct OutboxSetup {
  std::string verifyBase;  ///< "<public URL>/verify/"
  std::string messageDomain = "origin-server.invalid";
  std::function<void()> queued;
};

/// Whether the company hears of the chamber's action by e-mail: a decision of the chamber's (return,
/// reject, issue, revoke), whose state no longer awaits the chamber; taking and releasing are not.
bool toldByMail(contract::Action action);

/// The subject and body of a decision's message: Arabic, then English.
struct DecisionText {
  std::string subject;
  std::string body;
};

/// What a message says of a decision.
struct DecisionFacts {
  std::int32_t certificate = 0;
  std::string companyAr;
  std::string companyEn;
  std::string invoice;
  contract::CertificateState state = contract::CertificateState::Submitted;
  std::string reason;            ///< empty for none
  std::string issuedNumber;      ///< empty for none
  std::string verificationAddress;  ///< empty for none
};

DecisionText decisionText(const DecisionFacts& facts);

/// Queues one message per decision address of the certificate's company, telling its present state, in
/// the caller's transaction (so the decision and its messages are kept together or not at all). Returns
/// how many it queued.
int queueDecision(Database& db, std::int32_t certificate, const OutboxSetup& setup, const DateTime& nowUtc);

/// A company's decision addresses, in the order given.
std::vector<std::string> companyAddresses(Database& db, std::int32_t company);
/// Replaces a company's decision addresses, in the caller's transaction; throws DomainError (BadInput)
/// for a list that checkedAddresses() refuses, and then changes nothing.
void setCompanyAddresses(Database& db, std::int32_t company, const std::vector<std::string>& addresses);

/// A message of the outbox claimed for sending.
struct ClaimedMessage {
  std::int32_t id = 0;
  std::int32_t attempts = 0;  ///< failed attempts before this one
  Message message;
};

/// The outbox's side for the sender. Each call is its own statement: a claim is taken by one instance
/// only, since it changes the row only while nobody else holds it.
class Outbox {
 public:
  explicit Outbox(Database& db) : db_(db) {}

  /// Claims the message due longest for `claimant` until `claimUntilMs` (milliseconds since 1970, UTC);
  /// nullopt when none is due at `nowMs` and free.
  std::optional<ClaimedMessage> claimNext(const std::string& claimant, double nowMs, double claimUntilMs);
  /// The server answered 250: the message is not sent again.
  void markSent(std::int32_t id, const DateTime& nowUtc);
  /// Frees the claim; the next attempt is due at `retryAtMs`. `failure` never holds a secret.
  void markFailed(std::int32_t id, const std::string& claimant, double retryAtMs, const std::string& failure);
  /// When the next message falls due or its claim ends (milliseconds since 1970, UTC); nullopt: none waits.
  std::optional<double> nextDueMs();

 private:
  Database& db_;
};

}  // namespace chamber::mail
