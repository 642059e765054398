// SPDX-License-Identifier: MIT
#include "chamber/verify/Verify.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "chamber/store/Lifecycle.h"
#include "chamber/office/Logins.h"
#include "chamber/office/Office.h"
#include "chamber/http/Reply.h"
#include "chamber/office/Signing.h"
#include "chamber/store/Sql.h"
#include "chamber/store/Store.h"
#include "platform/data/Value.h"

namespace chamber {

namespace {

using nlohmann::json;
using platform::data::FieldType;

// An upper bound on what is looked up as a code; longer text is refused by wellFormedCode before
// the store is asked.
constexpr std::size_t kLongestCode = 64;
// The length of "YYYY-MM-DD", used to cut the date off the front of a longer timestamp.
constexpr std::size_t kIsoDateLength = 10;
// One length for both ways of counting requests: in this process (RateLimit) and in the store
// (Impl::refuse).
constexpr std::chrono::seconds kWindow{60};
/// Addresses are forgotten once this many have been seen in one window, so the table stays small.
constexpr std::size_t kMostAddresses = 100'000;
// Also has the form of a code, so dispatch must compare against it before it treats the rest of
// the path as a certificate's code.
constexpr std::string_view kKeyPath = "key";

/// Text for HTML element content and attribute values.
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each input character is translated once and the output is not read again, so the '&' of an
  // entity is not escaped a second time: "a<b" becomes "a&lt;b". The bytes of multi-byte UTF-8
  // characters match no case and pass through unchanged.
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

/// A code as the server makes them: base64url characters only.
bool wellFormedCode(std::string_view code) {
  // all_of is true for an empty range, hence the separate test for empty, which is what "/verify/"
  // alone gives. The cast is needed because isalnum is undefined for negative values, which bytes
  // above 127 have where char is signed.
  return !code.empty() && code.size() <= kLongestCode && std::all_of(code.begin(), code.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
  });
}

// Chooses between the two forms of an answer. It is a substring match, so application/json named
// among several types selects JSON.
bool wantsJson(const HttpRequest& req) {
  return req.header("Accept").find("application/json") != std::string::npos;
}

// Reads a text without throwing: a missing key, a null or a value of another type gives an empty
// string, so callers can build a page from an incomplete document.
std::string textAt(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

/// Headers of every answer: nothing may frame, script or leak from these pages.
HttpResponse response(Status status, std::string body, std::string contentType) {
  HttpResponse res;
  res.status = code(status);
  res.body = std::move(body);
  res.contentType = std::move(contentType);
  // The policy blocks all loading, so the page has to stay self-contained; 'unsafe-inline' for
  // styles is what lets the style element written by page() work. no-store matters because a
  // certificate may be revoked later, and a cached answer would still show it as issued.
  res.headers = {
      {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"}};
  return res;
}

HttpResponse jsonResponse(Status status, const json& body) {
  // The arguments ask for compact output without ASCII escaping. With the replace handler, invalid
  // UTF-8 in a stored text comes out as the replacement character; the default handler would throw
  // instead.
  return response(status, body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

// -- the page ----------------------------------------------------------------------------------------------

/// The two languages of the page, each with its labels.
struct Labels {
  // Serves twice: as the section's lang attribute, and as the value compared with "ar" to pick
  // which of a pair of names to show.
  const char* lang;
  const char* dir;
  const char* title;
  const char* issuedNumber;
  const char* issueDate;
  const char* certificateDate;
  const char* exporter;
  const char* producer;
  const char* importer;
  const char* importerAddress;
  const char* country;
  const char* invoiceNumber;
  const char* invoiceDate;
  const char* transport;
  const char* shipmentDate;
  const char* total;
  const char* state;
  const char* signature;
  const char* issued;
  const char* revoked;
  const char* signatureGood;
  const char* signatureBad;
  // The order must match the cells built in section(), which pairs heading and cell by index.
  std::array<const char*, 6> goods;  // description, quantity, packages, net, gross, amount
};

// Filled by position, and nearly every field is a const char*, so a label left out or swapped
// still compiles and shifts the ones after it. Add a new label at the same place in both entries
// and in Labels. certificatePage relies on Arabic being entry 0 and English entry 1.
constexpr std::array<Labels, 2> kLabels{{
    {"ar",
     "rtl",
     "التحقق من شهادة المنشأ",
     "رقم الشهادة",
     "تاريخ الإصدار",
     "تاريخ الشهادة",
     "المصدر",
     "المنتج",
     "المستورد",
     "عنوان المستورد",
     "الدولة",
     "رقم الفاتورة",
     "تاريخ الفاتورة",
     "طريقة النقل",
     "تاريخ النقل",
     "المجموع",
     "الحالة",
     "توقيع الغرفة",
     "صادرة",
     "ملغاة بتاريخ",
     "توقيع الغرفة على الوثيقة المحفوظة سليم",
     "توقيع الغرفة على الوثيقة المحفوظة لا يتطابق: لا يعتمد على هذه الشهادة",
     {"الصنف", "الكمية", "العدد", "وزن صافي", "وزن قائم", "المبلغ"}},
    {"en",
     "ltr",
     "Verification of a certificate of origin",
     "Reference",
     "Issue date",
     "Certificate date",
     "Exporter",
     "Producer",
     "Importer",
     "Importer's address",
     "Country",
     "Invoice No.",
     "Invoice date",
     "Means of transportation",
     "Shipment date",
     "Total",
     "State",
     "Chamber's signature",
     "Issued",
     "Revoked on",
     "The chamber's signature over the stored document checks out",
     "The chamber's signature over the stored document does NOT check out: do not rely on this certificate",
     {"Description of goods", "Quantity", "Packages", "Net weight", "Gross weight", "Amount"}},
}};

/// A value of the signed document at a path of keys; null when a key is missing or holds no object.
const json& at(const json& object, std::initializer_list<const char*> path) {
  // A shared null that outlives the call, so that a reference can be returned when the path leads
  // nowhere. Otherwise the reference points into the caller's object, which must stay alive while
  // it is used.
  static const json none;
  const json* here = &object;
  for (const char* key : path) {
    // The contains test has to come first: operator[] on a const json is undefined for a missing
    // key. Testing is_object at each step also covers a discarded document, for which each lookup
    // ends in null.
    if (!here->is_object() || !here->contains(key)) return none;
    here = &(*here)[key];
  }
  return *here;
}

/// A name as the document holds it: a version-2 pair ({"ar","en"}) in the section's language (the other's
/// when that one is empty), or a version-1 text, which is the certificate's language's alone.
std::string nameIn(const json& value, std::string_view lang) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_object()) return {};
  const std::string own = textAt(value, lang == "ar" ? "ar" : "en");
  // For example, {"ar":"","en":"Dates"} gives "Dates" in the Arabic section too, rather than an
  // empty cell.
  return own.empty() ? textAt(value, lang == "ar" ? "en" : "ar") : own;
}

std::string text(const json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

/// A code, number or date: read left to right inside right-to-left text, never broken at its hyphens.
std::string code(const std::string& value) {
  // Returns finished HTML with the value already escaped, so the result must not go through
  // escape() again. Empty input gives no element at all, which is how optional rows in section()
  // know to disappear.
  return value.empty() ? std::string() : "<bdi dir=\"ltr\" class=\"code\">" + escape(value) + "</bdi>";
}

/// What a company typed (an invoice number may be Arabic): its own direction, never broken.
std::string typedCode(const std::string& value) {
  // Differs from code() in dir="auto": the browser takes the direction from the text itself.
  return value.empty() ? std::string() : "<bdi dir=\"auto\" class=\"code\">" + escape(value) + "</bdi>";
}

/// A number of the signed document as the page shows it (shownNumber); empty when there is none.
std::string numberOf(const json& value) {
  if (value.is_null()) return {};
  // A string is passed on as its content, since dump() would put quotes around it; a JSON number
  // is passed as its serialised digits.
  return shownNumber(value.is_string() ? value.get<std::string>() : value.dump());
}

/// A number and its unit, in the order the section reads: "800.00 Litre", and in Arabic "800.00 لتر" read
/// from the right, the number first.
std::string measure(const std::string& number, const std::string& unit) {
  // Without a number the unit is dropped as well, so a goods line that lacks a quantity shows an
  // empty cell instead of a lone unit.
  if (number.empty()) return {};
  std::string html = "<span class=\"measure\">" + code(number);
  if (!unit.empty()) html += " <bdi>" + escape(unit) + "</bdi>";
  return html + "</span>";
}

// The label is escaped here but valueHtml is inserted as it stands, so callers must pass HTML that
// is already escaped. cls is also written unescaped and comes from literals in section().
std::string row(const char* label, const std::string& valueHtml, const char* cls = "") {
  return std::string("<tr") + (*cls ? std::string(" class=\"") + cls + "\"" : "") + "><th scope=\"row\">" +
         escape(label) + "</th><td>" + valueHtml + "</td></tr>\n";
}

/// One language's section: the shown state and signature, and the rest as the signed document says it.
std::string section(const Labels& l, const json& shown, const json& document) {
  const std::string_view lang = l.lang;
  const bool revoked = shown["state"] == "revoked";
  std::string html = std::string("<section lang=\"") + l.lang + "\" dir=\"" + l.dir + "\">\n<h1>" +
                     escape(l.title) + "</h1>\n<table class=\"fields\">\n";
  // A row of a value the document holds; version 1 lacks some (its producer stayed empty).
  const auto optional = [&](const char* label, const std::string& valueHtml) {
    if (!valueHtml.empty()) html += row(label, valueHtml);
  };
  html += row(l.issuedNumber, code(textAt(shown, "issuedNumber")));
  html += row(l.issueDate, code(textAt(shown, "issueDate")));
  // Read from the document and not from shown, because shownOf leaves this key out for version 1.
  // The same holds for the producer, invoice and transport rows below.
  optional(l.certificateDate, code(text(at(document, {"certificateDate"}))));
  // Takes the section's own language with no fallback to the other, unlike nameIn; shown holds the
  // exporter as an ar/en pair for both versions.
  html += row(l.exporter, escape(textAt(shown["exporter"], lang == "ar" ? "ar" : "en")));
  optional(l.producer, escape(nameIn(at(document, {"producer"}), lang)));
  html += row(l.importer, escape(nameIn(at(shown, {"importer", "name"}), lang)));
  optional(l.importerAddress, escape(text(at(shown, {"importer", "address"}))));
  html += row(l.country, escape(nameIn(shown["country"], lang)));
  optional(l.invoiceNumber, typedCode(text(at(document, {"invoice", "number"}))));
  optional(l.invoiceDate, code(text(at(document, {"invoice", "date"}))));
  optional(l.transport, escape(nameIn(at(document, {"transport", "method"}), lang)));
  optional(l.shipmentDate, code(text(at(document, {"transport", "date"}))));
  html += row(l.total, measure(numberOf(shown["total"]), textAt(shown, "currency")));
  html += row(l.state, revoked ? escape(l.revoked) + " " + code(text(shown["revokedOn"])) : escape(l.issued),
              revoked ? "revoked" : "issued");
  // Must have been set as a boolean beforehand, which certificate() does before it builds the
  // page; get<bool>() throws for any other type.
  const bool good = shown["signatureValid"].get<bool>();
  html += row(l.signature, escape(good ? l.signatureGood : l.signatureBad), good ? "good" : "bad");
  html += "</table>\n<table class=\"goods\">\n<thead><tr>";
  for (const char* heading : l.goods) html += "<th scope=\"col\">" + escape(heading) + "</th>";
  html += "</tr></thead>\n<tbody>\n";
  for (const auto& line : shown["goods"]) {
    // Each cell is finished HTML, in the order of Labels::goods. Net and gross weight share the
    // line's one weightUnit, and the amount has no unit because the currency stands in the total
    // row.
    const std::array<std::string, 6> cells{
        escape(textAt(line, "description")),
        measure(numberOf(at(line, {"quantity"})), nameIn(at(line, {"quantityUnit"}), lang)),
        measure(numberOf(at(line, {"packages"})), nameIn(at(line, {"packageUnit"}), lang)),
        measure(numberOf(at(line, {"netWeight"})), nameIn(at(line, {"weightUnit"}), lang)),
        measure(numberOf(at(line, {"grossWeight"})), nameIn(at(line, {"weightUnit"}), lang)),
        measure(numberOf(at(line, {"amount"})), "")};
    html += "<tr>";
    // The heading is repeated in data-label because kStyle hides the table head on narrow screens
    // and prints this attribute in front of each cell.
    for (std::size_t i = 0; i < cells.size(); ++i)
      html += std::string("<td data-label=\"") + escape(l.goods[i]) + "\">" + cells[i] + "</td>";
    html += "</tr>\n";
  }
  return html + "</tbody>\n</table>\n</section>\n";
}

// On a phone the goods lines stand one under another, each cell under its heading's name.
constexpr const char* kStyle =
    "body{font-family:'Noto Sans Arabic','Noto Sans',sans-serif;margin:2em auto;max-width:60em;padding:0 1em}"
    "section{margin-bottom:2.5em}table{border-collapse:collapse;margin:1em 0;width:100%}"
    "th,td{border:1px solid #999;padding:.3em .6em;text-align:start;vertical-align:top;"
    "overflow-wrap:anywhere}"
    ".fields th{width:12em;background:#eef}.goods th{background:#eef}"
    ".code,.measure{white-space:nowrap}"
    ".revoked td,.bad td{color:#a00;font-weight:bold}.good td{color:#060}"
    "@media (max-width:40em){body{margin:1em auto;padding:0 .5em}h1{font-size:1.4em}.fields th{width:38%}"
    ".goods thead{position:absolute;width:1px;height:1px;overflow:hidden;clip-path:inset(50%)}"
    ".goods tr{display:block;border:1px solid #999;margin-bottom:.5em}"
    ".goods td{display:flex;justify-content:space-between;gap:1em;border:0;border-bottom:1px solid #ddd}"
    ".goods td::before{content:attr(data-label);font-weight:bold}}";

// Wraps a body in the document frame shared by the certificate, not-found and too-many-requests
// pages. The title is escaped here; the body must already be HTML.
std::string page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"ar\" dir=\"rtl\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         escape(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<main>\n" + body +
         "</main>\n</body>\n</html>\n";
}

std::string certificatePage(const json& shown) {
  // Parsed without exceptions: text that is not JSON gives a discarded value, so the rows read
  // from it are left out and the page still renders with the state and signature.
  const json document = json::parse(textAt(shown, "document"), nullptr, false);
  const std::string title = std::string(kLabels[0].title) + " - " + textAt(shown, "issuedNumber");
  return page(title, section(kLabels[0], shown, document) + section(kLabels[1], shown, document));
}

std::string notFoundPage() {
  return page(
      "شهادة غير معروفة / Unknown certificate",
      "<section lang=\"ar\" dir=\"rtl\"><h1>شهادة غير معروفة</h1><p>لا توجد شهادة صادرة بهذا الرمز."
      "</p></section>\n<section lang=\"en\" dir=\"ltr\"><h1>Unknown certificate</h1><p>No certificate "
      "was issued with this code.</p></section>\n");
}

std::string tooManyPage() {
  return page(
      "طلبات كثيرة / Too many requests",
      "<section lang=\"ar\" dir=\"rtl\"><h1>طلبات كثيرة</h1><p>حاول مرة أخرى بعد دقيقة.</p></section>\n"
      "<section lang=\"en\" dir=\"ltr\"><h1>Too many requests</h1><p>Try again in a minute.</p>"
      "</section>\n");
}

/// Requests per client address in the current minute.
class RateLimit {
 public:
  explicit RateLimit(int perMinute) : perMinute_(perMinute) {}

  /// Counts the request; the time until the window ends when the address has used up its requests.
  std::optional<std::chrono::seconds> refuse(const std::string& address) {
    // The steady clock keeps the window's length right when the system time is changed.
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    // Fixed windows, not sliding ones: when the minute is over or the table is full, all counts
    // are dropped together and a new window starts with this request.
    if (now - windowStart_ >= kWindow || counts_.size() >= kMostAddresses) {
      counts_.clear();
      windowStart_ = now;
    }
    // A new address starts at 0 and is counted before the comparison. With a limit of 3, requests
    // one to three pass and the fourth is refused; refused requests go on counting.
    if (++counts_[address] <= perMinute_) return std::nullopt;
    // Rounded up so that a client waiting that long lands in the next window: 47.6 s into the
    // window, 12.4 s are left and the answer is 13.
    const auto left = std::chrono::ceil<std::chrono::seconds>(windowStart_ + kWindow - now);
    return std::max(left, std::chrono::seconds{1});
  }

 private:
  int perMinute_;
  // Guards windowStart_ and counts_, which change together when a window ends.
  std::mutex mutex_;
  std::chrono::steady_clock::time_point windowStart_ = std::chrono::steady_clock::now();
  std::unordered_map<std::string, int> counts_;
};

}  // namespace

json shownOf(const std::string& document) {
  // Parsing, at() and get() all report trouble as json::exception, the type both callers catch to
  // recognise a text that is not a signed document.
  const json d = json::parse(document);
  // A timestamp such as "2030-05-17T09:30:00Z" is cut to "2030-05-17" below; a shorter text is
  // kept whole, as substr from 0 does not throw.
  const std::string issuedAt = d.at("issuedAt").get<std::string>();
  json shown = {
      {"issuedNumber", d.at("issuedNumber")},
      {"issueDate", issuedAt.substr(0, kIsoDateLength)},
      {"exporter", {{"ar", d.at("exporter").at("nameAr")}, {"en", d.at("exporter").at("nameEn")}}},
      {"importer", {{"name", d.at("importer").at("name")}, {"address", d.at("importer").at("address")}}},
      {"country", d.at("importer").at("country")},
      {"goods", d.at("goods")},
      {"total", d.at("total")},
      {"currency", d.at("currency")},
      {"keyId", d.at("keyId")}};
  // A version-1 document shows what its pages showed when it was signed, so that a page kept since then
  // still checks out offline.
  if (!d.contains("version")) return shown;
  // Once "version" is present the keys below are required, and a document lacking one of them
  // throws.
  shown["version"] = d.at("version");
  shown["certificateDate"] = d.at("certificateDate");
  shown["producer"] = d.at("producer");
  shown["invoice"] = d.at("invoice");
  shown["transport"] = d.at("transport");
  return shown;
}

std::string checkOffline(const std::string& verificationJson, const std::string& keyText) {
  // Input that cannot be parsed gives a discarded value, which fails the is_object test below, so
  // bad input is answered with a message and not an exception.
  const json given = json::parse(verificationJson, nullptr, false);
  if (!given.is_object() || !given.contains("document") || !given["document"].is_string() ||
      !given.contains("signature") || !given["signature"].is_string())
    return "The input is not the JSON of a verification page";
  const std::string document = given["document"].get<std::string>();
  json shown;
  try {
    // Derived afresh from the signed text, so that the values shown in the input can be compared
    // with it at the end.
    shown = shownOf(document);
  } catch (const json::exception&) {
    return "The document is not a certificate's signed document";
  }
  // Whitespace is removed so that a key read from a file with a trailing newline or wrapped lines
  // still works.
  std::string publicKey = keyText;
  publicKey.erase(std::remove_if(publicKey.begin(), publicKey.end(),
                                 [](unsigned char c) { return std::isspace(c) != 0; }),
                  publicKey.end());
  // Tells the two forms of keyText apart: a bare base64url key does not parse as a JSON object and
  // keeps the stripped text. For the JSON form that text is cleared, and the entry whose id is the
  // document's keyId takes its place.
  if (const json keys = json::parse(keyText, nullptr, false); keys.is_object() && keys.contains("keys")) {
    publicKey.clear();
    for (const auto& k : keys["keys"])
      if (k.is_object() && k.value("id", "") == shown["keyId"]) publicKey = k.value("publicKey", "");
    if (publicKey.empty()) return "The key file has no key " + shown["keyId"].get<std::string>();
  }
  // Checked over the exact document string. Serialising the parsed JSON again could change spacing
  // or key order and so the signed bytes.
  if (!verifySignature(publicKey, document, given["signature"].get<std::string>()))
    return "The signature does not check out with this key";
  // Walks the keys the document vouches for. "state", "revokedOn" and "signatureValid" are not
  // among them and are not compared, so an empty result does not tell whether the certificate has
  // since been revoked.
  for (const auto& [key, value] : shown.items())
    if (!given.contains(key) || given[key] != value)
      return "What the page shows as \"" + key + "\" is not what the signed document says";
  return {};
}

struct VerifyPages::Impl {
  Impl(DatabasePool& p, int perMinute) : pool(p), perMinute(perMinute), limit(perMinute) {}

  // Borrowed from the caller, so the pool must outlive the VerifyPages object.
  DatabasePool& pool;
  int perMinute;
  RateLimit limit;
  // When this process last dropped old request counts from the store; atomic because concurrent
  // requests compete to be the one that does it.
  std::atomic<double> lastForgottenMs{0};

  /// The wait before `address` may ask again, once it has used up its requests of the minute. Counted in
  /// the store when that is PostgreSQL, which every instance of the server shares; otherwise here.
  std::optional<std::chrono::seconds> refuse(Database& db, const std::string& address) {
    if (db.dialect() != Dialect::Postgres) return limit.refuse(address);
    const double window = std::chrono::duration<double, std::milli>(kWindow).count();
    const double now = nowMillis();
    Store store(db);
    // At most one request per window does the cleanup: of several that see the same old time, the
    // exchange succeeds for one and the others carry on. Counts older than one window are no
    // longer needed.
    if (double last = lastForgottenMs;
        now - last >= window && lastForgottenMs.compare_exchange_strong(last, now))
      store.forgetVerifyRequests(now - window);
    const auto [requests, start] = store.countVerifyRequest(address, now, window);
    if (requests <= perMinute) return std::nullopt;
    // In milliseconds until here: with start 1000, window 60000 and now 48500, 12500 ms are left,
    // which becomes 13 s. The lower bound of 1 keeps Retry-After from being zero.
    const auto left = std::chrono::ceil<std::chrono::seconds>(
        std::chrono::duration<double, std::milli>(start + window - now));
    return std::max(left, std::chrono::seconds{1});
  }

  HttpResponse keys(Database& db) {
    json list = json::array();
    // The "id" and "publicKey" names are what checkOffline looks for in a key file, so the two
    // must change together.
    for (const auto& [id, key] : Office(db).publicKeys())
      list.push_back({{"id", id}, {"algorithm", "Ed25519"}, {"publicKey", key}});
    return jsonResponse(Status::Ok, {{"keys", std::move(list)}});
  }

  HttpResponse certificate(Database& db, const std::string& code, bool asJson) {
    Office office(db);
    // The form is tested first, so text that cannot be a code costs no lookup. A malformed and an
    // unknown code get the same 404.
    const auto issued = wellFormedCode(code) ? office.issuedDocument(code) : std::nullopt;
    if (!issued) {
      if (asJson)
        return jsonResponse(Status::NotFound, {{"error", "No certificate was issued with this code"}});
      return response(Status::NotFound, notFoundPage(), "text/html; charset=utf-8");
    }
    // The current state comes from the store, because the signed document stays as it was when
    // issued and cannot record a later revocation.
    const auto standing =
        db.query(sql::kCertificateDecision, {issued->certificate}, {FieldType::Integer, FieldType::Text});
    bool revoked = false;
    json revokedOn = nullptr;
    if (!standing.empty()) {
      // get_if gives a null pointer when the column holds another type, so such a state leaves the
      // certificate shown as issued. The date is taken over only when the state is revoked.
      const auto* state = std::get_if<std::int32_t>(&standing.front()[0]);
      revoked = state && *state == static_cast<std::int32_t>(CertificateState::Revoked);
      if (const auto* at = std::get_if<std::string>(&standing.front()[1]); revoked && at)
        revokedOn = at->substr(0, kIsoDateLength);
    }
    std::string publicKey;
    // Matched by the id stored with the certificate, so one signed with an earlier key is checked
    // against that key and not the newest.
    for (const auto& [id, key] : office.publicKeys())
      if (id == issued->keyId) publicKey = key;
    json shown;
    // The substitute in the handler has to carry the keys section() reads with operator[] on a
    // const json, where a missing key is undefined behaviour.
    try {
      shown = shownOf(issued->document);
    } catch (const json::exception&) {
      // A stored document that no longer reads as one has been tampered with: it shows as not signed.
      shown = {{"issuedNumber", ""},
               {"issueDate", ""},
               {"exporter", {{"ar", ""}, {"en", ""}}},
               {"importer", {{"name", ""}, {"address", ""}}},
               {"country", ""},
               {"goods", json::array()},
               {"total", ""},
               {"currency", ""},
               {"keyId", issued->keyId}};
    }
    shown["state"] = revoked ? "revoked" : "issued";
    shown["revokedOn"] = revokedOn;
    // Runs over the stored text itself, whether or not shownOf could read it.
    shown["signatureValid"] = verifySignature(publicKey, issued->document, issued->signature);
    // Passed on unchanged as a string, since checkOffline verifies the signature over exactly
    // these characters.
    shown["document"] = issued->document;
    shown["signature"] = issued->signature;
    if (asJson) return jsonResponse(Status::Ok, shown);
    return response(Status::Ok, certificatePage(shown), "text/html; charset=utf-8");
  }
};

VerifyPages::VerifyPages(DatabasePool& pool, int perMinute)
    : impl_(std::make_unique<Impl>(pool, perMinute)) {}

// Defined here, where Impl is complete; unique_ptr cannot destroy the incomplete type the header
// declares.
VerifyPages::~VerifyPages() = default;

std::optional<HttpResponse> VerifyPages::dispatch(const HttpRequest& req) {
  // The prefix ends in a slash, so "/verify" without it is left to the caller's other routes.
  if (!std::string_view(req.path).starts_with(kVerifyPrefix)) return std::nullopt;
  const bool asJson = wantsJson(req);
  // Answered before a connection is taken and before the request is counted, so a wrong method
  // uses up none of the address's allowance.
  if (!req.getOrHead()) {
    HttpResponse res =
        jsonResponse(Status::MethodNotAllowed, {{"error", "Only GET and HEAD are served here"}});
    res.headers.emplace_back("Allow", "GET, HEAD");
    return res;
  }
  // One connection serves both the counting and the lookup, and is held until the answer is built.
  auto db = impl_->pool.acquire();
  // Comes before any lookup, so a refused request costs no more than its count. Requests for the
  // key list count as well.
  if (const auto wait = impl_->refuse(*db, req.clientAddress)) {
    HttpResponse res =
        asJson ? jsonResponse(Status::TooManyRequests, {{"error", "Too many requests: try again shortly"}})
               : response(Status::TooManyRequests, tooManyPage(), "text/html; charset=utf-8");
    res.headers.emplace_back("Retry-After", std::to_string(wait->count()));
    return res;
  }
  // Everything after the prefix: "/verify/abc-1" gives "abc-1". A further slash stays in the text,
  // fails wellFormedCode and ends as a 404.
  const std::string rest = req.path.substr(kVerifyPrefix.size());
  if (rest == kKeyPath) return impl_->keys(*db);
  return impl_->certificate(*db, rest, asJson);
}

}  // namespace chamber
