// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

#include <QObject>

#include "platform/data/DataSet.h"

namespace platform::ui {

/// Something bound to a data source that may hold typed text not yet written into its field.
class PendingEditor {
 public:
  virtual ~PendingEditor() = default;
  /// Writes the held text into the field; throws the conversion or dataset error.
  virtual void writePending() = 0;
};

/// Joins data-aware widgets to a dataset: relays the dataset's notifications as Qt signals and puts a
/// record that is only being viewed into editing at the user's first change (automatic editing). The
/// dataset must outlive the source, or be unset first.
class DataSource : public QObject {
  Q_OBJECT

 public:
  explicit DataSource(data::DataSet* dataSet = nullptr, QObject* parent = nullptr);
  ~DataSource() override;

  void setDataSet(data::DataSet* dataSet);
  data::DataSet* dataSet() const { return dataSet_; }

  /// The named field while the dataset is open; nullptr otherwise or when it has no such field.
  data::Field* field(const QString& name) const;
  /// Whether the dataset is open and stands on a row.
  bool hasRecord() const;
  /// Whether the current row takes writes (editing or inserting).
  bool isEditing() const;

  /// A read-only source lets its boxes only show: none of them starts editing. Telling it emits
  /// stateChanged, so the boxes follow at once.
  void setReadOnly(bool readOnly);
  bool isReadOnly() const { return readOnly_; }

  /// The user's first change: a viewed record goes into editing. Throws the dataset's error (no row,
  /// closed dataset).
  void edit();

  /// Writes what the bound boxes hold but have not written yet (the box with the focus); call before
  /// posting. Throws the first conversion error.
  void updateRecord();

  void addPendingEditor(PendingEditor* editor);
  void removePendingEditor(PendingEditor* editor);

 signals:
  /// Opened, closed, inserting, editing, posted or cancelled.
  void stateChanged();
  /// The current row moved, or rows were added or removed.
  void recordChanged();
  /// A field of the current row was written.
  void fieldChanged(platform::data::Field* field);
  /// Another dataset was set.
  void dataSetChanged();

 private:
  void detach();

  data::DataSet* dataSet_ = nullptr;
  int listenerId_ = -1;
  bool readOnly_ = false;
  std::vector<PendingEditor*> editors_;
};

}  // namespace platform::ui
