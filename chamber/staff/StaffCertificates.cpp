// SPDX-License-Identifier: MIT
#include "chamber/staff/StaffCertificates.h"

#include <algorithm>
#include <limits>

#include "chamber/http/HttpFields.h"
#include "chamber/store/ProviderFields.h"
#include "chamber/store/Lifecycle.h"
#include "chamber/store/Store.h"
#include "platform/remote/Wire.h"
#include "server/Contract.h"

namespace chamber::staffapi {

namespace {

using platform::data::FieldType;

// Turns stored certificates, their audit trail and the contract's tables into the JSON the console
// draws from, and hands officers' actions on to Office. A handler takes its input from the Call,
// refuses bad input by throwing, and fills the reply's body at its end. The list and the single
// certificate share one row format; the single certificate adds its printed boxes, its history and
// the actions open to the caller. Opening a certificate also marks it as seen by that officer,
// which the list later shows as changedSinceSeen.
constexpr std::size_t kLongestSearch = 128;
constexpr std::chrono::days kDecisionWindow{kDecisionWindowDays};

// Builds the refusal from the contract's own states, so the message stays in step with what
// filterOf accepts. States stored as 1, 2 and 3 would read "1, 2, 3".
std::string stateFilterRefusal() {
  std::string ids;
  for (const auto& state : contract::states())
    ids += (ids.empty() ? "" : ", ") + std::to_string(state.stored());
  return "'state' takes the states " + ids + ", separated by commas";
}

json stateWordOf(std::int32_t stored) {
  const auto state = certificateState(stored);
  // A stored number the contract does not know gives null instead of an error, so the row can
  // still be shown.
  if (!state) return nullptr;
  return {{"ar", stateWord(*state, Language::Arabic)}, {"en", stateWord(*state, Language::English)}};
}

// Both the queue and the single certificate start from this object. A missing optional value is
// written as null, so the keys are the same for every row. The total goes out as text, not as a
// JSON number: 1250.5 becomes "1250.50".
json rowJson(const QueueRow& r) {
  return {{"id", r.id},
          {"state", r.state},
          {"stateWord", stateWordOf(r.state)},
          {"issuedNumber", r.issuedNumber ? json(*r.issuedNumber) : json()},
          {"language", r.language},
          {"company",
           {{"id", r.companyId},
            {"registration", std::to_string(r.registration)},
            {"nameAr", r.companyAr},
            {"nameEn", r.companyEn}}},
          {"invoiceNumber", r.invoice},
          {"importer", r.importer},
          {"total", r.total ? json(amount(*r.total)) : json()},
          {"currency", r.currency},
          {"submittedAt", isoOrNull(r.submitted)},
          {"decidedAt", isoOrNull(r.decided)},
          {"holder", r.holderId ? json{{"id", *r.holderId}, {"name", r.holderName}} : json()}};
}

/// Who wrote an audit line, by the name the office knows now: an officer's name (the line keeps the
/// login), a company's in both languages; what the line kept when the account is gone.
json actorNames(Database& db, const AuditEntry& e) {
  if (e.role == Role::Company) {
    Store store(db);
    const auto id = static_cast<std::int32_t>(e.actorId);
    const auto ar = store.nameOf(NamedList::Companies, id, Language::Arabic);
    const auto en = store.nameOf(NamedList::Companies, id, Language::English);
    // Each language falls back by itself: a company with only an Arabic name shows that name under
    // "ar" and the name kept in the line under "en".
    return {{"ar", ar.value_or(e.actorName)}, {"en", en.value_or(e.actorName)}};
  }
  const auto account = Office(db).staffById(static_cast<std::int32_t>(e.actorId));
  // An account whose name is empty is treated like one that is gone. Staff have one name, so it
  // serves both languages.
  const std::string name = account && !account->name.empty() ? account->name : e.actorName;
  return {{"ar", name}, {"en", name}};
}

/// A value of the certificate's column `i` as printed: "text" in the certificate's language; for a list's
/// row also "names" in both (numbers grouped as printed, amounts with two decimals, dates as YYYY-MM-DD).
json valueJson(Store& store, std::size_t i, const Value& v, bool arabic) {
  // An empty value keeps "text" as an empty string, never absent; fieldsJson relies on this when
  // it looks for goods lines in use.
  json out{{"text", ""}};
  if (std::holds_alternative<std::monostate>(v)) return out;
  if (const auto* d = std::get_if<double>(&v))
    out["text"] = shownNumber(amount(*d));
  else if (const auto* s = std::get_if<std::string>(&v))
    out["text"] = *s;
  else if (const auto* d = std::get_if<Date>(&v))
    out["text"] = d->iso();
  else if (const auto* t = std::get_if<DateTime>(&v))
    out["text"] = t->iso();
  else {
    // The other types have been ruled out above, so this must be a 32-bit number; std::get would
    // throw for anything else.
    const auto id = std::get<std::int32_t>(v);
    out["text"] = shownNumber(std::to_string(id));
    // The column's name tells whether the number is an id in a named list or a plain number, so
    // `i` must be an index into the contract's columns.
    if (const auto list = namedListOf(contract::certificateColumns()[i].name)) {
      const auto ar = store.nameOf(*list, id, Language::Arabic);
      const auto en = store.nameOf(*list, id, Language::English);
      // If only one language has a name, it stands in for the other. If neither has one, "names"
      // is left out and "text" stays the number.
      if (ar || en) {
        out["names"] = {{"ar", ar.value_or(en.value_or(""))}, {"en", en.value_or(ar.value_or(""))}};
        out["text"] = out["names"][arabic ? "ar" : "en"];
      }
    }
  }
  return out;
}

/// The boxes an accepted change altered, by their printed names, with their values before and after.
json changedBoxesJson(Database& db, const std::string& stored, bool arabic) {
  json out = json::array();
  // Parsing runs with exceptions off: broken JSON gives a discarded value, which is no array, so
  // the history line simply shows no changes. Empty text is read as an empty list.
  const json boxes = json::parse(stored.empty() ? std::string("[]") : stored, nullptr, false);
  if (!boxes.is_array()) return out;
  Store store(db);
  const auto& fields = certificateFields();
  for (const auto& box : boxes) {
    // The try is inside the loop so that one box that cannot be read is left out by itself and the
    // others are still listed. An entry is added only after both its values have been decoded.
    try {
      const std::string name = box.at("box").get<std::string>();
      // The same index is used for the field here and for the contract's column in valueJson, so
      // the two lists must keep the same order.
      const std::size_t i = certificateColumnIndex(name);
      const auto& f = fields[i];
      // Decodes the stored form by the field's type and size, then goes through valueJson so that
      // old and new values read like the certificate's present ones. Only "text" is kept, in the
      // certificate's language.
      const auto value = [&](const char* which) {
        return valueJson(store, i, platform::remote::wire::decodeValue(box.at(which), f.type, f.size, f.name),
                         arabic)["text"];
      };
      const auto printed = contract::printedName(name);
      out.push_back({{"name", name},
                     {"ar", printed ? printed->arabic : std::string()},
                     {"en", printed ? printed->english : std::string()},
                     {"before", value("before")},
                     {"after", value("after")}});
    } catch (const std::exception&) {
      // A column the contract no longer has: its line says no more than that something changed.
    }
  }
  return out;
}

// Keeps the order in which Office gives the entries. "actor" is the name recorded in the line,
// while "actorNames" is looked up afresh for each entry, so the two may differ after a renaming.
// States that an entry does not have are null.
json historyJson(Database& db, std::int32_t certificate, bool arabic) {
  json out = json::array();
  for (const auto& e : Office(db).history(certificate))
    out.push_back({{"at", iso(e.atUtc)},
                   {"role", roleName(e.role)},
                   {"actor", e.actorName},
                   {"actorNames", actorNames(db, e)},
                   {"address", e.clientAddress},
                   {"action", e.action},
                   {"from", e.fromState ? json(*e.fromState) : json()},
                   {"to", e.toState ? json(*e.toState) : json()},
                   {"reason", e.reason},
                   {"changes", changedBoxesJson(db, e.changes, arabic)}});
  return out;
}

/// The certificate's columns with their printed names and their values as text: lists' ids resolved to
/// their names in both languages ("names"; "text" in the certificate's language), numbers grouped as
/// printed (amounts with two decimals), dates as YYYY-MM-DD. The goods lines in use (those that name an item or hold anything) with
/// every column of theirs.
void fieldsJson(Database& db, std::int32_t certificate, bool arabic, json& fields, json& lines) {
  const auto& columns = contract::certificateColumns();
  const auto stored = Store(db).certificateRow(certificate);
  // Thrown before `fields` or `lines` is touched, so the caller's objects are unchanged when the
  // certificate does not exist.
  if (!stored) throw RequestError(Status::NotFound, "No such certificate");
  const auto& row = *stored;
  Store store(db);
  // Builds one cell for the column at `i`, which must be within both the columns and the row. A
  // column without a printed name gets empty names but keeps its value.
  const auto cell = [&](std::size_t i) {
    const auto printed = contract::printedName(columns[i].name);
    json out{{"name", columns[i].name},
             {"ar", printed ? printed->arabic : std::string()},
             {"en", printed ? printed->english : std::string()}};
    // Adds "text", and "names" for a list's row, beside the printed names already there.
    out.update(valueJson(store, i, row[i], arabic));
    return out;
  };
  fields = json::array();
  // The map sorts goods lines by their number, whatever the order of the columns. A line's first
  // cell creates its entry as null, which push_back turns into an array.
  std::map<int, json> byLine;
  // Stops at the shorter of the two, so a row with fewer values than the contract has columns is
  // not read past its end.
  for (std::size_t i = 0; i < columns.size() && i < row.size(); ++i) {
    if (columns[i].line == 0)
      fields.push_back(cell(i));
    else
      byLine[columns[i].line].push_back(cell(i));
  }
  lines = json::array();
  for (auto& [line, cells] : byLine) {
    // A line is kept when at least one of its cells has text. Kept lines are not renumbered: if
    // only 1 and 3 are in use, the numbers sent are 1 and 3.
    bool any = false;
    for (const auto& c : cells) any = any || !c["text"].get<std::string>().empty();
    if (any) lines.push_back({{"number", line}, {"cells", std::move(cells)}});
  }
}

// These words are part of what the console reads, so changing one changes the API. The switch has
// no default, which lets a compiler warn about a kind that was added without a word here.
std::string_view boxKindName(contract::BoxKind kind) {
  switch (kind) {
    case contract::BoxKind::Text:
      return "text";
    case contract::BoxKind::Code:
      return "code";
    case contract::BoxKind::Date:
      return "date";
    case contract::BoxKind::Amount:
      return "amount";
    case contract::BoxKind::YesNo:
      return "yesNo";
    case contract::BoxKind::Printed:
      return "printed";
  }
  return {};
}

/// A printed form as the console draws a certificate from it.
json formJson(Language language) {
  const auto& form = contract::printedForm(language);
  // Writes null where the form has no text, so the console can tell a box without a column or unit
  // from one that has it.
  const auto orNull = [](std::string_view text) { return text.empty() ? json() : json(text); };
  json boxes = json::array();
  for (const auto& box : form.boxes)
    boxes.push_back({{"ar", box.arabic},
                     {"en", box.english},
                     {"kind", boxKindName(box.kind)},
                     {"column", orNull(box.column)},
                     {"unit", orNull(box.unit)},
                     {"printed", box.kind == contract::BoxKind::Printed
                                     ? json{{"ar", box.printedArabic}, {"en", box.printedEnglish}}
                                     : json()}});
  json goods = json::array();
  for (const auto& column : form.goods) {
    json families = json::array();
    for (const auto family : column.families) families.push_back(family);
    goods.push_back({{"ar", column.arabic},
                     {"en", column.english},
                     {"families", std::move(families)},
                     {"unit", orNull(column.unit)},
                     {"unitOfCertificate", column.unitOfCertificate}});
  }
  return {{"language", static_cast<int>(language)}, {"boxes", std::move(boxes)}, {"goods", std::move(goods)}};
}

// Finds the possible actions by trying them: each action that is not a company's goes through
// decide, and a DomainError means it is not offered. The rules therefore stay in decide alone and
// are not repeated here. A state the contract does not know gives an empty list.
json allowedActions(const QueueRow& r, const Caller& who) {
  json out = json::array();
  const auto state = certificateState(r.state);
  if (!state) return out;
  // The holder counts only while the certificate is in review; in any other state a holder still
  // named in the row is not passed on.
  const CertificateStanding standing{*state, *state == CertificateState::InReview && r.holderId
                                                 ? std::optional<std::int64_t>(*r.holderId)
                                                 : std::nullopt};
  const Actor actor{who.account.admin ? Role::Admin : Role::Officer, who.account.id};
  for (const auto& action : contract::actions()) {
    if (action.role == contract::ActionRole::Company) continue;
    try {
      // The fixed text stands in for the reason the officer has yet to type, so that an action is
      // not left out merely for lacking one. The decision itself is discarded.
      decide(standing, action.action, actor, "a reason");
      out.push_back(action.name);
    } catch (const DomainError&) {
      // Not now, or not for this caller.
    }
  }
  return out;
}

}  // namespace

QueueFilter filterOf(const std::map<std::string, std::string>& q, std::int32_t caller) {
  // Any other name is refused, so a misspelt filter cannot silently widen the result. "page" and
  // "size" are accepted here but read by queue.
  static const std::vector<std::string> known{"state",    "company", "from", "to",   "invoice", "number",
                                              "importer", "match",   "mine", "page", "size"};
  for (const auto& [name, value] : q)
    if (std::find(known.begin(), known.end(), name) == known.end())
      throw badRequest("Unknown query parameter '" + name + "'");
  QueueFilter f;
  // Gives null both for a parameter that is absent and for one that is empty, so
  // "state=&company=7" filters by company only.
  const auto get = [&](const char* name) -> const std::string* {
    const auto it = q.find(name);
    return it == q.end() || it->second.empty() ? nullptr : &it->second;
  };
  if (const auto* states = get("state")) {
    std::string_view rest = *states;
    // Takes one number per turn. "2,5" gives 2 and leaves "5", which has no comma and ends the
    // loop. "2,,5" is refused because the empty piece is no number, while the trailing comma in
    // "2," leaves nothing to read and passes.
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const auto n = wholeNumber(std::string(rest.substr(0, comma)));
      if (!n || !contract::findState(static_cast<int>(*n))) throw badRequest(stateFilterRefusal());
      f.states.push_back(static_cast<std::int32_t>(*n));
      // The case without a comma must be apart: npos + 1 wraps to 0, so substr would return the
      // same text and the loop would never end.
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  if (const auto* company = get("company")) {
    const auto n = wholeNumber(*company);
    if (!n) throw badRequest("'company' must be a company's id");
    f.company = static_cast<std::int32_t>(*n);
  }
  if (const auto* from = get("from")) f.from = dateParam(*from, "from");
  if (const auto* to = get("to")) f.to = dateParam(*to, "to");
  // Pairs each text parameter with the filter member it fills, so the three share one length
  // check.
  for (const auto& [name, target] :
       {std::pair{"invoice", &f.invoice}, std::pair{"number", &f.number}, std::pair{"importer", &f.importer}})
    if (const auto* text = get(name)) {
      // The limit is in bytes, unlike textMember's: 128 bytes hold 64 Arabic letters.
      if (text->size() > kLongestSearch) throw badRequest(std::string("'") + name + "' is too long");
      *target = *text;
    }
  if (const auto* match = get("match")) {
    if (*match != "prefix" && *match != "exact") throw badRequest("'match' is 'exact' or 'prefix'");
    // Without "match" the filter keeps its own default.
    f.prefix = *match == "prefix";
  }
  if (const auto* mine = get("mine")) {
    if (*mine != "1" && *mine != "0") throw badRequest("'mine' is 1 or 0");
    // "0" has the same effect as leaving the parameter out: no filter by holder is set.
    if (*mine == "1") f.holder = caller;
  }
  return f;
}

void queue(Call& call) {
  const HttpRequest& req = call.req;
  Database& db = call.database();
  const Caller& who = call.caller();
  Reply& reply = call.reply;
  const auto q = parseQuery(req.query);
  // Filters are checked first, so a bad one is refused before the queue is read.
  const QueueFilter filter = filterOf(q, who.account.id);
  std::int64_t page = 1;
  std::int64_t size = kDefaultPageSize;
  if (const auto it = q.find("page"); it != q.end() && !it->second.empty()) {
    const auto p = wholeNumber(it->second);
    if (!p || *p < 1) throw badRequest("'page' counts from 1");
    page = *p;
  }
  if (const auto it = q.find("size"); it != q.end() && !it->second.empty()) {
    const auto s = wholeNumber(it->second);
    if (!s || *s < 1 || *s > kLargestPageSize)
      throw badRequest("'size' is 1 to " + std::to_string(kLargestPageSize));
    size = *s;
  }
  // The number of rows to skip must fit in 32 bits. With 200 rows a page, page 10737419 skips
  // 2147483600 and passes; the next would skip 2147483800 and is refused. The product itself
  // cannot overflow 64 bits, as page has at most nine digits and size is at most 200.
  if ((page - 1) * size > std::numeric_limits<std::int32_t>::max()) throw badRequest("'page' is too far");
  StaffQueue queue(db);
  json rows = json::array();
  const auto found = queue.page(filter, page, size);
  // The ids are gathered so that one call answers for the whole page instead of one call for each
  // row.
  std::vector<std::int32_t> ids;
  for (const auto& r : found) ids.push_back(r.id);
  const auto changed = queue.changedSinceSeen(static_cast<std::int32_t>(who.account.id), ids);
  for (const auto& r : found) {
    rows.push_back(rowJson(r));
    rows.back()["changedSinceSeen"] = changed.contains(r.id);
  }
  // "total" counts everything the filter matches, not only this page's rows, so the console can
  // tell how many pages there are.
  reply.body = {{"total", queue.count(filter)}, {"page", page}, {"size", size}, {"rows", std::move(rows)}};
}

void certificate(Call& call) {
  Database& db = call.database();
  const Caller& who = call.caller();
  const std::int32_t id = idIn(call.ids.at(0), "certificate");
  auto q = parseQuery(call.req.query);
  const bool following = q.count("follow") && q.at("follow") == "1";
  if (q.count("follow") && !following) throw badRequest("'follow' takes 1 only");
  // Once "follow" is taken out, whatever is left in the query is unknown and refused.
  q.erase("follow");
  if (!q.empty()) throw badRequest("Unknown query parameter '" + q.begin()->first + "'");
  Reply& reply = call.reply;
  const auto row = StaffQueue(db).one(id);
  if (!row) throw RequestError(Status::NotFound, "No such certificate");
  // Starts from the queue's row, so a certificate has the same keys in the list and on its own
  // page.
  json out = rowJson(*row);
  out["reason"] = row->reason;
  json fields;
  json lines;
  // The certificate's language, not the officer's, decides how "text" is written in the boxes and
  // in the history.
  fieldsJson(db, id, row->language == static_cast<int>(Language::Arabic), fields, lines);
  out["fields"] = std::move(fields);
  out["lines"] = std::move(lines);
  out["history"] = historyJson(db, id, row->language == static_cast<int>(Language::Arabic));
  // Worked out for this caller, so two officers may get different lists for the same certificate.
  out["actions"] = allowedActions(*row, who);
  out["firstSubmittedAt"] = isoOrNull(StaffQueue(db).firstSubmitted(id));
  // Opened by this officer as it stands now: the queue marks it again once its company changes it. A page
  // that draws itself again after a change (follow=1) has not been opened again.
  if (!following) StaffQueue(db).markSeen(static_cast<std::int32_t>(who.account.id), id);
  reply.body = std::move(out);
}

void act(Call& call, const IssueSetup& issue) {
  const HttpRequest& req = call.req;
  Database& db = call.database();
  const Caller& who = call.caller();
  const std::int32_t id = idIn(call.ids.at(0), "certificate");
  const std::string_view name = call.last();
  const json& body = call.body;
  Reply& reply = call.reply;
  // A company's action gets the same 404 as a name that does not exist, so staff cannot carry it
  // out through this route.
  const auto action = actionNamed(name);
  if (!action || contract::actionInfo(*action).role == contract::ActionRole::Company)
    throw RequestError(Status::NotFound, "Unknown action");
  std::string reason;
  // A missing or null reason is taken as empty; any other value that is not text, or is too long,
  // is refused by textMember.
  if (const auto it = body.find("reason"); it != body.end() && !it->is_null())
    reason = textMember(body, "reason", contract::kReasonLength);
  // A reason sent along with an action that takes none is dropped here, so it does not reach
  // Office.
  if (!needsReason(*action)) reason.clear();
  // Checked before Office is called, so a server without a key leaves the certificate as it was.
  if (*action == Action::Issue && !issue.key)
    throw RequestError(Status::Unavailable, "This server has no signing key: it issues no certificate");
  const auto decision = Office(db).act(id, *action, reason, by(who, req), issue);
  // The number and the code are null when the decision carries none.
  reply.body = {
      {"state", static_cast<std::int32_t>(decision.state)},
      {"issuedNumber", decision.issuedNumber.empty() ? json() : json(decision.issuedNumber)},
      {"verificationCode", decision.verificationCode.empty() ? json() : json(decision.verificationCode)}};
}

/// The contract's states and actions, and the limits the console keeps to.
void meta(Call& call) {
  // Reads only the contract's tables and constants, not the database or the caller, so it works
  // for a call that has neither.
  Reply& reply = call.reply;
  json states = json::array();
  for (const auto& s : contract::states())
    states.push_back({{"id", s.stored()},
                      {"symbol", s.symbol},
                      {"ar", s.arabic},
                      {"en", s.english},
                      {"companyMayChange", s.companyMayChange},
                      {"awaitsChamber", s.awaitsChamber}});
  json actions = json::array();
  for (const auto& a : contract::actions()) {
    // States are given by their stored numbers, the same ids as in "states", so the console can
    // match the two lists.
    json from = json::array();
    for (const auto state : a.from) from.push_back(contract::stored(state));
    actions.push_back({{"name", a.name},
                       {"from", std::move(from)},
                       {"to", a.to ? json(contract::stored(*a.to)) : json()},
                       {"role", contract::roleName(a.role)},
                       {"reason", a.needsReason}});
  }
  reply.body = {{"states", std::move(states)},
                {"actions", std::move(actions)},
                {"forms", json::array({formJson(Language::Arabic), formJson(Language::English)})},
                {"limits",
                 {{"reason", contract::kReasonLength},
                  {"pageSize", kDefaultPageSize},
                  {"largestPageSize", kLargestPageSize},
                  {"staffPassword", kStaffPasswordMinLength},
                  {"decisionDays", kDecisionWindowDays}}}};
}

void dashboard(Call& call) {
  Database& db = call.database();
  Reply& reply = call.reply;
  // Looks back 30 days from now, which is 2592000 seconds.
  const auto d =
      StaffQueue(db).dashboard(utcNow(-std::chrono::duration_cast<std::chrono::seconds>(kDecisionWindow)));
  json counts = json::object();
  // Starts each state at 0, so that a state without certificates is still in the answer.
  for (const auto& state : contract::states()) counts[std::to_string(state.stored())] = 0;
  for (const auto& [state, n] : d.counts)
    if (contract::findState(state)) counts[std::to_string(state)] = n;
  // Stays null when no certificate is waiting.
  json longest;
  if (d.longestWaiting) {
    const auto now = utcNow();
    // Turns the separate date and time parts into seconds since 1970, so that a difference is
    // right across months and leap days: from 2024-02-28 23:59:30 to 2024-03-01 00:00:30 is 86460
    // seconds.
    const auto seconds = [](const DateTime& t) {
      using namespace std::chrono;
      const sys_days day = year{t.date.year} / month{static_cast<unsigned>(t.date.month)} /
                           std::chrono::day{static_cast<unsigned>(t.date.day)};
      return duration_cast<std::chrono::seconds>(
                 (day + hours{t.hour} + minutes{t.minute} + std::chrono::seconds{t.second})
                     .time_since_epoch())
          .count();
    };
    longest = {{"id", d.longestWaiting->first},
               {"submittedAt", iso(d.longestWaiting->second)},
               {"seconds", seconds(now) - seconds(d.longestWaiting->second)}};
  }
  reply.body = {{"counts", counts},
                {"longestWaiting", longest},
                {"medianDecisionSeconds", d.medianDecisionSeconds ? json(*d.medianDecisionSeconds) : json()},
                {"decisions", d.decisions}};
}

}  // namespace chamber::staffapi
