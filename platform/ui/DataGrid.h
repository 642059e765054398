// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QColor>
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
    /// The text shown for a value; unset: the field's display text.
    std::function<QString(const data::Value&)> text = {};
  };

  /// How a row stands out from the others.
  struct RowStyle {
    bool bold = false;
    QColor color;
  };
  /// Picks the style of a row (by its number in the dataset); nullopt: the grid's usual look.
  using RowStyler = std::function<std::optional<RowStyle>(int row)>;

  explicit DataGrid(QWidget* parent = nullptr);
  ~DataGrid() override;

  void setDataSource(DataSource* source);
  DataSource* dataSource() const { return source_; }
  void setColumns(std::vector<Column> columns);
  const std::vector<Column>& columns() const { return columns_; }
  void setRowStyler(RowStyler styler);
  /// The style of a row as shown; nullopt: the usual look.
  std::optional<RowStyle> rowStyle(int row) const;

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
  RowStyler rowStyler_;
  DataGridModel* model_ = nullptr;
  bool syncing_ = false;
};

}  // namespace platform::ui
