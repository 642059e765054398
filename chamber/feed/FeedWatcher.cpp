// SPDX-License-Identifier: MIT
#include "chamber/feed/FeedWatcher.h"

#include <cstdio>
#include <exception>

namespace chamber {

namespace {

/// Lines read at once; a reading goes on until it has them all.
constexpr std::int32_t kReadBatch = 500;

}  // namespace

FeedWatcher::FeedWatcher(DatabasePool& pool, Settings settings) : pool_(pool), settings_(settings) {}

FeedWatcher::~FeedWatcher() {
  stop();
}

void FeedWatcher::start() {
  {
    auto db = pool_.acquire();
    const std::int32_t last = lastChange(*db);
    const auto kept = static_cast<std::int32_t>(settings_.kept);
    // With last at 2500 and 1000 kept, this reads the lines after 1500; a shorter feed is read
    // from its start.
    const auto lines = changesAfter(*db, last > kept ? last - kept : 0, kept);
    std::lock_guard lock(mutex_);
    last_ = last;
    kept_.assign(lines.begin(), lines.end());
    // A line committed between the two queries may be among these; last_ must cover it, or read()
    // would fetch and keep it again.
    if (!kept_.empty()) last_ = std::max(last_, kept_.back().sequence);
  }
  thread_ = std::thread([this] { run(); });
}

void FeedWatcher::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    listeners_.clear();
  }
  wake_.notify_all();
  // Joined without the lock, which run() needs in order to see stopping_. The joinable check lets
  // the destructor call stop() a second time.
  if (thread_.joinable()) thread_.join();
}

void FeedWatcher::nudge() {
  {
    std::lock_guard lock(mutex_);
    nudged_ = true;
  }
  wake_.notify_all();
}

void FeedWatcher::onTick(Tick tick) {
  std::lock_guard lock(mutex_);
  ticks_.push_back(std::move(tick));
}

FeedWatcher::Joined FeedWatcher::listen(std::optional<std::int32_t> after, Listener listener) {
  // The same lock covers read()'s delivery, so a line arrives either in missed or through the
  // listener, not both and not neither.
  std::lock_guard lock(mutex_);
  Joined joined;
  joined.id = nextId_++;
  joined.after = after.value_or(last_);
  if (joined.after < last_) {
    const std::int32_t oldestKept = kept_.empty() ? last_ + 1 : kept_.front().sequence;
    joined.complete = joined.after + 1 >= oldestKept;
    for (const auto& line : kept_)
      if (line.sequence > joined.after) joined.missed.push_back(line);
    joined.after = last_;
  }
  listeners_.emplace(joined.id, std::move(listener));
  return joined;
}

void FeedWatcher::leave(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

std::int32_t FeedWatcher::last() const {
  std::lock_guard lock(mutex_);
  return last_;
}

void FeedWatcher::read(Database& db) {
  for (;;) {
    // The query runs without the lock, so a slow store does not hold up listen() or leave().
    const auto lines = changesAfter(db, last(), kReadBatch);
    if (lines.empty()) return;
    {
      std::lock_guard lock(mutex_);
      for (const auto& line : lines) kept_.push_back(line);
      while (kept_.size() > settings_.kept) kept_.pop_front();
      last_ = lines.back().sequence;
      for (const auto& [id, listener] : listeners_) listener(lines);
    }
    if (lines.size() < static_cast<std::size_t>(kReadBatch)) return;
  }
}

void FeedWatcher::run() {
  for (;;) {
    std::vector<Tick> ticks;
    {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, settings_.period, [this] { return stopping_ || nudged_; });
      if (stopping_) return;
      nudged_ = false;
      // Copied so that ticks run without the lock and may call leave() or last(), which take it.
      ticks = ticks_;
    }
    try {
      auto db = pool_.acquire();
      read(*db);
      for (const auto& tick : ticks) tick(*db);
    } catch (const std::exception& e) {
      // The store may be away for a while: the next reading tries again.
      std::fprintf(stderr, "change feed: %s\n", e.what());
    }
  }
}

}  // namespace chamber
