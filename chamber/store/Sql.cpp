// SPDX-License-Identifier: MIT
#include "chamber/store/Sql.h"

#include "chamber/store/Documents.h"

#include <stdexcept>

namespace chamber::sql {

namespace {

using platform::data::FieldType;

// Used both for a new certificate table and for columns added later, so a migrated store gets the
// same types as a new one. The field's size limits the text in PostgreSQL only; SQLite's TEXT has
// no length.
std::string columnType(Dialect dialect, const FieldDef& field) {
  const bool pg = dialect == Dialect::Postgres;
  switch (field.type) {
    case FieldType::Integer:
      return "INTEGER";
    case FieldType::Number:
      return pg ? "DOUBLE PRECISION" : "REAL";
    case FieldType::Text:
    case FieldType::Text8:
      return pg ? "VARCHAR(" + std::to_string(field.size) + ")" : "TEXT";
    // Dates are kept as their ISO text in both stores, so comparisons and round trips stay exact.
    case FieldType::Date:
    case FieldType::DateTime:
      return "TEXT";
  }
  // Reached only by a value outside the cases above. The switch has no default, so a compiler can
  // warn when a new field type is left out.
  throw std::logic_error("unknown field type");
}

// With a plain = a NULL original would compare as unknown and its row would never match. Both
// forms treat two NULLs as equal and take one parameter.
std::string nullSafeEquals(Dialect dialect) {
  return dialect == Dialect::Postgres ? " IS NOT DISTINCT FROM ?" : " IS ?";
}

// Shared by certificateTable and ownColumnAdd, so a new store and a migrated one define the column
// alike. It has no NOT NULL, because rows stored before the column was added hold NULL in it.
std::string ownColumnDefinition(const OwnColumn& column) {
  return std::string(column.name) + (column.integer ? " INTEGER" : " TEXT");
}

/// The certificate table in its present form: the 86 columns, then the chamber's own.
std::string certificateTable(Dialect dialect) {
  std::string sql = "CREATE TABLE IF NOT EXISTS CERTIFICATE (";
  bool first = true;
  for (const auto& f : certificateFields()) {
    if (!first) sql += ", ";
    first = false;
    sql += f.name + " ";
    // The key takes its whole definition from autoKey instead of its field type, as the primary
    // key and the numbering belong to the type there.
    if (f.name == kKeyColumn) {
      sql += autoKey(dialect);
    } else {
      sql += columnType(dialect, f);
      // PostgreSQL refuses a reference to a table that does not exist yet, so schema() must create
      // organisation before this table.
      if (f.name == kCompanyColumn) sql += " NOT NULL REFERENCES organisation (id)";
    }
  }
  for (const auto& column : kOwnColumns) sql += ", " + ownColumnDefinition(column);
  return sql + ");\nCREATE INDEX IF NOT EXISTS certificate_company ON CERTIFICATE (COMID, KARVENID);\n";
}

// The condition shared by update and delete. Its parameters are the key, the company, then one
// original value for each column of `where`, in that order; the states are written into the text
// and take none. A row that has changed since its originals were read, belongs to another company
// or is in a state closed to the company does not match, so the statement touches no row instead
// of failing.
std::string keyCompanyAndOriginals(Dialect dialect, const std::vector<std::string>& where) {
  std::string sql = " WHERE KARVENID = ? AND COMID = ? AND " + companyMayChange("STATUS");
  for (const auto& column : where) sql += " AND " + column + nullSafeEquals(dialect);
  return sql;
}

// The order is that of certificateFields(), so values are bound and read by position. Without the
// key the list suits an insert, where the database gives the number.
std::string certificateColumns(bool withKey) {
  std::string out;
  for (const auto& f : certificateFields()) {
    if (!withKey && f.name == kKeyColumn) continue;
    if (!out.empty()) out += ", ";
    out += f.name;
  }
  return out;
}

/// The audit trail refuses to be changed or emptied, whoever asks. An insert that names a line's id is
/// refused as well: on SQLite a REPLACE (or an INSERT OR REPLACE) would otherwise delete that line without
/// running a delete trigger.
std::string appendOnlyAudit(Dialect dialect) {
  // A trigger that exists already is kept as it is, so a changed text here would not reach a
  // SQLite store that has the old one. The bodies hold semicolons of their own, so the script
  // cannot be cut at each semicolon.
  if (dialect == Dialect::Sqlite)
    return "CREATE TRIGGER IF NOT EXISTS audit_no_update BEFORE UPDATE ON audit "
           "BEGIN SELECT RAISE(ABORT, 'the audit trail is append-only'); END;\n"
           "CREATE TRIGGER IF NOT EXISTS audit_no_delete BEFORE DELETE ON audit "
           "BEGIN SELECT RAISE(ABORT, 'the audit trail is append-only'); END;\n"
           "CREATE TRIGGER IF NOT EXISTS audit_no_replace BEFORE INSERT ON audit "
           "WHEN EXISTS (SELECT 1 FROM audit WHERE id = NEW.id) "
           "BEGIN SELECT RAISE(ABORT, 'the audit trail is append-only'); END;\n";
  // OR REPLACE renews the functions and triggers on each run of the schema. TRUNCATE fires no row
  // triggers and therefore needs its own statement trigger. audit_new_lines_only must return NEW,
  // because a BEFORE row trigger that returns NULL drops the insert silently.
  return "CREATE OR REPLACE FUNCTION audit_append_only() RETURNS trigger LANGUAGE plpgsql AS "
         "$$ BEGIN RAISE EXCEPTION 'the audit trail is append-only'; END $$;\n"
         "CREATE OR REPLACE FUNCTION audit_new_lines_only() RETURNS trigger LANGUAGE plpgsql AS "
         "$$ BEGIN IF EXISTS (SELECT 1 FROM audit WHERE id = NEW.id) THEN "
         "RAISE EXCEPTION 'the audit trail is append-only'; END IF; RETURN NEW; END $$;\n"
         "CREATE OR REPLACE TRIGGER audit_no_change BEFORE UPDATE OR DELETE ON audit "
         "FOR EACH ROW EXECUTE FUNCTION audit_append_only();\n"
         "CREATE OR REPLACE TRIGGER audit_no_truncate BEFORE TRUNCATE ON audit "
         "FOR EACH STATEMENT EXECUTE FUNCTION audit_append_only();\n"
         "CREATE OR REPLACE TRIGGER audit_no_replace BEFORE INSERT ON audit "
         "FOR EACH ROW EXECUTE FUNCTION audit_new_lines_only();\n";
}

/// The change feed: one line per change of a certificate, numbered by the one counter row.
std::string changeFeedTables() {
  // seq has no autoKey(): its value comes from the writer. The certificate and company columns
  // reference no table, so the lines of a deleted certificate stay. The index serves reading one
  // company's lines in the order of their numbers.
  return "CREATE TABLE IF NOT EXISTS change_counter (id INTEGER PRIMARY KEY, last_seq INTEGER NOT NULL);\n"
         "CREATE TABLE IF NOT EXISTS certificate_change (seq INTEGER PRIMARY KEY, certificate INTEGER NOT "
         "NULL, company INTEGER NOT NULL, action TEXT NOT NULL, state INTEGER, at TEXT NOT NULL, "
         "invoice_number TEXT NOT NULL, issued_number TEXT NOT NULL, reason TEXT NOT NULL);\n"
         "CREATE INDEX IF NOT EXISTS certificate_change_company ON certificate_change (company, seq);\n";
}

/// The certification office's tables: staff and their sessions, the audit trail, the issue counters, the
/// signing keys and the issued documents.
std::string officeTables(Dialect dialect) {
  // The order matters: signing_key comes before issued_document, which references it, and the
  // audit table before the triggers that appendOnlyAudit puts on it. The audit's certificate and
  // company are plain numbers without REFERENCES, so its lines neither block the deletion of a
  // certificate nor vanish with it. The _ms columns are DOUBLE PRECISION because PostgreSQL's
  // INTEGER ends at 2147483647, which is less than 25 days in milliseconds.
  const std::string key = autoKey(dialect);
  return "CREATE TABLE IF NOT EXISTS staff (id " + key +
         ", login TEXT NOT NULL UNIQUE, name TEXT NOT NULL, password_hash TEXT NOT NULL, "
         "is_admin INTEGER NOT NULL, active INTEGER NOT NULL);\n"
         "CREATE TABLE IF NOT EXISTS staff_session (token_hash TEXT PRIMARY KEY, staff_id INTEGER NOT NULL "
         "REFERENCES staff (id) ON DELETE CASCADE, expires_at TEXT NOT NULL, idle_until_ms DOUBLE PRECISION "
         "NOT NULL);\n"
         "CREATE INDEX IF NOT EXISTS staff_session_staff ON staff_session (staff_id);\n"
         "CREATE TABLE IF NOT EXISTS audit (id " +
         key +
         ", at TEXT NOT NULL, role TEXT NOT NULL, actor_id INTEGER NOT NULL, actor_name TEXT NOT NULL, "
         "client_address TEXT NOT NULL, action TEXT NOT NULL, certificate INTEGER, company INTEGER, "
         "from_state INTEGER, to_state INTEGER, reason TEXT NOT NULL, changes TEXT);\n"
         "CREATE INDEX IF NOT EXISTS audit_certificate ON audit (certificate, id);\n"
         "CREATE INDEX IF NOT EXISTS audit_at ON audit (at, id);\n"
         // The last audit line of a certificate that an officer had seen when they last opened it.
         "CREATE TABLE IF NOT EXISTS certificate_seen (staff_id INTEGER NOT NULL, certificate INTEGER NOT NULL, "
         "audit_id INTEGER NOT NULL, PRIMARY KEY (staff_id, certificate));\n"
         "CREATE TABLE IF NOT EXISTS issue_counter (year INTEGER PRIMARY KEY, last_number INTEGER NOT "
         "NULL);\n"
         "CREATE TABLE IF NOT EXISTS signing_key (key_id TEXT PRIMARY KEY, public_key TEXT NOT NULL, "
         "created_at TEXT NOT NULL);\n"
         "CREATE TABLE IF NOT EXISTS issued_document (certificate INTEGER PRIMARY KEY, verification_code "
         "TEXT "
         "NOT NULL UNIQUE, key_id TEXT NOT NULL REFERENCES signing_key (key_id), document TEXT NOT NULL, "
         "signature TEXT NOT NULL);\n" +
         appendOnlyAudit(dialect) + changeFeedTables();
}

/// The companies' addresses for the chamber's decisions, and the messages waiting to go to them.
std::string mailTables(Dialect dialect) {
  // The index mail_outbox_due covers unsent messages only, so it stays small as sent ones pile up;
  // a query must have sent_at IS NULL among its conditions to use it. Deleting a company takes its
  // addresses along, but a message in the outbox has no cascade and holds the company's row in
  // place.
  return "CREATE TABLE IF NOT EXISTS company_email (organisation_id INTEGER NOT NULL REFERENCES organisation "
         "(id) ON DELETE CASCADE, position INTEGER NOT NULL, address TEXT NOT NULL, PRIMARY KEY "
         "(organisation_id, position));\n"
         "CREATE TABLE IF NOT EXISTS mail_outbox (id " +
         autoKey(dialect) +
         ", organisation_id INTEGER NOT NULL REFERENCES organisation (id), certificate INTEGER NOT NULL, "
         "recipient TEXT NOT NULL, subject TEXT NOT NULL, body TEXT NOT NULL, message_id TEXT NOT NULL UNIQUE, "
         "queued_at TEXT NOT NULL, attempts INTEGER NOT NULL, next_attempt_ms DOUBLE PRECISION NOT NULL, "
         "claimed_by TEXT, claimed_until_ms DOUBLE PRECISION NOT NULL, sent_at TEXT, last_error TEXT);\n"
         "CREATE INDEX IF NOT EXISTS mail_outbox_due ON mail_outbox (next_attempt_ms, id) WHERE sent_at IS "
         "NULL;\n";
}

/// The chamber's read-only columns of a certificate row, as expressions over CERTIFICATE. Times are kept
/// as ISO text, so a day is their first ten characters.
std::string chamberColumn(const std::string& name) {
  namespace c = contract::chamberColumns;
  // ISO times sort as text, so MIN finds the earliest issue line. Without such a line the subquery
  // gives NULL.
  if (name == c::kIssueDate)
    return "(SELECT SUBSTR(MIN(audit.at), 1, 10) FROM audit WHERE audit.certificate = CERTIFICATE.KARVENID "
           "AND audit.action = 'issue')";
  if (name == c::kDecisionDate) return "SUBSTR(DECIDEDAT, 1, 10)";
  // This expression holds a parameter, the text put before the code. It stands in the select list,
  // so it is bound before the parameters of the WHERE clause. The CAST tells PostgreSQL the
  // parameter's type. A certificate without an issued document gives NULL.
  if (name == c::kVerifyUrl)
    return "(SELECT CAST(? AS TEXT) || issued_document.verification_code FROM issued_document "
           "WHERE issued_document.certificate = CERTIFICATE.KARVENID)";
  // A CERTLANG that is NULL or any other form falls to the ELSE branch and gives the Arabic name.
  if (name == c::kExporterName)
    return "(SELECT CASE WHEN CERTIFICATE.CERTLANG = " + std::to_string(contract::kEnglishForm) +
           " THEN organisation.name_en ELSE organisation.name_ar END FROM organisation WHERE organisation.id "
           "= "
           "CERTIFICATE.COMID)";
  return name;  // a stored column of its own name (STATUS, SERIALNUMBER, REASON)
}

/// The provider's columns in its order: stored ones by name, the chamber's as their expressions.
std::string selectList(const ProviderDef& provider) {
  // The expressions get no alias, so a result is read by position, in the order of
  // provider.fields.
  std::string out;
  for (const auto& f : provider.fields) {
    if (!out.empty()) out += ", ";
    out += chamberColumn(f.name);
  }
  return out;
}

}  // namespace

// Writes the state numbers into the condition: if states 1 and 4 allowed changes, STATUS would
// give "STATUS IN (1, 4)". It adds no parameter, so it can stand between others without shifting
// them. At least one state must allow changes, since PostgreSQL does not accept an empty list.
std::string companyMayChange(const std::string& column) {
  std::string in;
  for (const auto& state : contract::states())
    if (state.companyMayChange) in += (in.empty() ? "" : ", ") + stateValue(state.id);
  return column + " IN (" + in + ")";
}

// Builds a list of quoted names, such as ('a', 'b') for two deciding actions a and b. The names go
// in unescaped, so an action's name must not contain a single quote.
std::string isDecision(const std::string& column) {
  std::string in;
  for (const auto& action : contract::actions())
    if (action.decides()) in += (in.empty() ? "'" : ", '") + std::string(action.name) + "'";
  return column + " IN (" + in + ")";
}

// BY DEFAULT lets an insert give its own id, which ALWAYS would refuse; companyKeyAfterGivenId
// then brings the sequence up to date. SQLite accepts AUTOINCREMENT only after exactly INTEGER
// PRIMARY KEY.
std::string autoKey(Dialect dialect) {
  // AUTOINCREMENT: a deleted certificate's number is never given again.
  return dialect == Dialect::Postgres ? "INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"
                                      : "INTEGER PRIMARY KEY AUTOINCREMENT";
}

// migrateSchema runs this script on old stores as well as new ones, and IF NOT EXISTS leaves a
// table that is there untouched. A column added here therefore also needs a step in the migration
// ledger, and an index on such a column must be made after the steps, as certificateIndexes does;
// here it would fail on an older store.
std::string schema(Dialect dialect) {
  const std::string key = autoKey(dialect);
  // Tables come after the ones they reference: organisation first, country before importer. The
  // ids of country, transport_method and measure_unit have no autoKey(), so whoever fills these
  // lists gives them. An apply_key is unique within its company, so two companies can use the same
  // idem_key.
  return "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);\n"
         "CREATE TABLE IF NOT EXISTS organisation (id " +
         key +
         ", registration INTEGER NOT NULL UNIQUE, "
         "password_hash TEXT NOT NULL, name_ar TEXT NOT NULL, name_en TEXT NOT NULL, city_id INTEGER, "
         "active INTEGER NOT NULL DEFAULT 1);\n"
         "CREATE TABLE IF NOT EXISTS session (token_hash TEXT PRIMARY KEY, organisation_id INTEGER NOT NULL "
         "REFERENCES organisation (id) ON DELETE CASCADE, expires_at TEXT NOT NULL, idle_until_ms DOUBLE "
         "PRECISION);\n"
         "CREATE INDEX IF NOT EXISTS session_organisation ON session (organisation_id);\n"
         "CREATE TABLE IF NOT EXISTS login_failure (counter TEXT PRIMARY KEY, failures INTEGER NOT NULL, "
         "last_ms DOUBLE PRECISION NOT NULL);\n"
         "CREATE INDEX IF NOT EXISTS login_failure_last ON login_failure (last_ms);\n"
         "CREATE TABLE IF NOT EXISTS verify_request (address TEXT PRIMARY KEY, window_ms DOUBLE PRECISION "
         "NOT "
         "NULL, requests INTEGER NOT NULL);\n"
         "CREATE TABLE IF NOT EXISTS apply_key (organisation_id INTEGER NOT NULL REFERENCES organisation "
         "(id) "
         "ON DELETE CASCADE, idem_key TEXT NOT NULL, request_hash TEXT NOT NULL, outcome TEXT, created_ms "
         "DOUBLE PRECISION NOT NULL, PRIMARY KEY (organisation_id, idem_key));\n"
         "CREATE INDEX IF NOT EXISTS apply_key_created ON apply_key (created_ms);\n"
         "CREATE TABLE IF NOT EXISTS country (id INTEGER PRIMARY KEY, code TEXT NOT NULL, name_ar TEXT NOT "
         "NULL, "
         "name_en TEXT NOT NULL);\n"
         "CREATE TABLE IF NOT EXISTS currency (id " +
         key +
         ", code TEXT NOT NULL UNIQUE, name_ar TEXT NOT NULL, "
         "name_en TEXT NOT NULL);\n"
         "CREATE TABLE IF NOT EXISTS transport_method (id INTEGER PRIMARY KEY, name_ar TEXT NOT NULL, "
         "name_en TEXT NOT NULL);\n"
         "CREATE TABLE IF NOT EXISTS measure_unit (id INTEGER PRIMARY KEY, type_id INTEGER NOT NULL, "
         "name_ar TEXT NOT NULL, name_en TEXT NOT NULL);\n"
         "CREATE TABLE IF NOT EXISTS item (id " +
         key +
         ", organisation_id INTEGER NOT NULL REFERENCES "
         "organisation (id), category_id INTEGER, name_ar TEXT NOT NULL, name_en TEXT NOT NULL);\n"
         "CREATE INDEX IF NOT EXISTS item_organisation ON item (organisation_id);\n"
         "CREATE TABLE IF NOT EXISTS producer (id " +
         key +
         ", organisation_id INTEGER NOT NULL REFERENCES "
         "organisation (id), city_id INTEGER, name_ar TEXT NOT NULL, name_en TEXT NOT NULL);\n"
         "CREATE INDEX IF NOT EXISTS producer_organisation ON producer (organisation_id);\n"
         "CREATE TABLE IF NOT EXISTS importer (id " +
         key +
         ", organisation_id INTEGER NOT NULL REFERENCES "
         "organisation (id), country_id INTEGER NOT NULL REFERENCES country (id), full_address TEXT NOT "
         "NULL, "
         "created_at TEXT NOT NULL, created_by INTEGER, name_ar TEXT NOT NULL, name_en TEXT NOT NULL);\n"
         "CREATE INDEX IF NOT EXISTS importer_organisation ON importer (organisation_id);\n" +
         certificateTable(dialect) + officeTables(dialect) + mailTables(dialect) + documentTables(dialect);
}

std::string certificateIndexes(Dialect dialect) {
  // The staff queue: newest submission first, by state, by company; invoice and issued number by prefix,
  // compared byte by byte so that a range finds exactly the texts that start with the prefix.
  const std::string bytewise = dialect == Dialect::Postgres ? " COLLATE \"C\"" : "";
  // Kept out of schema() because SUBMITTEDAT may be missing in an older store until the ledger's
  // steps have run. SQLite compares text byte by byte by default and needs no COLLATE. The officer
  // index holds only certificates in review, so a query must state that same condition to use it.
  return "CREATE INDEX IF NOT EXISTS certificate_submitted ON CERTIFICATE (SUBMITTEDAT, KARVENID);\n"
         "CREATE INDEX IF NOT EXISTS certificate_state ON CERTIFICATE (STATUS, SUBMITTEDAT, KARVENID);\n"
         "CREATE INDEX IF NOT EXISTS certificate_company_submitted ON CERTIFICATE (COMID, SUBMITTEDAT, "
         "KARVENID);\n"
         "CREATE INDEX IF NOT EXISTS certificate_invoice ON CERTIFICATE (BILLSERIAL" +
         bytewise +
         ");\n"
         "CREATE INDEX IF NOT EXISTS certificate_number ON CERTIFICATE (SERIALNUMBER" +
         bytewise +
         ");\n"
         "CREATE INDEX IF NOT EXISTS certificate_officer ON CERTIFICATE (OFFICERID) WHERE STATUS = " +
         stateValue(contract::CertificateState::InReview) + ";\n";
}

// There is no IF NOT EXISTS here, so adding a column that is present fails. migrateSchema avoids
// that by skipping the step for a table it has just made or one that has the step's madeBefore
// column.
std::string ownColumnAdd(const OwnColumn& column) {
  return std::string("ALTER TABLE ") + kCertificateTable + " ADD COLUMN " + ownColumnDefinition(column);
}

// In SQLite the certificate's number is the rowid of the FTS5 table, which has no key column of
// its own; in PostgreSQL it is a normal primary key. The trigram index there lets a LIKE with a
// leading % avoid a full scan. The PostgreSQL role must be allowed to create the extension if the
// database lacks it.
std::string searchTable(Dialect dialect) {
  if (dialect == Dialect::Sqlite)
    return "CREATE VIRTUAL TABLE IF NOT EXISTS certificate_search USING fts5(importer, tokenize = "
           "'trigram');\n";
  return "CREATE EXTENSION IF NOT EXISTS pg_trgm;\n"
         "CREATE TABLE IF NOT EXISTS certificate_search (certificate INTEGER PRIMARY KEY, importer TEXT NOT "
         "NULL);\n"
         "CREATE INDEX IF NOT EXISTS certificate_search_importer ON certificate_search USING gin (importer "
         "gin_trgm_ops);\n";
}

// Both forms take the certificate and then the text, so indexForSearch binds them alike. Indexing
// a certificate again replaces its line.
std::string searchUpsert(Dialect dialect) {
  return dialect == Dialect::Sqlite
             ? "INSERT OR REPLACE INTO certificate_search (rowid, importer) VALUES (?, ?)"
             : "INSERT INTO certificate_search (certificate, importer) VALUES (?, ?) ON CONFLICT "
               "(certificate) DO "
               "UPDATE SET importer = excluded.importer";
}

std::string searchDelete(Dialect dialect) {
  return dialect == Dialect::Sqlite ? "DELETE FROM certificate_search WHERE rowid = ?"
                                    : "DELETE FROM certificate_search WHERE certificate = ?";
}

// FOR UPDATE holds the counter's row until the transaction ends, so two logins failing at once
// cannot both read the same count. A counter that has no row yet gives nothing to lock.
std::string loginCounterRead(Dialect dialect) {
  // SQLite's write transaction holds the whole database already.
  return std::string("SELECT failures, last_ms FROM login_failure WHERE counter = ?") +
         (dialect == Dialect::Postgres ? " FOR UPDATE" : "");
}

// The lock lasts until the transaction ends, so a second instance waits here and then finds the
// store already migrated. pg_advisory_xact_lock returns void, hence the outer SELECT 1, which
// gives migrateSchema the integer it asks for. The empty text for SQLite means that there is
// nothing to run.
std::string schemaLock(Dialect dialect) {
  // Any fixed number serves: only migrations take this lock.
  constexpr int kSchemaLockKey = 2110;
  return dialect == Dialect::Postgres ? "SELECT 1 FROM (SELECT pg_advisory_xact_lock(" +
                                            std::to_string(kSchemaLockKey) + ")) AS locked"
                                      : "";
}

// Gives one row per column and none for a missing table, which is how tableExists tells.
// PostgreSQL stores unquoted names in small letters, so CERTIFICATE must be looked up as
// certificate; current_schema() keeps out a table of the same name in another schema.
std::string tableColumns(Dialect dialect) {
  return dialect == Dialect::Postgres
             ? "SELECT column_name FROM information_schema.columns WHERE table_schema = "
               "current_schema() AND table_name = lower(?)"
             : "SELECT name FROM pragma_table_info(?)";
}

// The column is added without NOT NULL or a default, so certificates already stored hold NULL in
// it.
std::string certificateAddColumn(Dialect dialect, const FieldDef& field) {
  return std::string("ALTER TABLE ") + kCertificateTable + " ADD COLUMN " + field.name + " " +
         columnType(dialect, field);
}

// Once companies were stored with ids 7 and 8, this sets the sequence to 8 and the next generated
// id is 9. Without it the sequence would count up from 1 and collide at 7. The text is empty on
// SQLite, and the caller must then run nothing.
std::string companyKeyAfterGivenId(Dialect dialect) {
  // An identity column's sequence does not see keys given explicitly; SQLite's AUTOINCREMENT does.
  return dialect == Dialect::Postgres ? "SELECT setval(pg_get_serial_sequence('organisation', 'id'), "
                                        "(SELECT MAX(id) FROM organisation))"
                                      : "";
}

// The order of the columns differs from list to list and must match the provider's fields.
// Reference lists take no parameter; a company's lists take its id.
std::string providerSelect(const ProviderDef& provider) {
  const bool ar = provider.language == Language::Arabic;
  const std::string name = ar ? "name_ar" : "name_en";
  switch (provider.kind) {
    case ListKind::Countries:
      // Names can be equal, so the id settles their order and keeps it the same from one call to
      // the next.
      return "SELECT id, code, " + name + " FROM country ORDER BY " + name + ", id";
    case ListKind::Currencies:
      return "SELECT id, " + name + " FROM currency ORDER BY id";
    case ListKind::TransportMethods:
      return "SELECT " + name + ", id FROM transport_method ORDER BY id";
    case ListKind::WeightUnits:
    case ListKind::QuantityUnits:
    case ListKind::PackageUnits:
      // The three kinds of unit share one table; the type's number is written into the text, so
      // this list takes no parameter either.
      return "SELECT type_id, id, " + name +
             " FROM measure_unit WHERE type_id = " + std::to_string(unitTypeOf(provider.kind)) +
             " ORDER BY id";
    case ListKind::Items:
      return "SELECT CAST(id AS TEXT), category_id, " + name +
             ", organisation_id FROM item "
             "WHERE organisation_id = ? ORDER BY id";
    case ListKind::Producers:
      return "SELECT id, city_id, " + name + " FROM producer WHERE organisation_id = ? ORDER BY id";
    case ListKind::Importers:
      return "SELECT id, organisation_id, country_id, full_address, created_at, created_by, " + name +
             " FROM importer WHERE organisation_id = ? ORDER BY id";
    case ListKind::CertificateList:
      return "SELECT " + selectList(provider) + " FROM CERTIFICATE WHERE COMID = ? ORDER BY KARVENID DESC";
    case ListKind::Certificate:
      // The company comes before the key here, the reverse of keyCompanyAndOriginals, and a
      // parameter of the select list comes before both. Another company's key finds no row.
      return "SELECT " + selectList(provider) + " FROM CERTIFICATE WHERE COMID = ? AND KARVENID = ?";
  }
  throw std::logic_error("unknown provider kind");
}

// Each text takes the id as its one parameter and gives one column; an unknown id gives no row.
std::string nameOf(NamedList list, Language language) {
  const std::string name = language == Language::Arabic ? "name_ar" : "name_en";
  const auto select = [&](const char* table) {
    return "SELECT " + name + " FROM " + table + " WHERE id = ?";
  };
  switch (list) {
    case NamedList::Companies:
      return select("organisation");
    case NamedList::Importers:
      return select("importer");
    case NamedList::Countries:
      return select("country");
    case NamedList::Currencies:
      // A currency is given by its code, whatever the language.
      return "SELECT code FROM currency WHERE id = ?";
    case NamedList::TransportMethods:
      return select("transport_method");
    case NamedList::Producers:
      return select("producer");
    case NamedList::MeasureUnits:
      return select("measure_unit");
    case NamedList::Items:
      return select("item");
  }
  throw std::logic_error("unknown list");
}

// Looks by key alone, with no condition on company or state, so a caller acting for a company has
// to check COMID in the row.
std::string certificateByKey() {
  return "SELECT " + certificateColumns(true) + " FROM CERTIFICATE WHERE KARVENID = ?";
}

std::string certificateInsert() {
  const std::string columns = certificateColumns(false);
  std::string markers;
  // One marker fewer than there are fields, because the key is left out: 86 fields give 85
  // markers. The submission time adds the last one below and is bound after the fields.
  for (std::size_t i = 0; i + 1 < certificateFields().size(); ++i) markers += i == 0 ? "?" : ", ?";
  return "INSERT INTO CERTIFICATE (" + columns + ", " + std::string(kSubmittedColumn) + ") VALUES (" +
         markers + ", ?) RETURNING KARVENID";
}

// The new values are bound first, then the key, the company and the originals. Setting BILLSERIAL
// with its old value as the condition takes four: new value, key, company, old value. `set` must
// not be empty, as SET without a column is a syntax error, and the names go into the text as they
// are, so they must be real column names.
std::string certificateUpdate(Dialect dialect, const std::vector<std::string>& set,
                              const std::vector<std::string>& where) {
  std::string sql = "UPDATE CERTIFICATE SET ";
  for (std::size_t i = 0; i < set.size(); ++i) sql += (i ? ", " : "") + set[i] + " = ?";
  return sql + keyCompanyAndOriginals(dialect, where);
}

// Without columns in `where` the key, the company and the state still have to match.
std::string certificateDelete(Dialect dialect, const std::vector<std::string>& where) {
  return "DELETE FROM CERTIFICATE" + keyCompanyAndOriginals(dialect, where);
}

// Takes the company as its one parameter when `oneCompany` is set and none otherwise. The highest
// key, the latest one given, comes first.
std::string certificateOverview(bool oneCompany) {
  return std::string(
             "SELECT KARVENID, COMID, CERTIFICATEDATE, BILLSERIAL, OPERATIONTOTALAMOUNT FROM CERTIFICATE") +
         (oneCompany ? " WHERE COMID = ?" : "") + " ORDER BY KARVENID DESC";
}

}  // namespace chamber::sql
