// SPDX-License-Identifier: MIT
#include "chamber/feed/CompanyWaits.h"

#include <algorithm>
#include <atomic>
#include <set>

#include "chamber/office/Logins.h"
#include "chamber/office/Office.h"
#include "chamber/store/Store.h"
#include "server/Contract.h"

namespace chamber {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<CertificateChange> toldTo(const std::vector<CertificateChange>& lines, std::int32_t company) {
  std::vector<CertificateChange> out;
  for (const auto& line : lines)
    if (toldToCompany(line, company)) out.push_back(line);
  return out;
}

}  // namespace

bool toldToCompany(const CertificateChange& line, std::int32_t company) {
  if (line.company != company) return false;
  const auto* action = contract::findAction(line.action);
  return action && action->role != contract::ActionRole::Company;
}

struct CompanyWaits::Wait {
  std::int32_t company = 0;
  std::string tokenHash;
  Clock::time_point deadline;
  Answer answer;
  std::atomic<std::uint64_t> listener{0};
  std::atomic<std::int32_t> after{0};
  std::atomic<bool> done{false};
};

CompanyWaits::CompanyWaits(FeedWatcher& watcher, std::chrono::milliseconds longest)
    : watcher_(watcher), longest_(longest) {
  watcher_.onTick([this](Database& db) { tick(db); });
}

CompanyWaits::~CompanyWaits() {
  endAll();
}

void CompanyWaits::finish(Wait& wait, WaitOutcome outcome) {
  if (wait.done.exchange(true)) return;
  wait.answer(std::move(outcome));
}

void CompanyWaits::wait(std::int32_t company, const std::string& tokenHash, std::int32_t after, Answer answer) {
  auto w = std::make_shared<Wait>();
  w->company = company;
  w->tokenHash = tokenHash;
  w->deadline = Clock::now() + longest_;
  w->answer = std::move(answer);
  w->after = after;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return finish(*w, {false, true, after, {}});
    waits_.emplace(w.get(), w);
  }
  std::weak_ptr<Wait> weak = w;
  // Runs with the watcher's lock held: it answers, and leaves the watcher to the next tick.
  const auto joined = watcher_.listen(after, [weak](const std::vector<CertificateChange>& lines) {
    const auto s = weak.lock();
    if (!s || s->done || lines.empty()) return;
    // A reading may hold lines up to the number the call asked after (the watcher read them after the
    // store's answer): those were told before.
    std::vector<CertificateChange> after;
    for (const auto& line : lines)
      if (line.sequence > s->after) after.push_back(line);
    auto told = toldTo(after, s->company);
    s->after = std::max<std::int32_t>(s->after, lines.back().sequence);
    if (!told.empty()) finish(*s, {false, false, s->after, std::move(told)});
  });
  w->listener = joined.id;
  w->after = std::max<std::int32_t>(w->after, joined.after);
  auto missed = toldTo(joined.missed, company);
  // Lines no longer kept: the client asks again at once, and the store tells it what it missed.
  if (!missed.empty() || !joined.complete) finish(*w, {false, false, w->after, std::move(missed)});
}

void CompanyWaits::endSession(const std::string& tokenHash) {
  std::vector<std::shared_ptr<Wait>> ended;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, w] : waits_)
      if (w->tokenHash == tokenHash) ended.push_back(w);
  }
  for (const auto& w : ended) finish(*w, {true, false, w->after, {}});
}

void CompanyWaits::endAll() {
  std::map<Wait*, std::shared_ptr<Wait>> all;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    all.swap(waits_);
  }
  for (const auto& [key, w] : all) {
    watcher_.leave(w->listener);
    finish(*w, {false, false, w->after, {}});
  }
}

std::size_t CompanyWaits::waiting() const {
  std::lock_guard lock(mutex_);
  return waits_.size();
}

void CompanyWaits::tick(Database& db) {
  std::vector<std::shared_ptr<Wait>> all;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, w] : waits_) all.push_back(w);
  }
  const auto now = Clock::now();
  const std::int32_t last = watcher_.last();
  std::set<std::string> ended;
  std::set<std::string> open;
  Store store(db);
  for (const auto& w : all) {
    if (!w->done && now >= w->deadline) finish(*w, {false, false, std::max<std::int32_t>(w->after, last), {}});
    if (!w->done && !open.contains(w->tokenHash) && !ended.contains(w->tokenHash)) {
      // A look that does not move the session's idle end: waiting is no use of the session.
      if (store.session(w->tokenHash, utcNow(), nowMillis()))
        open.insert(w->tokenHash);
      else
        ended.insert(w->tokenHash);
    }
    if (!w->done && ended.contains(w->tokenHash)) finish(*w, {true, false, w->after, {}});
    // A call answered before its listener's id was known leaves at the next tick.
    if (!w->done || w->listener == 0) continue;
    watcher_.leave(w->listener);
    std::lock_guard lock(mutex_);
    waits_.erase(w.get());
  }
}

}  // namespace chamber
