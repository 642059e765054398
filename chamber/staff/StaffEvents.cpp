// SPDX-License-Identifier: MIT
#include "chamber/staff/StaffEvents.h"

#include <nlohmann/json.hpp>

#include <set>
#include <vector>

#include "chamber/http/HttpFields.h"
#include "chamber/http/Reply.h"
#include "chamber/staff/StaffCall.h"

namespace chamber {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

/// How long a browser waits before it reconnects a stream that broke off.
constexpr int kRetryMillis = 2000;

// Sends certificate changes to the console's open pages as server-sent events. A request gives the
// last change its page has seen; open checks the session's limit and returns a function that, once
// the connection can push, joins the FeedWatcher, sends what was missed and lets new lines
// through. tick ends the streams of closed sessions, drops broken connections and keeps quiet ones
// alive. mutex_ guards the table of streams and closed_, while a stream's own mutex keeps its
// events in order; neither is taken while the other is held.
std::string event(const char* name, std::optional<std::int32_t> id, const json& data) {
  std::string text;
  if (id) text += "id: " + std::to_string(*id) + "\n";
  return text + "event: " + name + "\ndata: " + data.dump(-1, ' ', false, json::error_handler_t::replace) +
         "\n\n";
}

json changeJson(const CertificateChange& c) {
  return {{"sequence", c.sequence},
          {"certificate", c.certificate},
          {"company", c.company},
          {"action", c.action},
          {"state", c.state ? json(*c.state) : json()},
          {"at", staffapi::iso(c.atUtc)},
          {"invoiceNumber", c.invoiceNumber},
          {"issuedNumber", c.issuedNumber.empty() ? json() : json(c.issuedNumber)},
          {"reason", c.reason}};
}

}  // namespace

/// One page's stream. Lines read before the stream has said what it missed wait in `early`.
struct StaffEvents::Stream {
  std::string token;
  std::shared_ptr<HttpPush> push;
  std::uint64_t listener = 0;
  std::mutex mutex;
  // Until this is set, the watcher's callback stores lines instead of sending them.
  bool ready = false;
  std::vector<CertificateChange> early;
  // Sequence of the last line sent, below which nothing is sent again.
  std::int32_t after = 0;
  Clock::time_point lastSent = Clock::now();

  /// Sends the lines after the last one sent; the caller holds `mutex`.
  void sendLines(const std::vector<CertificateChange>& lines) {
    for (const auto& line : lines) {
      if (line.sequence <= after) continue;
      after = line.sequence;
      send(event("change", line.sequence, changeJson(line)));
    }
  }
  void send(std::string text) {
    push->send(std::move(text));
    lastSent = Clock::now();
  }
};

StaffEvents::StaffEvents(FeedWatcher& watcher, std::chrono::milliseconds heartbeat)
    : watcher_(watcher), heartbeat_(heartbeat) {
  watcher_.onTick([this](Database& db) { tick(db); });
}

StaffEvents::~StaffEvents() {
  endAll();
}

std::function<void(std::shared_ptr<HttpPush>)> StaffEvents::open(const std::string& token,
                                                                 std::optional<std::int32_t> lastSeen) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) throw RequestError(Status::Unavailable, "The server is stopping: connect again");
    std::size_t open = 0;
    // Ended streams stay in the table until tick drops them, so they are not counted against the
    // session.
    for (const auto& [key, stream] : streams_) open += stream->token == token && !stream->push->ended() ? 1 : 0;
    if (open >= kStreamsPerSession)
      throw RequestError(Status::TooManyRequests, "Too many open streams of this session");
  }
  return [this, token, lastSeen](std::shared_ptr<HttpPush> push) {
    auto stream = std::make_shared<Stream>();
    stream->token = token;
    stream->push = std::move(push);
    {
      std::lock_guard lock(mutex_);
      // Checked again because endAll may have run since open returned; a stream added now would
      // not be ended by it.
      if (closed_) return stream->push->end();
      streams_.emplace(stream.get(), stream);
    }
    // A weak pointer, so the callback does not keep a dropped stream alive; lines arriving after
    // that are ignored.
    std::weak_ptr<Stream> weak = stream;
    const auto joined = watcher_.listen(lastSeen, [weak](const std::vector<CertificateChange>& lines) {
      const auto s = weak.lock();
      if (!s) return;
      std::lock_guard lock(s->mutex);
      if (!s->ready) {
        s->early.insert(s->early.end(), lines.begin(), lines.end());
        return;
      }
      s->sendLines(lines);
    });
    // Held to the end, so the callback has to wait and cannot slip a new line in among the missed
    // ones.
    std::lock_guard lock(stream->mutex);
    stream->listener = joined.id;
    stream->send("retry: " + std::to_string(kRetryMillis) + "\n\n");
    if (!joined.complete) stream->send(event("reset", std::nullopt, json::object()));
    // Takes the earlier position, or sendLines would skip the missed lines. With lastSeen 40 and
    // joined.after 43, it starts at 40 and sends 41 to 43. A page claiming 50 is set back to 43,
    // so that 44 still reaches it.
    stream->after = lastSeen ? std::min(*lastSeen, joined.after) : joined.after;
    stream->sendLines(joined.missed);
    // Moves up to the joined position even if no missed line did so, so "ready" names the right
    // place.
    stream->after = std::max(stream->after, joined.after);
    stream->send(event("ready", stream->after, {{"sequence", stream->after}}));
    // Lines that were already among the missed ones are skipped by their sequence.
    stream->sendLines(stream->early);
    stream->early.clear();
    stream->ready = true;
  };
}

void StaffEvents::drop(const std::shared_ptr<Stream>& stream) {
  watcher_.leave(stream->listener);
  stream->push->end();
  std::lock_guard lock(mutex_);
  streams_.erase(stream.get());
}

void StaffEvents::endAll() {
  std::map<Stream*, std::shared_ptr<Stream>> streams;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Empties the table under the lock, then ends the streams outside it.
    streams.swap(streams_);
  }
  for (const auto& [key, stream] : streams) {
    watcher_.leave(stream->listener);
    stream->push->end();
  }
}

void StaffEvents::endSession(const std::string& token) {
  // Collected first because drop locks mutex_ itself and erases from the table being walked.
  std::vector<std::shared_ptr<Stream>> ended;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, stream] : streams_)
      if (stream->token == token) ended.push_back(stream);
  }
  for (const auto& stream : ended) {
    {
      // The inner block frees the stream's mutex before drop; the page is told why before its
      // connection ends.
      std::lock_guard lock(stream->mutex);
      stream->send(event("end", std::nullopt, {{"reason", "session"}}));
    }
    drop(stream);
  }
}

void StaffEvents::tick(Database& db) {
  std::vector<std::shared_ptr<Stream>> streams;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, stream] : streams_) streams.push_back(stream);
  }
  // A set, so a session with several streams is looked up once.
  std::set<std::string> tokens;
  for (const auto& stream : streams) tokens.insert(stream->token);
  std::set<std::string> ended;
  for (const auto& token : tokens)
    if (!Sessions(db, {}).staffOpen(token)) ended.insert(token);
  for (const auto& token : ended) endSession(token);
  const auto now = Clock::now();
  for (const auto& stream : streams) {
    if (stream->push->ended()) {
      drop(stream);
      continue;
    }
    std::lock_guard lock(stream->mutex);
    // A line starting with a colon is a comment that browsers ignore. Anything sent resets
    // lastSent, so only quiet streams get it.
    if (stream->ready && now - stream->lastSent >= heartbeat_) stream->send(":\n\n");
  }
}

void staffapi::changes(Call& call, StaffEvents* events) {
  if (!events) throw RequestError(Status::Unavailable, "This server sends no changes");
  auto q = parseQuery(call.req.query);
  std::optional<std::string> given;
  if (const auto it = q.find("after"); it != q.end()) {
    given = it->second;
    q.erase(it);
  }
  if (!q.empty()) throw badRequest("Unknown query parameter '" + q.begin()->first + "'");
  // A browser reconnecting by itself says where it was in this header.
  if (const std::string header = call.req.header("Last-Event-ID"); !header.empty()) given = header;
  std::optional<std::int32_t> lastSeen;
  // An empty "after" is refused as no number, while an empty header counts as absent.
  if (given) {
    const auto number = wholeNumber(*given);
    if (!number) throw badRequest("The last event's id is a number of the change feed");
    lastSeen = static_cast<std::int32_t>(*number);
  }
  call.reply.push = events->open(call.caller().token, lastSeen);
}

}  // namespace chamber
