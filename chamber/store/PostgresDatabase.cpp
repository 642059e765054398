// SPDX-License-Identifier: MIT
#include "chamber/store/PostgresDatabase.h"

#include <libpq-fe.h>
#include <poll.h>

#include <charconv>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace chamber {

namespace {

using platform::data::Date;
using platform::data::DateTime;

// Statements are built from a fixed set of shapes; the cap only guards against a runaway variety.
constexpr std::size_t kMaxCachedStatements = 256;
constexpr const char* kConnectTimeoutSeconds = "10";

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

/// The engine's primary message and its SQLSTATE; the detail lines, which may quote stored values, are
/// left out.
std::string errorOf(const PGresult* result, PGconn* conn) {
  if (!result) return trimmed(PQerrorMessage(conn));
  const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  if (!primary) return trimmed(PQerrorMessage(conn));
  return std::string(primary) + (state ? std::string(" (") + state + ")" : std::string());
}

template <typename Number>
Number parseNumber(std::string_view text, const char* what) {
  Number value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) throw DatabaseError(what);
  return value;
}

Value readColumn(const PGresult* result, int row, int column, FieldType type) {
  if (PQgetisnull(result, row, column)) return std::monostate{};
  const std::string_view text(PQgetvalue(result, row, column),
                              static_cast<std::size_t>(PQgetlength(result, row, column)));
  switch (type) {
    case FieldType::Integer: {
      const auto v = parseNumber<std::int64_t>(text, "A stored integer is not an integer");
      if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw DatabaseError("A stored integer is out of range");
      return static_cast<std::int32_t>(v);
    }
    case FieldType::Number:
      return parseNumber<double>(text, "A stored number is not a number");
    case FieldType::Text:
    case FieldType::Text8:
      return std::string(text);
    case FieldType::Date:
      if (auto d = Date::parseIso(std::string(text))) return *d;
      throw DatabaseError("A stored date is not a date");
    case FieldType::DateTime:
      if (auto d = DateTime::parseIso(std::string(text))) return *d;
      throw DatabaseError("A stored date and time is not a date and time");
  }
  throw DatabaseError("Unknown column type");
}

/// A parameter in PostgreSQL's text form; nullopt for SQL NULL.
std::optional<std::string> parameterText(const Value& value) {
  struct Text {
    std::optional<std::string> operator()(std::monostate) const { return std::nullopt; }
    std::optional<std::string> operator()(std::int32_t v) const { return std::to_string(v); }
    std::optional<std::string> operator()(double v) const {
      // The shortest text that reads back as the same double.
      char buffer[64];
      const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
      if (ec != std::errc()) throw DatabaseError("A number cannot be written");
      return std::string(buffer, end);
    }
    std::optional<std::string> operator()(const std::string& v) const {
      // libpq takes a parameter as a C string: it would end the text at the NUL without a word.
      if (v.find('\0') != std::string::npos)
        throw DatabaseError("A text with a NUL character cannot be stored in PostgreSQL");
      return v;
    }
    std::optional<std::string> operator()(const Date& v) const { return v.iso(); }
    std::optional<std::string> operator()(const DateTime& v) const { return v.iso(); }
  };
  return std::visit(Text{}, value);
}

/// `sql` with its `?` markers numbered `$1`, `$2`, ... in order (markers inside quotes are text), and
/// how many there were.
std::pair<std::string, std::size_t> numberedParameters(const std::string& sql) {
  std::string out;
  out.reserve(sql.size() + sql.size() / 4);
  std::size_t count = 0;
  char quote = 0;  // the quote character we are inside of, 0 outside
  for (const char c : sql) {
    if (quote) {
      if (c == quote) quote = 0;  // a doubled quote closes and opens again: the same outcome
      out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == '?') {
      out += '$' + std::to_string(++count);
    } else {
      out += c;
    }
  }
  return {out, count};
}

}  // namespace

std::string withoutPassword(const std::string& uri) {
  std::string out = uri;
  const auto scheme = out.find("://");
  if (scheme != std::string::npos) {
    const auto authorityStart = scheme + 3;
    const auto authorityEnd = out.find_first_of("/?", authorityStart);
    const auto at = out.rfind('@', authorityEnd == std::string::npos ? out.size() : authorityEnd);
    if (at != std::string::npos && at > authorityStart) {
      const auto colon = out.find(':', authorityStart);
      if (colon != std::string::npos && colon < at) out.erase(colon, at - colon);
    }
  }
  // A password given as a query parameter.
  for (auto key = out.find("password="); key != std::string::npos; key = out.find("password=", key + 1)) {
    if (key > 0 && out[key - 1] != '?' && out[key - 1] != '&') continue;
    const auto valueStart = key + std::string_view("password=").size();
    const auto valueEnd = out.find('&', valueStart);
    out.replace(valueStart, (valueEnd == std::string::npos ? out.size() : valueEnd) - valueStart, "***");
  }
  return out;
}

void PostgresDatabase::FreeResult::operator()(pg_result* result) const {
  PQclear(result);
}

PostgresDatabase::PostgresDatabase(const std::string& uri) {
  // The URI's own settings win over the fall-backs before it; the client encoding after it is fixed,
  // since every text the store hands out is UTF-8.
  const char* const keys[] = {"application_name", "connect_timeout", "dbname", "client_encoding", nullptr};
  const char* const values[] = {"origin-server", kConnectTimeoutSeconds, uri.c_str(), "UTF8", nullptr};
  conn_ = PQconnectdbParams(keys, values, 1);
  if (!conn_) throw DatabaseError("Cannot open the database: out of memory");
  if (PQstatus(conn_) != CONNECTION_OK) {
    const std::string text = trimmed(PQerrorMessage(conn_));
    PQfinish(conn_);
    throw DatabaseError("Cannot open the database: " + text);
  }
  // Notices ("relation already exists, skipping") are the engine's chatter, not the server's log.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
  try {
    setUpSession();
  } catch (...) {
    PQfinish(conn_);
    throw;
  }
}

PostgresDatabase::~PostgresDatabase() {
  PQfinish(conn_);
}

void PostgresDatabase::setUpSession() {
  // Numbers must come back bit for bit: shortest exact text, whatever the server's default says.
  runText("SET extra_float_digits = 3");
}

PostgresDatabase::Result PostgresDatabase::runText(const std::string& sql) {
  Result result(PQexec(conn_, sql.c_str()));
  const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw DatabaseError("Database statement failed: " + errorOf(result.get(), conn_));
  return result;
}

void PostgresDatabase::reconnectIfDropped() {
  if (PQstatus(conn_) == CONNECTION_OK) {
    if (inTransaction_) return;  // a drop now fails the statement, and with it the transaction
    // An idle connection has nothing to read: something there is the server's goodbye (its last
    // message, then the end of the stream), so the connection is opened again.
    pollfd p{PQsocket(conn_), POLLIN, 0};
    if (poll(&p, 1, 0) == 0) return;
  }
  if (inTransaction_) throw DatabaseError("The database connection was lost during a transaction");
  statements_.clear();
  PQreset(conn_);
  if (PQstatus(conn_) != CONNECTION_OK)
    throw DatabaseError("Cannot reach the database: " + trimmed(PQerrorMessage(conn_)));
  setUpSession();
}

const PostgresDatabase::Statement& PostgresDatabase::prepared(const std::string& sql) {
  if (auto it = statements_.find(sql); it != statements_.end()) return it->second;
  if (statements_.size() >= kMaxCachedStatements) {
    runText("DEALLOCATE ALL");
    statements_.clear();
  }
  auto [text, count] = numberedParameters(sql);
  Statement statement{"origin_" + std::to_string(nextStatement_++), count};
  Result result(PQprepare(conn_, statement.name.c_str(), text.c_str(), static_cast<int>(count), nullptr));
  if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK)
    throw DatabaseError("Cannot prepare a statement: " + errorOf(result.get(), conn_));
  return statements_.emplace(sql, std::move(statement)).first->second;
}

PostgresDatabase::Result PostgresDatabase::run(const std::string& sql, const std::vector<Value>& params) {
  reconnectIfDropped();
  const Statement& statement = prepared(sql);
  if (statement.parameters != params.size()) throw DatabaseError("Statement parameter count does not match");
  std::vector<std::optional<std::string>> texts;
  texts.reserve(params.size());
  for (const auto& p : params) texts.push_back(parameterText(p));
  std::vector<const char*> values;
  values.reserve(texts.size());
  for (const auto& t : texts) values.push_back(t ? t->c_str() : nullptr);
  Result result(PQexecPrepared(conn_, statement.name.c_str(), static_cast<int>(values.size()), values.data(),
                               nullptr, nullptr, 0));
  const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw DatabaseError("Statement failed: " + errorOf(result.get(), conn_));
  return result;
}

void PostgresDatabase::executeScript(const std::string& sql) {
  reconnectIfDropped();
  runText(sql);
}

std::vector<Row> PostgresDatabase::query(const std::string& sql, const std::vector<Value>& params,
                                         const std::vector<FieldType>& columns) {
  const Result result = run(sql, params);
  const PGresult* r = result.get();
  if (PQnfields(r) != static_cast<int>(columns.size()))
    throw DatabaseError("Statement column count does not match");
  const int count = PQntuples(r);
  std::vector<Row> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    Row row;
    row.reserve(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c)
      row.push_back(readColumn(r, i, static_cast<int>(c), columns[c]));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::int64_t PostgresDatabase::execute(const std::string& sql, const std::vector<Value>& params) {
  const Result result = run(sql, params);
  const std::string_view changed = PQcmdTuples(result.get());
  return changed.empty() ? 0 : parseNumber<std::int64_t>(changed, "The changed row count is not a number");
}

void PostgresDatabase::beginWrite() {
  reconnectIfDropped();
  // Stated, not inherited from the server's default: an update that finds its row changed by a
  // transaction that committed meanwhile checks the new row against its conditions again, so two
  // changes made from the same original values cannot both win.
  runText("BEGIN ISOLATION LEVEL READ COMMITTED");
  inTransaction_ = true;
}

void PostgresDatabase::commit() {
  inTransaction_ = false;
  const Result result = runText("COMMIT");
  // COMMIT of a transaction that failed answers success with the tag ROLLBACK.
  if (std::string_view(PQcmdStatus(result.get())) != "COMMIT")
    throw DatabaseError("The transaction was rolled back");
}

void PostgresDatabase::rollback() {
  if (!inTransaction_) return;
  inTransaction_ = false;
  if (PQstatus(conn_) == CONNECTION_OK) runText("ROLLBACK");
}

}  // namespace chamber
