// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "chamber/store/Database.h"
#include "chamber/store/Store.h"

namespace chamber {

/// Group commit on SQLite, which lets one connection write at a time, for applies of one change (the
/// client's usual apply). Callers that arrive while a commit is in progress wait; the first of them then
/// commits all that are waiting in one transaction on its own connection, so that many companies writing
/// at once share one flush to disk instead of queueing for one each. Every caller returns only after the
/// commit that holds its change has returned. Other applies, and every apply on PostgreSQL, run directly.
class GroupCommit {
 public:
  /// Applies `request` for `companyId`; `db` is the caller's own connection, which commits the batch when
  /// this caller leads it; `key` and `clientAddress` as Store::applyCertificates takes them. Throws as
  /// that does.
  ApplyResult apply(Database& db, std::int32_t companyId, const ApplyRequest& request,
                    const ApplyKey* key = nullptr, const std::string& clientAddress = {});

  /// How many transactions and applies the group commit has committed (for the stats endpoint).
  struct Counts {
    std::uint64_t batches = 0;
    std::uint64_t applies = 0;
  };
  Counts counts();

 private:
  struct Entry {
    QueuedApply apply;
    bool done = false;
  };

  std::mutex mutex_;
  std::condition_variable finished_;
  std::vector<Entry*> waiting_;
  bool committing_ = false;
  Counts counts_;
};

}  // namespace chamber
