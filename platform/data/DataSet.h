// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Provider.h"
#include "platform/data/Value.h"

namespace platform::data {

class DataSet;

/// An error raised by a dataset or a field; what() is the text the user sees
/// (e.g. "ClientDataSet1: Dataset not in edit or insert mode").
class DataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class DataSetState { Inactive, Browse, Edit, Insert };
enum class FieldKind { Data, Calculated, Lookup };
enum class Alignment { None, Left, Right };

/// What a dataset tells its listeners (the data-aware widgets).
enum class DataEvent {
  StateChanged,   ///< open, close, insert, edit, post, cancel
  RecordChanged,  ///< the current row moved, or rows were added or removed
  FieldChanged,   ///< a field of the current row was written (the field is passed)
};

/// One column of a dataset. Reads and writes address the dataset's current row.
class Field {
 public:
  Field(DataSet& owner, FieldDef def, FieldKind kind);

  const std::string& name() const { return def_.name; }
  FieldType type() const { return def_.type; }
  int size() const { return def_.size; }
  const FieldDef& def() const { return def_; }
  FieldKind kind() const { return kind_; }
  DataSet& dataSet() const { return owner_; }
  int index() const { return index_; }

  /// The current row's value; null when the dataset is closed or has no row. The reference is valid until
  /// the dataset moves, closes or this field is written.
  const Value& value() const;
  bool isNull() const;
  /// Null reads 0; a number is truncated; a text must be a whole number. DataError otherwise.
  std::int32_t asInteger() const;
  double asNumber() const;     ///< null reads 0; a text must be a number; DataError otherwise
  std::string asText() const;  ///< null reads ""; numbers in the general format, dates ISO

  /// Writes the current row. Data fields: only while editing or inserting, otherwise DataError
  /// "<dataset>: Dataset not in edit or insert mode"; the value must fit the type (an integer is accepted
  /// for a number field) and a text its size, otherwise DataError. Then, in this order: the row is marked
  /// changed, lookup fields are refreshed, then calculated fields, then onChange runs. A data field
  /// cannot be written while onCalcFields runs.
  /// Derived fields: while editing, inserting or calculating; stored as given (a text cut to its size),
  /// nothing else runs.
  void setValue(Value value);
  void clear() { setValue(std::monostate{}); }

  // Presentation, read by the widgets.
  std::string displayFormat;  ///< "dd/mm/yyyy", "###,##0.00" or empty for the type's usual form
  Alignment alignment = Alignment::None;
  std::string displayLabel;

  // Provider flags.
  bool inKey = false;
  bool required = false;
  /// Read from the provider and never sent back: a change carries neither its value nor its original, and
  /// a data field so marked cannot be written ("Field 'X' cannot be modified").
  bool readOnly = false;
  /// A declared data field that a provider may leave out of its answer: open() then reads it as empty in
  /// every row instead of refusing the answer.
  bool optional = false;

  /// Runs after every write of this data field (see setValue).
  std::function<void(Field&)> onChange;

  // Lookup definition (kind Lookup): this field shows list.lookupResultField of the list row whose
  // lookupKeyField equals this dataset's keyFieldName; empty when nothing matches or the list is closed.
  std::string keyFieldName;
  DataSet* lookupDataSet = nullptr;
  std::string lookupKeyField;
  std::string lookupResultField;

 private:
  friend class DataSet;
  DataSet& owner_;
  FieldDef def_;
  FieldKind kind_;
  int index_ = -1;
};

/// An in-memory table opened from a provider: typed fields, integer parameters, a current row, the
/// states inactive / browse / edit / insert, and a change log applied back to the provider.
class DataSet {
 public:
  explicit DataSet(std::string name);
  ~DataSet();
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  const std::string& name() const { return name_; }

  // ---- fields
  /// Declares a field before the dataset is opened. When data fields are declared, open() checks the
  /// provider's list against them (name and type; a missing field is a DataError unless it is optional);
  /// with none declared, open() creates the data fields from the provider's list.
  Field& addField(const FieldDef& def, FieldKind kind = FieldKind::Data);
  Field& addLookupField(const FieldDef& def, std::string keyField, DataSet& list, std::string listKey,
                        std::string listResult);
  /// DataError "<dataset>: Field '<name>' not found" when missing.
  Field& field(std::string_view name) const;
  Field* findField(std::string_view name) const;
  int fieldCount() const;
  Field& fieldAt(int index) const;

  // ---- parameters: integers, names compared without regard to case
  void setParam(std::string_view name, std::int32_t value);
  std::optional<std::int32_t> param(std::string_view name) const;

  // ---- provider
  void setProvider(Provider* provider, std::string providerName);
  const std::string& providerName() const { return providerName_; }

  // ---- lifecycle
  /// Fetches all rows with the current parameters and stands on the first row. Does nothing when open.
  /// On failure the error propagates and the dataset stays closed.
  void open();
  /// Drops rows and pending changes.
  void close();
  /// close() then open().
  void reload();
  bool isActive() const { return state_ != DataSetState::Inactive; }
  DataSetState state() const { return state_; }
  bool isEmpty() const;
  int recordCount() const;

  // ---- navigation
  int recNo() const { return current_; }  ///< 0-based; -1 when there is no row
  void first();
  void next();
  bool eof() const;
  void moveTo(int row);
  /// Row whose field equals the key, through a hash index built on first use; nullopt when none or closed.
  std::optional<int> findRow(std::string_view fieldName, const Value& key) const;
  /// findRow, then moves there; false and no move when not found.
  bool locate(std::string_view fieldName, const Value& key);
  /// A value of any row (the grid draws rows without moving). Rows are stored column by column, so the
  /// value is returned as a copy. Derived fields are held for the current row only: other rows read null.
  Value valueAt(int row, int fieldIndex) const;

  // ---- editing
  void insert();  ///< appends a row, state Insert, runs onNewRecord
  void edit();    ///< state Edit on the current row (DataError on an empty dataset)
  void post();    ///< keeps the current row's changes in the change log; state Browse
  void cancel();  ///< drops unposted changes (an inserted row disappears); state Browse
  /// A row being inserted is dropped and leaves nothing pending; any other row is removed with its
  /// deletion pending (unposted edits dropped with it).
  void deleteRecord();
  /// Posts a pending edit, sends the change log to the provider; clears it when the provider refused
  /// nothing, keeps it otherwise. Returns the refused count. Transport errors propagate.
  int applyUpdates(int maxErrors);
  /// Whether posted changes wait to be applied.
  bool hasPendingChanges() const;
  /// The change log as it would be sent (data fields only).
  std::vector<Change> delta() const;

  // ---- events
  std::function<void(DataSet&)> onNewRecord;
  std::function<void(DataSet&)> onCalcFields;

  /// Listeners run after the change is complete: events raised while a write, its change handler or
  /// onNewRecord runs are delivered once that outermost operation has finished (so a change handler
  /// still sees the lookup lists where it left them). Listeners must not throw.
  using Listener = std::function<void(DataEvent, Field*)>;
  int addListener(Listener listener);
  void removeListener(int id);

 private:
  friend class Field;
  struct Impl;
  const Value& currentValue(const Field& field) const;
  void writeField(Field& field, Value value);
  void refreshDerived(bool notifyChanges);
  Value lookupValue(const Field& field) const;
  void loadRow(int row);
  void checkActive() const;
  /// Leaves edit or insert before moving: a modified row is posted, an unmodified one cancelled.
  void checkBrowseMode();
  std::string name_;
  std::string providerName_;
  DataSetState state_ = DataSetState::Inactive;
  int current_ = -1;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::data
