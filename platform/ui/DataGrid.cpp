// SPDX-License-Identifier: MIT
#include "platform/ui/DataGrid.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QHeaderView>
#include <QMouseEvent>

#include "platform/ui/Formats.h"

namespace platform::ui {

namespace {
/// Room around a row's text, in pixels.
constexpr int kRowPadding = 5;
/// Width of the indicator column, in pixels.
constexpr int kIndicatorWidth = 14;
}  // namespace

/// The grid's rows, read from the dataset cell by cell when the view asks.
class DataGridModel : public QAbstractTableModel {
 public:
  // The grid is the QObject parent, so it also deletes the model.
  DataGridModel(DataGrid& grid) : QAbstractTableModel(&grid), grid_(grid) {}

  /// Re-reads the dataset's shape; the fields are resolved by name while it is open.
  void reload(const std::vector<DataGrid::Column>& columns) {
    // The reset makes the view drop its indexes and its current row, so the row has to be selected
    // again afterwards.
    beginResetModel();
    const DataSource* source = grid_.dataSource();
    columns_ = columns;
    fields_.clear();
    rows_ = 0;
    const data::DataSet* set = source != nullptr ? source->dataSet() : nullptr;
    if (set != nullptr && set->isActive()) {
      rows_ = set->recordCount();
      for (const auto& column : columns_) fields_.push_back(source->field(column.fieldName));
    } else {
      // One null per column keeps fields_ as long as columns_, so the titles still show and data()
      // and headerData() can index by column.
      fields_.assign(columns_.size(), nullptr);
    }
    endResetModel();
  }

  int rows() const { return rows_; }

  /// The indicator moves with the current row.
  void currentRowMoved(int from, int to) {
    // A side without a row is skipped: currentRowMoved(-1, 3) redraws only the mark of row 3.
    if (from >= 0 && from < rows_) emit headerDataChanged(Qt::Vertical, from, from);
    if (to >= 0 && to < rows_) emit headerDataChanged(Qt::Vertical, to, to);
  }

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rows_) return {};
    const data::Field* field = fields_[static_cast<std::size_t>(index.column())];
    if (field == nullptr) return {};
    if (role == Qt::DisplayRole) {
      // Values are read by row number whenever the view asks, so a changed field needs only a
      // repaint, not a reload.
      const data::Value& value = field->dataSet().valueAt(index.row(), field->index());
      const auto& text = columns_[static_cast<std::size_t>(index.column())].text;
      return text ? text(value) : displayText(*field, value);
    }
    if (role == Qt::TextAlignmentRole) {
      return QVariant::fromValue(visualAlignment(fieldAlignment(*field), inheritedDirection(grid_)));
    }
    if (role == Qt::FontRole || role == Qt::ForegroundRole) {
      const auto style = grid_.rowStyle(index.row());
      if (!style) return {};
      // A default RowStyle colour is invalid; the empty answer then leaves the text in the view's
      // own colour.
      if (role == Qt::ForegroundRole) return style->color.isValid() ? QVariant(style->color) : QVariant();
      QFont font = grid_.font();
      font.setBold(style->bold);
      return font;
    }
    return {};
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) {
      const DataSource* source = grid_.dataSource();
      // recNo() is compared with a section counted from 0, so 2 marks the third row.
      const bool current =
          source != nullptr && source->dataSet() != nullptr && source->dataSet()->recNo() == section;
      if (!current) return QString();
      return grid_.layoutDirection() == Qt::RightToLeft ? QStringLiteral("\u25C0") : QStringLiteral("\u25B6");
    }
    if (section < 0 || section >= static_cast<int>(columns_.size())) return {};
    const auto& column = columns_[static_cast<std::size_t>(section)];
    if (!column.title.isEmpty()) return column.title;
    const data::Field* field = fields_[static_cast<std::size_t>(section)];
    if (field != nullptr && !field->displayLabel.empty()) return QString::fromStdString(field->displayLabel);
    return column.fieldName;
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }

 private:
  DataGrid& grid_;
  std::vector<DataGrid::Column> columns_;
  // Not owned; one per column in the same order, looked up again on each reload.
  std::vector<const data::Field*> fields_;
  // Row count at the last reload; followDataSet() compares it with the dataset's to see whether
  // the model is out of date.
  int rows_ = 0;
};

DataGrid::DataGrid(QWidget* parent) : QTableView(parent), model_(new DataGridModel(*this)) {
  setModel(model_);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setShowGrid(true);
  setWordWrap(false);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setHighlightSections(false);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Font height plus padding: a font 16 pixels high gives rows of 21.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + kRowPadding);
  verticalHeader()->setFixedWidth(kIndicatorWidth);
  verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  // Must come after setModel(), which gives the view a new selection model.
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { followSelection(current); });
}

DataGrid::~DataGrid() = default;

void DataGrid::setDataSource(DataSource* source) {
  // Drops every connection from the old source, the lambda included, so setting the same source
  // again does not connect it twice.
  if (source_) disconnect(source_, nullptr, this, nullptr);
  source_ = source;
  if (source_) {
    connect(source_, &DataSource::stateChanged, this, &DataGrid::rebuild);
    connect(source_, &DataSource::dataSetChanged, this, &DataGrid::rebuild);
    connect(source_, &DataSource::recordChanged, this, &DataGrid::followDataSet);
    connect(source_, &DataSource::fieldChanged, this, [this] { viewport()->update(); });
    // The QPointer already reads null when destroyed is emitted, so this rebuild empties the grid.
    connect(source_, &QObject::destroyed, this, &DataGrid::rebuild);
  }
  rebuild();
}

void DataGrid::setColumns(std::vector<Column> columns) {
  columns_ = std::move(columns);
  rebuild();
}

void DataGrid::setRowStyler(RowStyler styler) {
  rowStyler_ = std::move(styler);
  viewport()->update();
}

std::optional<DataGrid::RowStyle> DataGrid::rowStyle(int row) const {
  return rowStyler_ ? rowStyler_(row) : std::nullopt;
}

void DataGrid::rebuild() {
  const bool wasSyncing = syncing_;
  // Keeps followSelection() from moving the dataset on a row change raised while the model is
  // reloaded.
  syncing_ = true;
  model_->reload(columns_);
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    // A set width is applied again at each rebuild, over one the user dragged; 0 leaves the
    // section's size alone.
    if (columns_[i].width > 0) horizontalHeader()->resizeSection(static_cast<int>(i), columns_[i].width);
  }
  syncing_ = wasSyncing;
  followDataSet();
}

void DataGrid::followDataSet() {
  const data::DataSet* set = source_ ? source_->dataSet() : nullptr;
  const int rows = set != nullptr && set->isActive() ? set->recordCount() : 0;
  // A different count means the model is out of date: with 6 records against 5 in the model,
  // rebuild() reloads and calls this method again, which then finds 6 on both sides and goes on to
  // select the row.
  if (rows != model_->rows()) {
    rebuild();
    return;
  }
  const int row = set != nullptr && set->isActive() ? set->recNo() : -1;
  const int previous = currentIndex().row();
  // Both are -1 when there is no row. Equal rows also end the echo of a move begun in
  // followSelection(), where the view is already on the new row.
  if (row == previous) return;
  syncing_ = true;
  if (row >= 0) {
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    setCurrentIndex(model_->index(row, column));
  } else {
    selectionModel()->clear();
  }
  syncing_ = false;
  model_->currentRowMoved(previous, row);
}

// Carries a row picked in the view to the dataset. While syncing_ is set the change came from
// followDataSet() or a rebuild and must not be sent back.
void DataGrid::followSelection(const QModelIndex& current) {
  if (syncing_ || !current.isValid() || !source_ || source_->dataSet() == nullptr) return;
  data::DataSet& set = *source_->dataSet();
  const int previous = set.recNo();
  if (current.row() == previous) return;
  syncing_ = true;
  set.moveTo(current.row());
  syncing_ = false;
  model_->currentRowMoved(previous, current.row());
}

void DataGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  // The view handles the click first, so slots of the signal run after it.
  QTableView::mouseDoubleClickEvent(event);
  emit gridDoubleClicked();
}

}  // namespace platform::ui
