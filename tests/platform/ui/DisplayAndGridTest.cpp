// SPDX-License-Identifier: MIT
// The display box and the data grid.
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "platform/ui/DataGrid.h"
#include "platform/ui/DisplayBox.h"
#include "tests/platform/ui/WidgetFixture.h"

namespace widget_tests {
namespace {

using platform::data::Date;
using platform::ui::DataGrid;
using platform::ui::DataSource;
using platform::ui::DisplayBox;

TEST_F(WidgetFixture, DisplayBoxShowsTheDisplayTextAndNeverTakesTheFocus) {
  DataSet& set = makeTable("P", {{"ID", FieldType::Integer}, {"TOTALAMOUNT_1", FieldType::Number}},
                           {{std::int32_t{1}, 1234.5}});
  set.open();
  set.field("TOTALAMOUNT_1").displayFormat = "###,##0.00";
  auto* source = new DataSource(&set, window.get());
  auto* box = new DisplayBox(window.get());
  box->bind(source, "TOTALAMOUNT_1");
  showWindow();
  EXPECT_EQ(box->text(), "1,234.50");
  EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
  set.edit();
  set.field("TOTALAMOUNT_1").setValue(7.0);
  EXPECT_EQ(box->text(), "7.00");
  set.close();
  EXPECT_TRUE(box->text().isEmpty());
}

class DataGridTest : public WidgetFixture {
 protected:
  void SetUp() override {
    WidgetFixture::SetUp();
    list = &makeTable("CertListPR",
                      {{"KARVENID", FieldType::Integer},
                       {"CERTIFICATEDATE", FieldType::Date},
                       {"BILLSERIAL", FieldType::Text, 128}},
                      {{std::int32_t{10}, Date{2024, 1, 2}, std::string("A-1")},
                       {std::int32_t{11}, Date{2024, 2, 3}, std::string("B-2")},
                       {std::int32_t{12}, Date{2024, 3, 4}, std::string("C-3")}});
    list->open();
    list->field("CERTIFICATEDATE").displayFormat = "dd/mm/yyyy";
    list->field("CERTIFICATEDATE").displayLabel = "CERTIFICATEDATE";
    source = new DataSource(list, window.get());
    grid = new DataGrid(window.get());
    grid->setGeometry(0, 0, 400, 300);
    grid->setColumns({{"CERTIFICATEDATE", 118, {}}, {"BILLSERIAL", 183, {}}});
    grid->setDataSource(source);
    showWindow();
  }

  QPoint cellCentre(int row, int column) const {
    return grid->visualRect(grid->model()->index(row, column)).center();
  }

  DataSet* list = nullptr;
  DataSource* source = nullptr;
  DataGrid* grid = nullptr;
};

TEST_F(DataGridTest, ShowsTheChosenColumnsWithTitlesAndWidths) {
  const QAbstractItemModel& model = *grid->model();
  ASSERT_EQ(model.rowCount(), 3);
  ASSERT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "CERTIFICATEDATE");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "BILLSERIAL");
  EXPECT_EQ(grid->horizontalHeader()->sectionSize(0), 118);
  EXPECT_EQ(grid->horizontalHeader()->sectionSize(1), 183);
  EXPECT_EQ(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
  EXPECT_EQ(model.index(1, 0).data().toString(), "03/02/2024");
  EXPECT_EQ(model.index(2, 1).data().toString(), "C-3");
  EXPECT_TRUE(grid->showGrid());
  EXPECT_TRUE(grid->verticalHeader()->isVisible());
  // The indicator marks the current row only.
  EXPECT_FALSE(model.headerData(0, Qt::Vertical).toString().isEmpty());
  EXPECT_TRUE(model.headerData(1, Qt::Vertical).toString().isEmpty());
}

TEST_F(DataGridTest, TheCurrentRowIsTheSelectedRowBothWays) {
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(2, 1));
  EXPECT_EQ(list->recNo(), 2);
  EXPECT_EQ(list->field("KARVENID").asInteger(), 12);
  EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(grid->selectionModel()->selectedRows().front().row(), 2);
  EXPECT_FALSE(grid->model()->headerData(2, Qt::Vertical).toString().isEmpty());
  list->moveTo(1);
  EXPECT_EQ(grid->currentIndex().row(), 1);
  EXPECT_EQ(grid->selectionModel()->selectedRows().front().row(), 1);
  QTest::keyClick(grid, Qt::Key_Down);
  EXPECT_EQ(list->recNo(), 2);
}

TEST_F(DataGridTest, DoubleClickIsSignalledAndEditsNothing) {
  QSignalSpy spy(grid, &DataGrid::gridDoubleClicked);
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(1, 1));
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(list->recNo(), 1);
  EXPECT_TRUE(grid->viewport()->findChildren<QLineEdit*>().isEmpty());
  EXPECT_FALSE(grid->model()->flags(grid->model()->index(1, 1)).testFlag(Qt::ItemIsEditable));
  EXPECT_EQ(list->field("BILLSERIAL").asText(), "B-2");
}

TEST_F(DataGridTest, ReopeningTheListRebuildsTheRows) {
  list->close();
  EXPECT_EQ(grid->model()->rowCount(), 0);
  provider.tables["CertListPR"].rows.pop_back();
  list->open();
  EXPECT_EQ(grid->model()->rowCount(), 2);
  EXPECT_EQ(grid->currentIndex().row(), 0);
}

}  // namespace
}  // namespace widget_tests
