// SPDX-License-Identifier: MIT
#include "platform/data/DataSet.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <unordered_map>

#include "platform/data/RowStore.h"

namespace platform::data {

using namespace detail;

namespace {

// Folds the ASCII letters only; any other byte, such as those of Arabic text in UTF-8, has to
// match exactly. Parameter names are compared this way, whereas field names are case-sensitive.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}


// A static object, so that currentValue can return a reference even when there is no current row.
const Value& nullValue() {
  static const Value kNull;
  return kNull;
}

}  // namespace

// The dataset's data lives in three places. `store` holds the posted values of the data columns,
// `buffer` the current row with its derived fields and unposted edits, and `log` what the provider
// has yet to be told. loadRow copies store to buffer, post copies back and logs the change, and
// applyUpdates sends the log. Rows are known by their position in the store, so code that removes
// a row must also correct `log` and `logOfRow` and drop `indexes`.
struct DataSet::Impl {
  struct Pending {
    ChangeKind kind;
    Row original;  ///< modify, delete: the stored values before the first change, by column
    int row;       ///< insert, modify: the row in the store; delete: -1
  };

  std::vector<std::unique_ptr<Field>> fields;
  std::vector<std::pair<std::string, std::int32_t>> params;
  Provider* provider = nullptr;

  std::vector<int> columnOfField;  ///< -1 for derived fields
  std::vector<Field*> fieldOfColumn;
  RowStore store;
  std::vector<Value> buffer;  ///< the current row, every field; edits live here until post
  // Set by writes to data fields; decides whether leaving the row posts it or cancels it.
  bool modified = false;
  // Set when there is no row, or when next() is called on the last one; merely standing on the
  // last row does not set it.
  bool eof = true;
  bool calculating = false;
  int rowBeforeInsert = -1;

  std::vector<Pending> log;
  // From a row in the store to its place in `log`. A row has at most one entry; deletes have no
  // row and are not listed.
  std::unordered_map<int, std::size_t> logOfRow;
  // By column, built at the first search and dropped whenever the store changes. Mutable because
  // findRow is const.
  mutable std::unordered_map<int, std::unique_ptr<KeyIndex>> indexes;

  std::map<int, Listener> listeners;
  int nextListenerId = 1;
  int eventDepth = 0;
  std::vector<std::pair<DataEvent, Field*>> queuedEvents;

  // Needed after entries leave the log or rows are renumbered, as either makes the recorded
  // positions wrong.
  void rebuildLogIndex() {
    logOfRow.clear();
    for (std::size_t i = 0; i < log.size(); ++i)
      if (log[i].row >= 0) logOfRow[log[i].row] = i;
  }

  // The pointer leads into `log` and is good only until the log next grows or shrinks.
  Pending* pendingFor(int row) {
    const auto it = logOfRow.find(row);
    return it == logOfRow.end() ? nullptr : &log[it->second];
  }

  Row storedRow(int row) const {
    Row out;
    out.reserve(static_cast<std::size_t>(store.columns()));
    for (int c = 0; c < store.columns(); ++c) out.push_back(store.get(row, c));
    return out;
  }

  // Works from a copy of the ids, since a listener may add or remove others: one removed meanwhile
  // is skipped, one added first hears the next event.
  void emit(DataEvent event, Field* field) {
    std::vector<int> ids;
    ids.reserve(listeners.size());
    for (const auto& entry : listeners) ids.push_back(entry.first);
    for (int id : ids) {
      const auto it = listeners.find(id);
      if (it != listeners.end()) it->second(event, field);
    }
  }

  // Inside an EventScope events wait, and an equal one already waiting is not queued twice. When
  // insert() fails and cancels, for example, both report StateChanged and RecordChanged, but
  // listeners hear each once.
  void notify(DataEvent event, Field* field) {
    if (eventDepth == 0) {
      emit(event, field);
      return;
    }
    const auto item = std::make_pair(event, field);
    if (std::ranges::find(queuedEvents, item) == queuedEvents.end()) queuedEvents.push_back(item);
  }

  void flush() {
    while (!queuedEvents.empty()) {
      // The queue is emptied before anyone is called, because a listener may operate on the
      // dataset again and so queue and flush events of its own.
      auto events = std::move(queuedEvents);
      queuedEvents.clear();
      for (const auto& [event, field] : events) emit(event, field);
    }
  }

  /// Holds listener events back until the outermost operation is complete.
  class EventScope {
   public:
    explicit EventScope(Impl& impl) : impl_(impl) { ++impl_.eventDepth; }
    ~EventScope() {
      if (--impl_.eventDepth == 0) impl_.flush();
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

   private:
    Impl& impl_;
  };

  /// Marks onCalcFields as running for the lifetime of the scope.
  class CalculatingScope {
   public:
    explicit CalculatingScope(Impl& impl) : impl_(impl) { impl_.calculating = true; }
    // A destructor does this so that an onCalcFields that throws does not leave data fields locked
    // against writing.
    ~CalculatingScope() { impl_.calculating = false; }
    CalculatingScope(const CalculatingScope&) = delete;
    CalculatingScope& operator=(const CalculatingScope&) = delete;

   private:
    Impl& impl_;
  };
};

// ---------------------------------------------------------------- DataSet: fields and parameters

DataSet::DataSet(std::string name) : name_(std::move(name)), impl_(std::make_unique<Impl>()) {}

DataSet::~DataSet() = default;

// Fields can be added only while closed, because open() lays out the columns and the buffer from
// them. The index is the field's position in the list, and the returned reference stays good as
// more fields are added.
Field& DataSet::addField(const FieldDef& def, FieldKind kind) {
  if (isActive()) throw DataError(name_ + ": Cannot add fields to an open dataset");
  if (findField(def.name)) throw DataError(name_ + ": Duplicate field name '" + def.name + "'");
  auto field = std::make_unique<Field>(*this, def, kind);
  field->index_ = fieldCount();
  impl_->fields.push_back(std::move(field));
  return *impl_->fields.back();
}

// Only names and a pointer are kept, and nothing is checked here: lookupValue resolves them for
// each row and gives null while `list` is closed. `list` is not owned and must outlive its use
// here.
Field& DataSet::addLookupField(const FieldDef& def, std::string keyField, DataSet& list, std::string listKey,
                               std::string listResult) {
  Field& f = addField(def, FieldKind::Lookup);
  f.keyFieldName = std::move(keyField);
  f.lookupDataSet = &list;
  f.lookupKeyField = std::move(listKey);
  f.lookupResultField = std::move(listResult);
  return f;
}

Field* DataSet::findField(std::string_view name) const {
  for (const auto& f : impl_->fields)
    if (f->name() == name) return f.get();
  return nullptr;
}

Field& DataSet::field(std::string_view name) const {
  if (Field* f = findField(name)) return *f;
  throw DataError(name_ + ": Field '" + std::string(name) + "' not found");
}

int DataSet::fieldCount() const {
  return static_cast<int>(impl_->fields.size());
}

Field& DataSet::fieldAt(int index) const {
  return *impl_->fields.at(static_cast<std::size_t>(index));
}

// A name already present in another case has its value replaced and keeps its first spelling.
void DataSet::setParam(std::string_view name, std::int32_t value) {
  for (auto& [n, v] : impl_->params)
    if (equalsIgnoringCase(n, name)) {
      v = value;
      return;
    }
  impl_->params.emplace_back(std::string(name), value);
}

std::optional<std::int32_t> DataSet::param(std::string_view name) const {
  for (const auto& [n, v] : impl_->params)
    if (equalsIgnoringCase(n, name)) return v;
  return std::nullopt;
}

// The provider is not owned; it has to live as long as open() or applyUpdates() may be called.
void DataSet::setProvider(Provider* provider, std::string providerName) {
  impl_->provider = provider;
  providerName_ = std::move(providerName);
}

// ---------------------------------------------------------------- lifecycle

void DataSet::open() {
  if (isActive()) return;
  Impl& d = *impl_;
  if (!d.provider) throw DataError(name_ + ": Missing data provider or data packet");

  Params params(d.params.begin(), d.params.end());
  // From here to the first addField the work is done on locals, so an answer that fails a check
  // leaves the dataset closed and unchanged.
  ProviderData data = d.provider->open(providerName_, params);

  // Bind the dataset's data fields to the provider's columns; fields are created only once all checks pass.
  const bool declared =
      std::ranges::any_of(d.fields, [](const auto& f) { return f->kind() == FieldKind::Data; });
  std::vector<FieldDef> created;
  // The provider's column of each of the dataset's columns; kLeftOut for an optional field it did not send.
  constexpr std::size_t kLeftOut = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> sourceOfColumn;
  std::vector<FieldType> types;
  const auto sourceIndex = [&](const std::string& name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < data.fields.size(); ++i)
      if (data.fields[i].name == name) return i;
    return std::nullopt;
  };
  // With data fields present, only those are taken and other columns of the provider are ignored;
  // without any, every column becomes a field. Fields created that way survive close(), so the
  // next open() takes the first branch and expects the same names and types again.
  if (declared) {
    for (const auto& f : d.fields) {
      if (f->kind() != FieldKind::Data) continue;
      const auto src = sourceIndex(f->name());
      // The column is still made, with the declared type, and stays null in every row.
      if (!src && f->optional) {
        sourceOfColumn.push_back(kLeftOut);
        types.push_back(f->type());
        continue;
      }
      if (!src) throw DataError(name_ + ": Field '" + f->name() + "' not found");
      if (data.fields[*src].type != f->type())
        throw DataError(name_ + ": Type mismatch for field '" + f->name() + "', expecting: " +
                        fieldTypeName(f->type()) + " actual: " + fieldTypeName(data.fields[*src].type));
      sourceOfColumn.push_back(*src);
      types.push_back(f->type());
    }
  } else {
    for (std::size_t i = 0; i < data.fields.size(); ++i) {
      // The name may clash with a lookup or calculated field added beforehand, or with an earlier
      // column of the same answer.
      if (findField(data.fields[i].name) ||
          std::ranges::any_of(created, [&](const FieldDef& c) { return c.name == data.fields[i].name; }))
        throw DataError(name_ + ": Duplicate field name '" + data.fields[i].name + "'");
      created.push_back(data.fields[i]);
      sourceOfColumn.push_back(i);
      types.push_back(data.fields[i].type);
    }
  }

  std::size_t textBytes = 0;
  for (const auto& row : data.rows) {
    // Checked first, as the column positions found above index straight into the row.
    if (row.size() != data.fields.size()) throw DataError(name_ + ": A row does not match the field list");
    for (std::size_t c = 0; c < sourceOfColumn.size(); ++c) {
      if (sourceOfColumn[c] == kLeftOut) continue;
      const Value& v = row[sourceOfColumn[c]];
      const auto* s = std::get_if<std::string>(&v);
      if (s) textBytes += s->size();
      const bool fits =
          isNull(v) || (isText(types[c]) ? s != nullptr : RowStore::scalar(types[c], v).has_value());
      if (!fits)
        throw DataError(name_ + ": Value of field '" + data.fields[sourceOfColumn[c]].name +
                        "' does not fit");
    }
  }

  RowStore store;
  store.reset(types);
  store.reserve(data.rows.size(), textBytes);
  for (auto& row : data.rows) {
    store.appendNull();
    for (std::size_t c = 0; c < sourceOfColumn.size(); ++c)
      if (sourceOfColumn[c] != kLeftOut)
        store.set(store.rows() - 1, static_cast<int>(c), row[sourceOfColumn[c]]);
    Row().swap(row);  // the provider's copy goes as soon as it is stored
  }

  for (const auto& def : created) addField(def, FieldKind::Data);
  // Columns are numbered in the order of the data fields, the same order in which `types` was
  // filled; the two must agree. Data, lookup, data gives the columns 0, -1, 1.
  d.columnOfField.assign(d.fields.size(), -1);
  d.fieldOfColumn.clear();
  for (const auto& f : d.fields) {
    if (f->kind() != FieldKind::Data) continue;
    d.columnOfField[static_cast<std::size_t>(f->index())] = static_cast<int>(d.fieldOfColumn.size());
    d.fieldOfColumn.push_back(f.get());
  }
  d.store = std::move(store);
  d.buffer.assign(d.fields.size(), Value{});
  d.log.clear();
  d.logOfRow.clear();
  d.indexes.clear();
  d.modified = false;

  // Opened before the state changes, so that listeners hear nothing until the first row and its
  // derived fields are loaded.
  Impl::EventScope scope(d);
  state_ = DataSetState::Browse;
  loadRow(d.store.rows() > 0 ? 0 : -1);
  d.notify(DataEvent::StateChanged, nullptr);
  d.notify(DataEvent::RecordChanged, nullptr);
}

// Discards an edit in progress and every change not yet sent. Fields, parameters and the provider
// stay for the next open().
void DataSet::close() {
  if (!isActive()) return;
  Impl& d = *impl_;
  Impl::EventScope scope(d);
  state_ = DataSetState::Inactive;
  current_ = -1;
  d.store.reset({});
  d.buffer.clear();
  d.log.clear();
  d.logOfRow.clear();
  d.indexes.clear();
  d.modified = false;
  d.eof = true;
  d.notify(DataEvent::StateChanged, nullptr);
  d.notify(DataEvent::RecordChanged, nullptr);
}

// Unsent changes are lost and the first row becomes current. If open() throws, the dataset stays
// closed.
void DataSet::reload() {
  close();
  open();
}

bool DataSet::isEmpty() const {
  return recordCount() == 0;
}

// Includes a row being inserted, which is in the store from insert() on.
int DataSet::recordCount() const {
  return isActive() ? impl_->store.rows() : 0;
}

// ---------------------------------------------------------------- navigation

void DataSet::first() {
  checkActive();
  checkBrowseMode();
  Impl::EventScope scope(*impl_);
  loadRow(impl_->store.rows() > 0 ? 0 : -1);
  impl_->notify(DataEvent::RecordChanged, nullptr);
}

void DataSet::next() {
  checkActive();
  checkBrowseMode();
  // On the last row the position stays and only eof is set, without an event. With 3 rows, next()
  // on row 2 finds 2 + 1 >= 3, so a loop that tests eof() and ends with next() visits each row
  // once.
  if (current_ + 1 >= impl_->store.rows()) {
    impl_->eof = true;
    return;
  }
  Impl::EventScope scope(*impl_);
  loadRow(current_ + 1);
  impl_->notify(DataEvent::RecordChanged, nullptr);
}

bool DataSet::eof() const {
  return !isActive() || impl_->eof;
}

void DataSet::moveTo(int row) {
  checkActive();
  checkBrowseMode();
  // Checked after checkBrowseMode, which may remove a row: with 5 rows and an untouched insert as
  // row 5, moveTo(5) first cancels the insert and then throws.
  if (row < 0 || row >= impl_->store.rows())
    throw DataError(name_ + ": Row " + std::to_string(row) + " does not exist");
  Impl::EventScope scope(*impl_);
  loadRow(row);
  impl_->notify(DataEvent::RecordChanged, nullptr);
}

// Leaves the current row alone and searches posted values only, so an edit still in the buffer is
// not found. An unknown or derived field gives no result instead of an error.
std::optional<int> DataSet::findRow(std::string_view fieldName, const Value& key) const {
  if (!isActive()) return std::nullopt;
  const Field* f = findField(fieldName);
  if (!f || f->kind() != FieldKind::Data) return std::nullopt;
  const int col = impl_->columnOfField[static_cast<std::size_t>(f->index())];
  const auto probe = probeFor(impl_->store.type(col), key);
  if (!probe) return std::nullopt;
  auto& index = impl_->indexes[col];
  if (!index) index = std::make_unique<KeyIndex>(impl_->store, col);
  return index->find(*probe);
}

bool DataSet::locate(std::string_view fieldName, const Value& key) {
  checkActive();
  // Has to come before the search, since posting or cancelling can change both the values and the
  // rows. An edit is therefore ended even if nothing is found.
  checkBrowseMode();
  const auto row = findRow(fieldName, key);
  if (!row) return false;
  moveTo(*row);
  return true;
}

Value DataSet::valueAt(int row, int fieldIndex) const {
  if (!isActive() || row < 0 || row >= impl_->store.rows() || fieldIndex < 0 || fieldIndex >= fieldCount())
    return std::monostate{};
  // The current row is read from the buffer, with unposted edits and derived values. For other
  // rows derived fields are null, as they are computed for the current row alone.
  if (row == current_) return impl_->buffer[static_cast<std::size_t>(fieldIndex)];
  const int col = impl_->columnOfField[static_cast<std::size_t>(fieldIndex)];
  if (col < 0) return std::monostate{};
  return impl_->store.get(row, col);
}

// ---------------------------------------------------------------- editing

void DataSet::insert() {
  checkActive();
  checkBrowseMode();
  Impl& d = *impl_;
  Impl::EventScope scope(d);
  d.rowBeforeInsert = current_;
  // New rows go to the end, so no other row changes its number and the log needs no correction.
  d.store.appendNull();
  d.indexes.clear();
  state_ = DataSetState::Insert;
  loadRow(d.store.rows() - 1);
  d.notify(DataEvent::StateChanged, nullptr);
  d.notify(DataEvent::RecordChanged, nullptr);
  if (onNewRecord) {
    // If the handler throws, the half-made row is taken out again and the row before the insert
    // becomes current.
    try {
      onNewRecord(*this);
    } catch (...) {
      cancel();
      throw;
    }
  }
  // Defaults set by onNewRecord alone do not make the row worth keeping when the user moves away.
  d.modified = false;
}

void DataSet::edit() {
  checkActive();
  // Does nothing while already editing; in particular, an insert stays an insert.
  if (state_ != DataSetState::Browse) return;
  if (current_ < 0) throw DataError(name_ + ": Cannot perform this operation on an empty dataset");
  state_ = DataSetState::Edit;
  impl_->modified = false;
  impl_->notify(DataEvent::StateChanged, nullptr);
}

void DataSet::post() {
  checkActive();
  if (state_ == DataSetState::Browse) return;
  Impl& d = *impl_;
  Impl::EventScope scope(d);
  const int row = current_;
  // Must run before the store is overwritten below, because storedRow has to capture the old
  // values. A row that already has an entry keeps it: a second edit does not replace the first
  // originals, and an edited new row is still sent as an insert.
  if (state_ == DataSetState::Insert) {
    d.log.push_back({ChangeKind::Insert, {}, row});
    d.logOfRow[row] = d.log.size() - 1;
  } else if (d.modified && !d.pendingFor(row)) {
    d.log.push_back({ChangeKind::Modify, d.storedRow(row), row});
    d.logOfRow[row] = d.log.size() - 1;
  }
  for (int c = 0; c < d.store.columns(); ++c)
    d.store.set(row, c,
                d.buffer[static_cast<std::size_t>(d.fieldOfColumn[static_cast<std::size_t>(c)]->index())]);
  // A row edited back to its original values has nothing left to send.
  if (Impl::Pending* p = d.pendingFor(row);
      p && p->kind == ChangeKind::Modify && p->original == d.storedRow(row)) {
    // For example, 5 edited to 7 and posted logs a change with original 5; editing it back to 5
    // removes the entry.
    d.log.erase(d.log.begin() + static_cast<std::ptrdiff_t>(d.logOfRow[row]));
    d.rebuildLogIndex();
  }
  d.indexes.clear();
  d.modified = false;
  state_ = DataSetState::Browse;
  d.notify(DataEvent::StateChanged, nullptr);
  d.notify(DataEvent::RecordChanged, nullptr);
}

// An edit is undone by loading the stored row again, as the store is not touched before post(). An
// insert is undone by removing its row.
void DataSet::cancel() {
  if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
  Impl& d = *impl_;
  Impl::EventScope scope(d);
  int row = current_;
  if (state_ == DataSetState::Insert) {
    d.store.erase(current_);
    d.indexes.clear();
    // With 3 rows and row 1 current, insert() adds row 3 and cancelling returns to row 1. In a
    // dataset that was empty the result is -1, no row.
    row = std::min(d.rowBeforeInsert, d.store.rows() - 1);
  }
  state_ = DataSetState::Browse;
  loadRow(row);
  d.notify(DataEvent::StateChanged, nullptr);
  d.notify(DataEvent::RecordChanged, nullptr);
}

void DataSet::deleteRecord() {
  checkActive();
  // A row not yet posted has no log entry, so cancelling is all there is to do.
  if (state_ == DataSetState::Insert) {
    cancel();
    return;
  }
  Impl& d = *impl_;
  if (current_ < 0) throw DataError(name_ + ": Cannot perform this operation on an empty dataset");
  Impl::EventScope scope(d);
  const bool wasEditing = state_ == DataSetState::Edit;
  const int row = current_;
  // An insert the provider never saw vanishes from the log together with its row. A modified row
  // becomes a delete that keeps its first originals, the values the provider still has.
  if (Impl::Pending* p = d.pendingFor(row)) {
    if (p->kind == ChangeKind::Insert) {
      d.log.erase(d.log.begin() + static_cast<std::ptrdiff_t>(d.logOfRow[row]));
    } else {
      p->kind = ChangeKind::Delete;
      p->row = -1;
    }
  } else {
    d.log.push_back({ChangeKind::Delete, d.storedRow(row), -1});
  }
  d.store.erase(row);
  // Rows after the deleted one move up: deleting row 2 turns a pending row 5 into row 4. Deletes,
  // with row -1, are not affected.
  for (auto& p : d.log)
    if (p.row > row) --p.row;
  d.rebuildLogIndex();
  d.indexes.clear();
  state_ = DataSetState::Browse;
  // The following row becomes current, or the new last one: deleting row 2 of 3 gives min(2, 1) =
  // 1, and deleting the only row gives -1.
  loadRow(std::min(row, d.store.rows() - 1));
  if (wasEditing) d.notify(DataEvent::StateChanged, nullptr);
  d.notify(DataEvent::RecordChanged, nullptr);
}

int DataSet::applyUpdates(int maxErrors) {
  checkActive();
  // Brings an edit in progress into the log, so that it is sent too.
  post();
  Impl& d = *impl_;
  if (d.log.empty()) return 0;
  ApplyRequest request;
  request.params = Params(d.params.begin(), d.params.end());
  request.maxErrors = maxErrors;
  request.delta = delta();
  if (!d.provider) throw DataError(name_ + ": Missing data provider or data packet");
  const ApplyResult result = d.provider->apply(providerName_, request);
  if (result.errorCount == 0) {
    d.log.clear();
    d.logOfRow.clear();
    return 0;
  }
  // Within maxErrors the provider kept what it accepted (-1: no limit); only the refused changes stay
  // pending, so the accepted ones are not sent twice. Otherwise it kept nothing and everything stays.
  const bool committed = maxErrors < 0 || result.errorCount <= maxErrors;
  // An error's index is a position in the log, as delta() makes one change per entry in log order.
  // If the provider lists fewer errors than it counts, the refused changes cannot be told apart
  // and all stay pending.
  if (committed && result.errors.size() == static_cast<std::size_t>(result.errorCount)) {
    std::vector<Impl::Pending> refused;
    for (const auto& e : result.errors)
      if (e.index >= 0 && static_cast<std::size_t>(e.index) < d.log.size()) refused.push_back(d.log[e.index]);
    d.log = std::move(refused);
    d.rebuildLogIndex();
  }
  return result.errorCount;
}

bool DataSet::hasPendingChanges() const {
  return !impl_->log.empty();
}

// Inserts carry new values only, nulls included; deletes carry originals only. A modify carries
// all originals but just the values that changed: (1, "a") edited to (1, "b") sends both old
// values and only "b". Unposted edits are not included.
std::vector<Change> DataSet::delta() const {
  const Impl& d = *impl_;
  std::vector<Change> out;
  out.reserve(d.log.size());
  const auto nameOf = [&](int c) { return d.fieldOfColumn[static_cast<std::size_t>(c)]->name(); };
  for (const auto& p : d.log) {
    Change change;
    change.kind = p.kind;
    for (int c = 0; c < d.store.columns(); ++c) {
      // The provider's own columns go back neither as values nor as originals to find the row by.
      if (d.fieldOfColumn[static_cast<std::size_t>(c)]->readOnly) continue;
      if (p.kind != ChangeKind::Insert)
        change.oldValues.push_back({nameOf(c), p.original[static_cast<std::size_t>(c)]});
      if (p.kind == ChangeKind::Delete) continue;
      Value now = d.store.get(p.row, c);
      if (p.kind == ChangeKind::Insert || now != p.original[static_cast<std::size_t>(c)])
        change.newValues.push_back({nameOf(c), std::move(now)});
    }
    out.push_back(std::move(change));
  }
  return out;
}

// ---------------------------------------------------------------- events

int DataSet::addListener(Listener listener) {
  const int id = impl_->nextListenerId++;
  impl_->listeners.emplace(id, std::move(listener));
  return id;
}

void DataSet::removeListener(int id) {
  impl_->listeners.erase(id);
}

// ---------------------------------------------------------------- internals

const Value& DataSet::currentValue(const Field& field) const {
  // Otherwise the reference leads into the buffer, where the value changes with the next write or
  // move.
  if (!isActive() || current_ < 0) return nullValue();
  return impl_->buffer[static_cast<std::size_t>(field.index())];
}

void DataSet::writeField(Field& field, Value value) {
  Impl& d = *impl_;
  const bool editing = state_ == DataSetState::Edit || state_ == DataSetState::Insert;
  const bool derived = field.kind() != FieldKind::Data;
  // While onCalcFields runs only derived fields are writable, as a data write would start the refresh again.
  const bool writable = derived ? editing || d.calculating : editing && !d.calculating;
  if (!writable) throw DataError(name_ + ": Dataset not in edit or insert mode");
  if (field.readOnly && !derived) throw DataError("Field '" + field.name() + "' cannot be modified");

  // Whole numbers are widened first, so that a Number field holds doubles only.
  if (field.type() == FieldType::Number)
    if (const auto* i = std::get_if<std::int32_t>(&value)) value = static_cast<double>(*i);
  const bool fits =
      isNull(value) || (isText(field.type()) ? std::holds_alternative<std::string>(value)
                                             : RowStore::scalar(field.type(), value).has_value());
  if (!fits)
    throw DataError(name_ + ": Field '" + field.name() + "' cannot hold this value (" +
                    fieldTypeName(field.type()) + ")");
  // The size counts characters, not bytes, and 0 means no limit. Text too long for a data field is
  // refused, whereas in a derived field it is cut.
  if (auto* s = std::get_if<std::string>(&value);
      s && field.size() > 0 && utf8Length(*s) > static_cast<std::size_t>(field.size())) {
    if (!derived)
      throw DataError(name_ + ": Field '" + field.name() + "' holds at most " + std::to_string(field.size()) +
                      " characters");
    *s = utf8Left(*s, static_cast<std::size_t>(field.size()));
  }

  Impl::EventScope scope(d);
  d.buffer[static_cast<std::size_t>(field.index())] = std::move(value);
  // A derived value is not stored, so writing it neither marks the row as modified nor starts a
  // refresh.
  if (derived) {
    // Values set by onCalcFields are reported by the refresh that ran it.
    if (!d.calculating) d.notify(DataEvent::FieldChanged, &field);
    return;
  }
  d.notify(DataEvent::FieldChanged, &field);
  d.modified = true;
  // Any data field may be the key of a lookup or an input of onCalcFields, so all derived fields
  // are computed again.
  refreshDerived(true);
  // Runs last, when derived fields already match the new value. A handler that writes to its own
  // field is called again for that write and has to end the chain itself.
  if (field.onChange) field.onChange(field);
}

void DataSet::refreshDerived(bool notifyChanges) {
  Impl& d = *impl_;
  std::vector<Value> before;
  if (notifyChanges) before = d.buffer;
  // Lookups come first so that onCalcFields can use their results.
  for (const auto& f : d.fields) {
    if (f->kind() != FieldKind::Lookup) continue;
    d.buffer[static_cast<std::size_t>(f->index())] = lookupValue(*f);
  }
  // Cleared so that a field onCalcFields does not set is null, not left over from the previous
  // calculation.
  for (const auto& f : d.fields)
    if (f->kind() == FieldKind::Calculated) d.buffer[static_cast<std::size_t>(f->index())] = std::monostate{};
  if (onCalcFields) {
    Impl::CalculatingScope calculating(d);
    onCalcFields(*this);
  }
  // loadRow needs no events for single fields, as its callers report the whole record.
  if (!notifyChanges) return;
  for (const auto& f : d.fields) {
    const auto i = static_cast<std::size_t>(f->index());
    if (f->kind() != FieldKind::Data && d.buffer[i] != before[i]) d.notify(DataEvent::FieldChanged, f.get());
  }
}

Value DataSet::lookupValue(const Field& field) const {
  const DataSet* list = field.lookupDataSet;
  const Field* keyField = findField(field.keyFieldName);
  if (!list || !list->isActive() || !keyField) return std::monostate{};
  const auto row = list->findRow(field.lookupKeyField, keyField->value());
  if (!row) return std::monostate{};
  // If the row found is the list's current one, this includes its unposted edits. A result field
  // missing from the list throws.
  Value result = list->valueAt(*row, list->field(field.lookupResultField).index());
  if (auto* s = std::get_if<std::string>(&result); s && field.size() > 0)
    *s = utf8Left(*s, static_cast<std::size_t>(field.size()));
  if (field.type() == FieldType::Number)
    if (const auto* i = std::get_if<std::int32_t>(&result)) result = static_cast<double>(*i);
  const bool fits =
      isNull(result) || (isText(field.type()) ? std::holds_alternative<std::string>(result)
                                              : RowStore::scalar(field.type(), result).has_value());
  return fits ? result : Value{};
}

// Sends no events and does not post; callers settle a pending edit first and notify afterwards. A
// row of -1 means no current row and leaves the buffer all null.
void DataSet::loadRow(int row) {
  Impl& d = *impl_;
  current_ = row;
  d.modified = false;
  d.eof = row < 0;
  std::ranges::fill(d.buffer, Value{});
  if (row < 0) return;
  for (int c = 0; c < d.store.columns(); ++c)
    d.buffer[static_cast<std::size_t>(d.fieldOfColumn[static_cast<std::size_t>(c)]->index())] =
        d.store.get(row, c);
  refreshDerived(false);
}

void DataSet::checkActive() const {
  if (!isActive()) throw DataError(name_ + ": Cannot perform this operation on a closed dataset");
}

// Moving away posts a changed row without asking and drops an untouched one, including a new row
// that holds only defaults. Row numbers and the row count may differ afterwards, so callers must
// read them after this call.
void DataSet::checkBrowseMode() {
  if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
  if (impl_->modified)
    post();
  else
    cancel();
}

}  // namespace platform::data
