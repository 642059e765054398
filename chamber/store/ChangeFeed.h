// SPDX-License-Identifier: MIT
// The change feed: one line for every change of a certificate (a company's send, change or delete, each
// action of the chamber), written in the change's own transaction and numbered in the order of the
// commits, so that every instance on one store, and every reader that asks for what came after the
// number it saw last, learns of each change exactly once and in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chamber/store/Database.h"
#include "platform/data/Value.h"

namespace chamber {

/// One line of the change feed.
struct CertificateChange {
  std::int32_t sequence = 0;  ///< from 1, without gaps, in the order of the commits
  std::int32_t certificate = 0;
  std::int32_t company = 0;
  /// As in the audit trail: insert, modify, delete (the company's); take, release, return, reject, issue,
  /// revoke (the chamber's).
  std::string action;
  std::optional<std::int32_t> state;  ///< the stored STATUS after the change; none after a delete
  platform::data::DateTime atUtc;
  std::string invoiceNumber;
  std::string issuedNumber;  ///< empty until issued
  std::string reason;        ///< of a return, rejection or revocation
  bool operator==(const CertificateChange&) const = default;
};

/// The changes of one write transaction, gathered as they are made and written to the feed as the
/// transaction's last statements: the counter row is then locked for the shortest time, and after every
/// other lock the transaction takes, so that two writers never wait for each other in a circle.
class PendingChanges {
 public:
  /// Notes a change of `certificate` as its row stands now in `db`'s transaction (before a delete: as it
  /// stood; its line then has no state). False, nothing noted, when there is no such row.
  bool note(Database& db, std::int32_t certificate, std::string_view action, const std::string& reason,
            const platform::data::DateTime& atUtc, bool deleted = false);
  /// Gives each noted change the next number and writes it, in the caller's transaction; then forgets them.
  void write(Database& db);
  void clear() { changes_.clear(); }
  /// Forgets the change noted last (a delete that found no row after all).
  void dropLast() { changes_.pop_back(); }

 private:
  std::vector<CertificateChange> changes_;
};

/// Up to `limit` lines after number `sequence`, oldest first; with a company, only its certificates'.
std::vector<CertificateChange> changesAfter(Database& db, std::int32_t sequence, std::int32_t limit,
                                            std::optional<std::int32_t> company = std::nullopt);
/// The last number given (0 before the first change).
std::int32_t lastChange(Database& db);

}  // namespace chamber
