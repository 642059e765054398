// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

#include <QPointer>
#include <QTableView>

#include "platform/ui/DataSource.h"

namespace platform::ui {

class DataGridModel;

/// A read-only grid over chosen columns of a data source's dataset: a title row (each column titled with
/// its field's display label unless a title is given), an indicator column marking the current row,
/// column and row lines, columns the user can resize, whole-row selection. The dataset's current row is
/// the selected row, both ways.
class DataGrid : public QTableView {
  Q_OBJECT

 public:
  struct Column {
    QString fieldName;
    int width = 0;
    QString title;  ///< empty: the field's display label, or its name
  };

  explicit DataGrid(QWidget* parent = nullptr);
  ~DataGrid() override;

  void setDataSource(DataSource* source);
  DataSource* dataSource() const { return source_; }
  void setColumns(std::vector<Column> columns);
  const std::vector<Column>& columns() const { return columns_; }

 signals:
  /// A double click on the grid's cells or its empty area.
  void gridDoubleClicked();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void rebuild();
  void followDataSet();
  void followSelection(const QModelIndex& current);

  QPointer<DataSource> source_;
  std::vector<Column> columns_;
  DataGridModel* model_ = nullptr;
  bool syncing_ = false;
};

}  // namespace platform::ui
