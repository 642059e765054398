// SPDX-License-Identifier: MIT
#include "chamber/store/Search.h"

#include "chamber/store/ArabicFold.h"
#include "chamber/store/Sql.h"

namespace chamber {

namespace {

// The inner join gives no row for a certificate whose importer is empty or not stored;
// indexForSearch then keeps an empty text for it.
constexpr const char* kImporterNames =
    "SELECT i.name_ar, i.name_en FROM CERTIFICATE c JOIN importer i ON i.id = c.IMPORTERAGENTORGANIZATION "
    "WHERE c.KARVENID = ?";
// Pages by key: the last key of one page is the parameter of the next, so each query starts after
// the rows already indexed.
constexpr const char* kEveryKey =
    "SELECT KARVENID FROM CERTIFICATE WHERE KARVENID > ? ORDER BY KARVENID LIMIT 1000";
/// The trigram index finds texts of three characters or more; shorter ones are looked for row by row.
constexpr std::size_t kTrigram = 3;

// Skips UTF-8 continuation bytes (10xxxxxx), so two Arabic letters, four bytes long, count as 2
// and stay below kTrigram.
std::size_t characters(const std::string& utf8) {
  std::size_t n = 0;
  for (const char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

/// `text` as one FTS5 phrase: in double quotes, a quote inside doubled.
std::string phrase(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

/// `text` as a LIKE pattern that matches it anywhere, its wildcards and the escape character escaped.
std::string containsPattern(const std::string& text) {
  std::string out = "%";
  for (const char c : text) {
    // The text 5%_a becomes %5\%\_a%. Backslash is PostgreSQL's default LIKE escape, so
    // importerContains needs no ESCAPE clause.
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

}  // namespace

void indexForSearch(Database& db, std::int32_t certificate) {
  const auto rows = db.query(kImporterNames, {certificate}, {FieldType::Text, FieldType::Text});
  std::string text;
  if (!rows.empty()) {
    // A name that is NULL holds no string and is skipped; the space goes in only between two
    // names.
    for (const auto& v : rows.front())
      if (const auto* s = std::get_if<std::string>(&v)) text += (text.empty() ? "" : " ") + *s;
  }
  db.execute(sql::searchUpsert(db.dialect()), {certificate, foldForSearch(text)});
}

void forgetForSearch(Database& db, std::int32_t certificate) {
  db.execute(sql::searchDelete(db.dialect()), {certificate});
}

void indexAllForSearch(Database& db) {
  std::int32_t after = 0;
  for (;;) {
    const auto rows = db.query(kEveryKey, {after}, {FieldType::Integer});
    if (rows.empty()) return;
    for (const auto& row : rows) {
      after = std::get<std::int32_t>(row[0]);
      indexForSearch(db, after);
    }
  }
}

std::string importerContains(Dialect dialect, const std::string& keyColumn, const std::string& text,
                             std::vector<Value>& params) {
  const std::string folded = foldForSearch(text);
  if (folded.empty()) return {};
  if (dialect == Dialect::Postgres) {
    params.emplace_back(containsPattern(folded));
    return keyColumn + " IN (SELECT certificate FROM certificate_search WHERE importer LIKE ?)";
  }
  // A trigram MATCH finds nothing for one or two characters, so these scan the rows with instr,
  // which has no wildcards and takes the folded text without escaping.
  if (characters(folded) < kTrigram) {
    params.emplace_back(folded);
    return keyColumn + " IN (SELECT rowid FROM certificate_search WHERE instr(importer, ?) > 0)";
  }
  params.emplace_back(phrase(folded));
  return keyColumn + " IN (SELECT rowid FROM certificate_search WHERE certificate_search MATCH ?)";
}

}  // namespace chamber
