// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chamber/store/Database.h"
#include "platform/data/Value.h"

namespace chamber {

using platform::data::Date;
using platform::data::DateTime;

/// What the staff queue shows; every part optional, combined with AND.
struct QueueFilter {
  std::vector<std::int32_t> states;
  std::optional<std::int32_t> company;
  std::optional<Date> from;  ///< day of submission (UTC), inclusive
  std::optional<Date> to;    ///< inclusive
  std::string invoice;       ///< exact, or by prefix
  std::string number;        ///< issued number, exact or by prefix
  bool prefix = false;
  std::string importer;                ///< by substring, folded
  std::optional<std::int32_t> holder;  ///< only those this officer holds
};

/// One certificate as the queue lists it.
struct QueueRow {
  std::int32_t id = 0;
  std::int32_t state = 0;
  std::optional<std::string> issuedNumber;
  std::int32_t language = 0;  ///< the form: 0 Arabic, 1 English (contract::Language)
  std::int32_t companyId = 0;
  std::int32_t registration = 0;
  std::string companyAr;
  std::string companyEn;
  std::string invoice;
  std::string importer;
  std::optional<double> total;
  std::string currency;
  std::optional<DateTime> submitted;
  std::optional<DateTime> decided;
  std::optional<std::int32_t> holderId;
  std::string holderName;
  std::string reason;
};

/// The staff queue's reads: a page newest submission first, its total, one certificate, every row for an
/// export (read in slices, so that memory stays flat) and the dashboard's figures.
class StaffQueue {
 public:
  explicit StaffQueue(Database& db) : db_(db) {}

  std::int64_t count(const QueueFilter& filter);
  std::vector<QueueRow> page(const QueueFilter& filter, std::int64_t page, std::int64_t size);
  std::optional<QueueRow> one(std::int32_t certificate);
  /// When its company first sent the certificate (its insert in the audit trail).
  std::optional<DateTime> firstSubmitted(std::int32_t certificate);
  /// Notes that `staff` has opened the certificate as it stands now (its last audit line).
  void markSeen(std::int32_t staff, std::int32_t certificate);
  /// Of `certificates`, those that their company changed since `staff` last opened them (one never opened
  /// is not among them).
  std::set<std::int32_t> changedSinceSeen(std::int32_t staff, const std::vector<std::int32_t>& certificates);
  /// The next `size` matching rows with a key below `below` (none: from the newest), by key, newest first.
  std::vector<QueueRow> slice(const QueueFilter& filter, std::optional<std::int32_t> below,
                              std::int64_t size);

  struct Dashboard {
    std::vector<std::pair<std::int32_t, std::int64_t>> counts;  ///< per stored state
    std::optional<std::pair<std::int32_t, DateTime>> longestWaiting;
    std::optional<std::int64_t> medianDecisionSeconds;
    std::int64_t decisions = 0;
  };
  /// Decisions counted from `since` (UTC).
  Dashboard dashboard(const DateTime& since);

 private:
  std::string where(const QueueFilter& filter, std::vector<Value>& params) const;
  std::vector<QueueRow> rows(const std::string& sql, const std::vector<Value>& params);

  Database& db_;
};

}  // namespace chamber
