// SPDX-License-Identifier: MIT
#include "chamber/staff/StaffExports.h"

#include <memory>

#include "chamber/staff/Csv.h"
#include "chamber/http/HttpFields.h"
#include "chamber/store/Lifecycle.h"
#include "chamber/staff/StaffQueue.h"
#include "chamber/staff/StaffCertificates.h"

namespace chamber::staffapi {

namespace {

// Streams certificates and audit lines as CSV, this many rows at a time. Both exports parse the
// query, take the language out of it, settle which rows they cover and give streamCsv a slice
// function that reads rows past a cursor, appends them as lines and moves the cursor. streamCsv
// calls it once on the request's connection, then once on a pooled connection for each later
// piece. The cursor sits behind a shared pointer because the slice function is copied on the way,
// and a copy must continue from the same row.
constexpr std::int32_t kExportSlice = 500;

/// Appends the rows of one slice to `piece`; answers whether more may follow.
using Slice = std::function<bool(Database& db, std::string& piece)>;

/// A CSV export, streamed: its head line and first slice are made now, on the request's own database
/// connection, so that a failure there is answered as the request's error before any of it is sent;
/// the later slices as the client takes them.
void streamCsv(DatabasePool& pool, Database& db, const std::vector<std::string>& header, Slice slice,
               Reply& reply) {
  // The byte order mark goes before the head line, in the first piece only, so that spreadsheet
  // programs read the Arabic as UTF-8.
  auto first = std::make_shared<std::string>(std::string(kUtf8Bom) + csvLine(header));
  const bool more = slice(db, *first);
  // Runs after the handler has returned, so it holds the pool, which must outlive the stream, and
  // not the request's connection.
  reply.stream = [pool = &pool, first, more, slice = std::move(slice)](std::string& piece) mutable {
    if (first) {
      // The prepared piece is handed over once; the pointer, empty from then on, sends later calls
      // to the database.
      piece = std::move(*first);
      first.reset();
      return more;
    }
    // The lease covers a single slice, so a slow client keeps no connection between pieces.
    auto lease = pool->acquire();
    return slice(*lease, piece);
  };
}

/// The language of an export's head line and state words: "lang=ar" for Arabic, English otherwise
/// ("lang=en" or none). Taken out of the query, whose other parameters are the export's own.
Language exportLanguage(std::map<std::string, std::string>& q) {
  const auto it = q.find("lang");
  if (it == q.end()) return Language::English;
  // Copied because the erase destroys the string the iterator points to. The erase must happen
  // before exportAudit checks for unknown names, which would otherwise refuse 'lang'.
  const std::string lang = it->second;
  q.erase(it);
  if (lang == "ar") return Language::Arabic;
  if (lang == "en" || lang.empty()) return Language::English;
  throw badRequest("'lang' is 'ar' or 'en'");
}

/// A head line in the export's language: each column's Arabic and English name.
std::vector<std::string> headLine(const std::vector<std::pair<const char*, const char*>>& names,
                                  Language language) {
  std::vector<std::string> out;
  for (const auto& [arabic, english] : names)
    out.emplace_back(language == Language::Arabic ? arabic : english);
  return out;
}

}  // namespace

void exportCertificates(Call& call, DatabasePool& pool) {
  const HttpRequest& req = call.req;
  Database& db = call.database();
  const Caller& who = call.caller();
  Reply& reply = call.reply;
  auto q = parseQuery(req.query);
  // Refused rather than ignored: the slices run through all matching rows, so a page number could
  // have no effect.
  for (const char* paging : {"page", "size"})
    if (q.count(paging)) throw badRequest(std::string("An export takes no '") + paging + "'");
  const Language language = exportLanguage(q);
  const QueueFilter filter = filterOf(q, who.account.id);
  reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"certificates.csv\"");
  // Empty for the first slice, which then starts at the newest key; afterwards the last key
  // written, below which the next slice reads.
  auto below = std::make_shared<std::optional<std::int32_t>>();
  const Slice slice = [filter, below, language](Database& db, std::string& piece) {
    const auto rows = StaffQueue(db).slice(filter, *below, kExportSlice);
    for (const auto& r : rows) {
      // A stored state that has no known word leaves its cell empty instead of failing the export.
      const auto word = certificateState(r.state);
      piece += csvLine({std::to_string(r.id), word ? std::string(stateWord(*word, language)) : "",
                        r.issuedNumber.value_or(""), std::to_string(r.registration),
                        language == Language::Arabic ? r.companyAr : r.companyEn, r.invoice, r.importer,
                        r.total ? amount(*r.total) : "", r.currency, r.submitted ? iso(*r.submitted) : "",
                        r.decided ? iso(*r.decided) : "", r.holderName, r.reason});
      *below = r.id;
    }
    // With exactly 500 matches the first slice answers true, and the next finds no rows, appends
    // nothing and answers false.
    return rows.size() == static_cast<std::size_t>(kExportSlice);
  };
  // The names must stay in the order of the cells that the slice writes, since nothing else ties a
  // column to its heading.
  streamCsv(pool, db,
            headLine({{"رقم الشهادة", "id"},
                      {"الحالة", "state"},
                      {"رقم الإصدار", "issued number"},
                      {"رقم تسجيل الشركة", "company registration"},
                      {"الشركة", "company"},
                      {"رقم الفاتورة", "invoice number"},
                      {"المستورد", "importer"},
                      {"المجموع", "total"},
                      {"العملة", "currency"},
                      {"تاريخ الإرسال", "submitted at"},
                      {"تاريخ القرار", "decided at"},
                      {"لدى", "holder"},
                      {"السبب", "reason"}},
                     language),
            slice, reply);
}

void exportAudit(Call& call, DatabasePool& pool) {
  const HttpRequest& req = call.req;
  Database& db = call.database();
  Reply& reply = call.reply;
  auto q = parseQuery(req.query);
  const Language language = exportLanguage(q);
  for (const auto& [name, value] : q)
    if (name != "from" && name != "to") throw badRequest("Unknown query parameter '" + name + "'");
  // These bounds stand when 'from' or 'to' is absent or empty, so the export then has no practical
  // limit on that side.
  DateTime from{{1970, 1, 1}, 0, 0, 0};
  DateTime until{{9999, 12, 31}, 23, 59, 59};
  if (const auto it = q.find("from"); it != q.end() && !it->second.empty())
    from = DateTime{dateParam(it->second, "from"), 0, 0, 0};
  if (const auto it = q.find("to"); it != q.end() && !it->second.empty()) {
    using namespace std::chrono;
    const Date to = dateParam(it->second, "to");
    // Going through sys_days carries the extra day over month and year ends: 2024-12-31 becomes
    // 2025-01-01, and 2024-02-28 becomes 2024-02-29.
    const year_month_day next{sys_days{year{to.year} / month{static_cast<unsigned>(to.month)} /
                                       day{static_cast<unsigned>(to.day)}} +
                              days{1}};
    until = DateTime{{static_cast<int>(next.year()), static_cast<int>(static_cast<unsigned>(next.month())),
                      static_cast<int>(static_cast<unsigned>(next.day()))},
                     0,
                     0,
                     0};
  }
  reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"audit.csv\"");
  // Here the cursor climbs from 0, unlike the certificates' cursor, which descends from the newest
  // key.
  auto after = std::make_shared<std::int32_t>(0);
  const Slice slice = [from, until, after](Database& db, std::string& piece) {
    const auto entries = Office(db).auditSlice(from, until, *after, kExportSlice);
    const auto number = [](const std::optional<std::int32_t>& n) { return n ? std::to_string(*n) : ""; };
    for (const auto& e : entries) {
      piece += csvLine({std::to_string(e.id), iso(e.atUtc), std::string(roleName(e.role)), e.actorName,
                        e.clientAddress, e.action, number(e.certificate), number(e.company),
                        number(e.fromState), number(e.toState), e.reason});
      *after = e.id;
    }
    return entries.size() == static_cast<std::size_t>(kExportSlice);
  };
  streamCsv(pool, db,
            headLine({{"الرقم", "id"},
                      {"الوقت", "at"},
                      {"الدور", "role"},
                      {"من", "actor"},
                      {"العنوان", "address"},
                      {"الإجراء", "action"},
                      {"الشهادة", "certificate"},
                      {"الشركة", "company"},
                      {"من حالة", "from"},
                      {"إلى حالة", "to"},
                      {"السبب", "reason"}},
                     language),
            slice, reply);
}

}  // namespace chamber::staffapi
