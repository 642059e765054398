// SPDX-License-Identifier: MIT
#include "platform/ui/DataSource.h"

#include <algorithm>

namespace platform::ui {

using data::DataEvent;
using data::DataSetState;

// Keeps one listener on the current dataset and turns its events into Qt signals, which bound
// widgets answer by reading their field again. Changes go the other way: edit() puts the dataset
// into editing, and updateRecord() has the registered editors write their held text.
DataSource::DataSource(data::DataSet* dataSet, QObject* parent) : QObject(parent) {
  setDataSet(dataSet);
}

DataSource::~DataSource() {
  detach();
}

void DataSource::detach() {
  // The listener captures this, so it must go before the source dies or turns to another dataset.
  if (dataSet_ != nullptr && listenerId_ >= 0) dataSet_->removeListener(listenerId_);
  listenerId_ = -1;
  dataSet_ = nullptr;
}

void DataSource::setDataSet(data::DataSet* dataSet) {
  if (dataSet == dataSet_) return;
  detach();
  dataSet_ = dataSet;
  if (dataSet_ != nullptr) {
    listenerId_ = dataSet_->addListener([this](DataEvent event, data::Field* field) {
      switch (event) {
        case DataEvent::StateChanged:
          emit stateChanged();
          break;
        case DataEvent::RecordChanged:
          emit recordChanged();
          break;
        case DataEvent::FieldChanged:
          emit fieldChanged(field);
          break;
      }
    });
  }
  emit dataSetChanged();
}

data::Field* DataSource::field(const QString& name) const {
  if (dataSet_ == nullptr || !dataSet_->isActive()) return nullptr;
  return dataSet_->findField(name.toStdString());
}

bool DataSource::hasRecord() const {
  // Row numbers count from 0; a negative recNo() means no current row.
  return dataSet_ != nullptr && dataSet_->isActive() && dataSet_->recNo() >= 0;
}

bool DataSource::isEditing() const {
  return dataSet_ != nullptr &&
         (dataSet_->state() == DataSetState::Edit || dataSet_->state() == DataSetState::Insert);
}

void DataSource::setReadOnly(bool readOnly) {
  if (readOnly == readOnly_) return;
  readOnly_ = readOnly;
  emit stateChanged();
}

void DataSource::edit() {
  // A dataset already in editing passes even when the source is read-only; that flag only stops
  // editing from being started here.
  if (isEditing()) return;
  if (dataSet_ == nullptr) throw data::DataError("Missing data set");
  if (readOnly_) throw data::DataError(dataSet_->name() + ": Cannot modify a read-only dataset");
  dataSet_->edit();
}

void DataSource::updateRecord() {
  // A write may run rules that bind or unbind boxes; walk a copy.
  const std::vector<PendingEditor*> editors = editors_;
  for (PendingEditor* editor : editors) {
    // An earlier write may have removed this editor, leaving a stale pointer in the copy, so it is
    // looked up before use. An exception from writePending() ends the loop with later editors
    // unwritten.
    if (std::find(editors_.begin(), editors_.end(), editor) != editors_.end()) editor->writePending();
  }
}

void DataSource::addPendingEditor(PendingEditor* editor) {
  if (std::find(editors_.begin(), editors_.end(), editor) == editors_.end()) editors_.push_back(editor);
}

void DataSource::removePendingEditor(PendingEditor* editor) {
  std::erase(editors_, editor);
}

}  // namespace platform::ui
