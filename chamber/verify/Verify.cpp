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

constexpr std::size_t kLongestCode = 64;
constexpr std::size_t kIsoDateLength = 10;
constexpr std::chrono::seconds kWindow{60};
/// Addresses are forgotten once this many have been seen in one window, so the table stays small.
constexpr std::size_t kMostAddresses = 100'000;
constexpr std::string_view kKeyPath = "key";

/// Text for HTML element content and attribute values.
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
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
  return !code.empty() && code.size() <= kLongestCode && std::all_of(code.begin(), code.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
  });
}

bool wantsJson(const HttpRequest& req) {
  return req.header("Accept").find("application/json") != std::string::npos;
}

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
  res.headers = {
      {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"}};
  return res;
}

HttpResponse jsonResponse(Status status, const json& body) {
  return response(status, body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

// -- the page ----------------------------------------------------------------------------------------------

/// The two languages of the page, each with its labels.
struct Labels {
  const char* lang;
  const char* dir;
  const char* title;
  const char* issuedNumber;
  const char* issueDate;
  const char* exporter;
  const char* importer;
  const char* country;
  const char* total;
  const char* state;
  const char* signature;
  const char* issued;
  const char* revoked;
  const char* signatureGood;
  const char* signatureBad;
  std::array<const char*, 6> goods;  // description, quantity, packages, net, gross, amount
};

constexpr std::array<Labels, 2> kLabels{{
    {"ar",
     "rtl",
     "التحقق من شهادة المنشأ",
     "رقم الشهادة",
     "تاريخ الإصدار",
     "المصدر",
     "المستورد",
     "الدولة",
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
     "Exporter",
     "Importer",
     "Country",
     "Total",
     "State",
     "Chamber's signature",
     "Issued",
     "Revoked on",
     "The chamber's signature over the stored document checks out",
     "The chamber's signature over the stored document does NOT check out: do not rely on this certificate",
     {"Description of goods", "Quantity", "Packages", "Net weight", "Gross weight", "Amount"}},
}};

std::string row(const char* label, const std::string& value, const char* cls = "") {
  return std::string("<tr") + (*cls ? std::string(" class=\"") + cls + "\"" : "") + "><th>" + escape(label) +
         "</th><td>" + escape(value) + "</td></tr>\n";
}

/// A number of the signed document as the page shows it (shownNumber); empty when there is none.
std::string numberAt(const json& object, const char* key) {
  if (!object.contains(key) || object[key].is_null()) return {};
  return shownNumber(object[key].is_string() ? object[key].get<std::string>() : object[key].dump());
}

std::string quantityText(const json& line, const char* amount, const char* unit) {
  std::string text = numberAt(line, amount);
  const std::string unitName = textAt(line, unit);
  if (!unitName.empty() && !text.empty()) text += " " + unitName;
  return text;
}

std::string section(const Labels& l, const json& shown) {
  const bool arabic = std::string_view(l.lang) == "ar";
  const bool revoked = shown["state"] == "revoked";
  std::string html = std::string("<section lang=\"") + l.lang + "\" dir=\"" + l.dir + "\">\n<h1>" +
                     escape(l.title) + "</h1>\n<table class=\"fields\">\n";
  html += row(l.issuedNumber, textAt(shown, "issuedNumber"));
  html += row(l.issueDate, textAt(shown, "issueDate"));
  html += row(l.exporter, textAt(shown["exporter"], arabic ? "ar" : "en"));
  const std::string name = textAt(shown["importer"], "name");
  const std::string address = textAt(shown["importer"], "address");
  html += row(l.importer, name + (name.empty() || address.empty() ? "" : " - ") + address);
  html += row(l.country, textAt(shown, "country"));
  html += row(l.total, numberAt(shown, "total") + " " + textAt(shown, "currency"));
  html += row(l.state, revoked ? std::string(l.revoked) + " " + textAt(shown, "revokedOn") : l.issued,
              revoked ? "revoked" : "issued");
  const bool good = shown["signatureValid"].get<bool>();
  html += row(l.signature, good ? l.signatureGood : l.signatureBad, good ? "good" : "bad");
  html += "</table>\n<table class=\"goods\">\n<tr>";
  for (const char* heading : l.goods) html += "<th>" + escape(heading) + "</th>";
  html += "</tr>\n";
  for (const auto& line : shown["goods"]) {
    html += "<tr>";
    for (const std::string& cell :
         {textAt(line, "description"), quantityText(line, "quantity", "quantityUnit"),
          quantityText(line, "packages", "packageUnit"), quantityText(line, "netWeight", "weightUnit"),
          quantityText(line, "grossWeight", "weightUnit"), numberAt(line, "amount")})
      html += "<td>" + escape(cell) + "</td>";
    html += "</tr>\n";
  }
  return html + "</table>\n</section>\n";
}

constexpr const char* kStyle =
    "body{font-family:'Noto Sans Arabic','Noto Sans',sans-serif;margin:2em auto;max-width:60em;padding:0 1em}"
    "section{margin-bottom:2.5em}table{border-collapse:collapse;margin:1em 0;width:100%}"
    "th,td{border:1px solid #999;padding:.3em .6em;text-align:start;vertical-align:top}"
    ".fields th{width:12em;background:#eef}.goods th{background:#eef}"
    ".revoked td,.bad td{color:#a00;font-weight:bold}.good td{color:#060}";

std::string page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"ar\" dir=\"rtl\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         escape(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n" + body +
         "</body>\n</html>\n";
}

std::string certificatePage(const json& shown) {
  const std::string title = std::string(kLabels[0].title) + " - " + textAt(shown, "issuedNumber");
  return page(title, section(kLabels[0], shown) + section(kLabels[1], shown));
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
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (now - windowStart_ >= kWindow || counts_.size() >= kMostAddresses) {
      counts_.clear();
      windowStart_ = now;
    }
    if (++counts_[address] <= perMinute_) return std::nullopt;
    const auto left = std::chrono::ceil<std::chrono::seconds>(windowStart_ + kWindow - now);
    return std::max(left, std::chrono::seconds{1});
  }

 private:
  int perMinute_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point windowStart_ = std::chrono::steady_clock::now();
  std::unordered_map<std::string, int> counts_;
};

}  // namespace

json shownOf(const std::string& document) {
  const json d = json::parse(document);
  const std::string issuedAt = d.at("issuedAt").get<std::string>();
  return {{"issuedNumber", d.at("issuedNumber")},
          {"issueDate", issuedAt.substr(0, kIsoDateLength)},
          {"exporter", {{"ar", d.at("exporter").at("nameAr")}, {"en", d.at("exporter").at("nameEn")}}},
          {"importer", {{"name", d.at("importer").at("name")}, {"address", d.at("importer").at("address")}}},
          {"country", d.at("importer").at("country")},
          {"goods", d.at("goods")},
          {"total", d.at("total")},
          {"currency", d.at("currency")},
          {"keyId", d.at("keyId")}};
}

std::string checkOffline(const std::string& verificationJson, const std::string& keyText) {
  const json given = json::parse(verificationJson, nullptr, false);
  if (!given.is_object() || !given.contains("document") || !given["document"].is_string() ||
      !given.contains("signature") || !given["signature"].is_string())
    return "The input is not the JSON of a verification page";
  const std::string document = given["document"].get<std::string>();
  json shown;
  try {
    shown = shownOf(document);
  } catch (const json::exception&) {
    return "The document is not a certificate's signed document";
  }
  std::string publicKey = keyText;
  publicKey.erase(std::remove_if(publicKey.begin(), publicKey.end(),
                                 [](unsigned char c) { return std::isspace(c) != 0; }),
                  publicKey.end());
  if (const json keys = json::parse(keyText, nullptr, false); keys.is_object() && keys.contains("keys")) {
    publicKey.clear();
    for (const auto& k : keys["keys"])
      if (k.is_object() && k.value("id", "") == shown["keyId"]) publicKey = k.value("publicKey", "");
    if (publicKey.empty()) return "The key file has no key " + shown["keyId"].get<std::string>();
  }
  if (!verifySignature(publicKey, document, given["signature"].get<std::string>()))
    return "The signature does not check out with this key";
  for (const auto& [key, value] : shown.items())
    if (!given.contains(key) || given[key] != value)
      return "What the page shows as \"" + key + "\" is not what the signed document says";
  return {};
}

struct VerifyPages::Impl {
  Impl(DatabasePool& p, int perMinute) : pool(p), perMinute(perMinute), limit(perMinute) {}

  DatabasePool& pool;
  int perMinute;
  RateLimit limit;
  std::atomic<double> lastForgottenMs{0};

  /// The wait before `address` may ask again, once it has used up its requests of the minute. Counted in
  /// the store when that is PostgreSQL, which every instance of the server shares; otherwise here.
  std::optional<std::chrono::seconds> refuse(Database& db, const std::string& address) {
    if (db.dialect() != Dialect::Postgres) return limit.refuse(address);
    const double window = std::chrono::duration<double, std::milli>(kWindow).count();
    const double now = nowMillis();
    Store store(db);
    if (double last = lastForgottenMs;
        now - last >= window && lastForgottenMs.compare_exchange_strong(last, now))
      store.forgetVerifyRequests(now - window);
    const auto [requests, start] = store.countVerifyRequest(address, now, window);
    if (requests <= perMinute) return std::nullopt;
    const auto left = std::chrono::ceil<std::chrono::seconds>(
        std::chrono::duration<double, std::milli>(start + window - now));
    return std::max(left, std::chrono::seconds{1});
  }

  HttpResponse keys(Database& db) {
    json list = json::array();
    for (const auto& [id, key] : Office(db).publicKeys())
      list.push_back({{"id", id}, {"algorithm", "Ed25519"}, {"publicKey", key}});
    return jsonResponse(Status::Ok, {{"keys", std::move(list)}});
  }

  HttpResponse certificate(Database& db, const std::string& code, bool asJson) {
    Office office(db);
    const auto issued = wellFormedCode(code) ? office.issuedDocument(code) : std::nullopt;
    if (!issued) {
      if (asJson)
        return jsonResponse(Status::NotFound, {{"error", "No certificate was issued with this code"}});
      return response(Status::NotFound, notFoundPage(), "text/html; charset=utf-8");
    }
    const auto standing =
        db.query(sql::kCertificateDecision, {issued->certificate}, {FieldType::Integer, FieldType::Text});
    bool revoked = false;
    json revokedOn = nullptr;
    if (!standing.empty()) {
      const auto* state = std::get_if<std::int32_t>(&standing.front()[0]);
      revoked = state && *state == static_cast<std::int32_t>(CertificateState::Revoked);
      if (const auto* at = std::get_if<std::string>(&standing.front()[1]); revoked && at)
        revokedOn = at->substr(0, kIsoDateLength);
    }
    std::string publicKey;
    for (const auto& [id, key] : office.publicKeys())
      if (id == issued->keyId) publicKey = key;
    json shown;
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
    shown["signatureValid"] = verifySignature(publicKey, issued->document, issued->signature);
    shown["document"] = issued->document;
    shown["signature"] = issued->signature;
    if (asJson) return jsonResponse(Status::Ok, shown);
    return response(Status::Ok, certificatePage(shown), "text/html; charset=utf-8");
  }
};

VerifyPages::VerifyPages(DatabasePool& pool, int perMinute)
    : impl_(std::make_unique<Impl>(pool, perMinute)) {}

VerifyPages::~VerifyPages() = default;

std::optional<HttpResponse> VerifyPages::dispatch(const HttpRequest& req) {
  if (!std::string_view(req.path).starts_with(kVerifyPrefix)) return std::nullopt;
  const bool asJson = wantsJson(req);
  if (!req.getOrHead()) {
    HttpResponse res =
        jsonResponse(Status::MethodNotAllowed, {{"error", "Only GET and HEAD are served here"}});
    res.headers.emplace_back("Allow", "GET, HEAD");
    return res;
  }
  auto db = impl_->pool.acquire();
  if (const auto wait = impl_->refuse(*db, req.clientAddress)) {
    HttpResponse res =
        asJson ? jsonResponse(Status::TooManyRequests, {{"error", "Too many requests: try again shortly"}})
               : response(Status::TooManyRequests, tooManyPage(), "text/html; charset=utf-8");
    res.headers.emplace_back("Retry-After", std::to_string(wait->count()));
    return res;
  }
  const std::string rest = req.path.substr(kVerifyPrefix.size());
  if (rest == kKeyPath) return impl_->keys(*db);
  return impl_->certificate(*db, rest, asJson);
}

}  // namespace chamber
