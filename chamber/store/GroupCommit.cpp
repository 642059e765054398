// SPDX-License-Identifier: MIT
#include "chamber/store/GroupCommit.h"

#include <utility>

namespace chamber {

ApplyResult GroupCommit::apply(Database& db, std::int32_t companyId, const ApplyRequest& request,
                              const ApplyKey* key, const std::string& clientAddress) {
  // PostgreSQL writes from many connections at once and already shares its flushes between them:
  // funnelling its applies through one connection would only queue them.
  if (db.dialect() != Dialect::Sqlite || request.delta.size() != 1)
    return Store(db).applyCertificates(companyId, request, key, clientAddress);
  Entry mine;
  mine.apply.companyId = companyId;
  mine.apply.request = &request;
  mine.apply.key = key;
  mine.apply.clientAddress = clientAddress;
  std::unique_lock lock(mutex_);
  waiting_.push_back(&mine);
  finished_.wait(lock, [&] { return mine.done || !committing_; });
  if (!mine.done) {
    // No commit is in progress: this caller commits everything waiting, its own change included.
    const auto batch = std::exchange(waiting_, {});
    committing_ = true;
    lock.unlock();
    std::vector<QueuedApply*> applies;
    applies.reserve(batch.size());
    for (auto* e : batch) applies.push_back(&e->apply);
    try {
      Store(db).applyTogether(applies);
    } catch (...) {
      for (auto* a : applies)
        if (!a->result && !a->error) a->error = std::current_exception();
    }
    lock.lock();
    for (auto* e : batch) e->done = true;
    committing_ = false;
    ++counts_.batches;
    counts_.applies += batch.size();
    finished_.notify_all();
  }
  if (mine.apply.error) std::rethrow_exception(mine.apply.error);
  if (!mine.apply.result) throw DatabaseError("The apply was not committed");
  return std::move(*mine.apply.result);
}

GroupCommit::Counts GroupCommit::counts() {
  std::lock_guard lock(mutex_);
  return counts_;
}

}  // namespace chamber
