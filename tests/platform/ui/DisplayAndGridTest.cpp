// SPDX-License-Identifier: MIT
// The display box and the data grid.
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "platform/ui/DataGrid.h"
#include "platform/ui/DisplayBox.h"
#include "tests/platform/ui/WidgetFixture.h"
#include "tests/support/DrawnText.h"

namespace widget_tests {
namespace {

using platform::data::Date;
using platform::ui::DataGrid;
using platform::ui::DataSource;
using platform::ui::DisplayBox;

// Puts widgets on a window, ties them through a DataSource to a data set made by the fixture, and
// checks that widget and data set follow each other. The display box tests look at its text as the
// record changes and at where a line lands when the window reads right to left. The grid tests
// share DataGridTest, which opens a three-row list and shows two of its three columns; they then
// click, press keys or move the record and compare both sides.
TEST_F(WidgetFixture, DisplayBoxShowsTheDisplayTextAndNeverTakesTheFocus) {
  DataSet& set = makeTable("P", {{"ID", FieldType::Integer}, {"TOTALAMOUNT_1", FieldType::Number}},
                           {{std::int32_t{1}, 1234.5}});
  set.open();
  set.field("TOTALAMOUNT_1").displayFormat = "###,##0.00";
  // The source and the box are given the window as parent, and a Qt parent deletes its children,
  // so the test does not delete them.
  auto* source = new DataSource(&set, window.get());
  auto* box = new DisplayBox(window.get());
  box->bind(source, "TOTALAMOUNT_1");
  showWindow();
  EXPECT_EQ(box->text(), "1,234.50");
  EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
  // The data set must be in edit state before a value is set. Nothing is posted afterwards, so the
  // box has to show the pending 7.00.
  set.edit();
  set.field("TOTALAMOUNT_1").setValue(7.0);
  EXPECT_EQ(box->text(), "7.00");
  // Closing takes the record away, and the box must then be empty instead of keeping the last
  // amount.
  set.close();
  EXPECT_TRUE(box->text().isEmpty());
}

/// A display box of a window that reads right to left, its direction and alignment, the text it shows,
/// and where that text must stand.
struct DirectionCase {
  const char* name;
  // No value means the box takes its direction from the window, which the test sets to right to
  // left.
  std::optional<platform::ui::Direction> direction;
  // The logical side, which a right-to-left direction mirrors: Left then ends at the right edge,
  // unless the direction is RightToLeftNoAlign.
  platform::data::Alignment alignment;
  const char* text;
  bool latinOrder;    ///< the full stop stands right of the first letter
  bool flushedRight;  ///< the text ends at the box's right edge (otherwise starts at its left edge)
};

// WidgetFixture is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class DisplayBoxDirection : public WidgetFixture, public ::testing::WithParamInterface<DirectionCase> {};

// A Latin name keeps its full stop at its end in a box that reads right to left, and the box keeps its
// alignment; an Arabic text still reads right to left.
TEST_P(DisplayBoxDirection, ShowsATextInItsOwnDirectionKeepingTheAlignment) {
  const DirectionCase& c = GetParam();
  window->setLayoutDirection(Qt::RightToLeft);
  DataSet& set = makeTable("P", {{"ID", FieldType::Integer}, {"NAME", FieldType::Text, 100}},
                           {{std::int32_t{1}, std::string(c.text)}});
  set.open();
  auto* source = new DataSource(&set, window.get());
  auto* box = new DisplayBox(window.get());
  box->setGeometry(10, 10, 300, 17);
  box->setDirection(c.direction);
  box->setAlignment(c.alignment);
  box->bind(source, "NAME");
  showWindow();

  const QString text = box->text();
  // The box must hold the text without added marks. The offsets used below, 0 for the first letter
  // and the position of the full stop, count on that.
  ASSERT_EQ(text, QString::fromUtf8(c.text));
  // Lays the text out with the box's own font, text option and width, so positions can be compared
  // as numbers without reading pixels.
  const testsupport::DrawnLine line(text, box->font(), box->textOption(), box->width());
  const qsizetype stop = text.indexOf('.');
  // A Latin text laid out right to left would throw its closing stop to the left of the first
  // letter. For the Arabic text that order is the right one, so latinOrder is false there.
  EXPECT_EQ(line.x(stop) > line.x(0), c.latinOrder) << "full stop at " << line.x(stop) << ", first at " << line.x(0);
  // Allowance in pixels, since a glyph's edge need not fall exactly on the edge of the box.
  constexpr qreal kEdge = 1.5;
  if (c.flushedRight) {
    EXPECT_NEAR(line.right(), box->width(), kEdge);
  } else {
    EXPECT_NEAR(line.left(), 0, kEdge);
  }
}

// The inherited rows show the mirroring: Right ends up at the left edge and Left at the right
// edge. RightToLeftNoAlign and LeftToRight both leave Left at the left. The order of the letters
// depends on the text alone, so the four Latin rows agree on latinOrder.
INSTANTIATE_TEST_SUITE_P(
    RightToLeftWindow, DisplayBoxDirection,
    ::testing::Values(
        DirectionCase{"InheritedRightAlignedLatin", std::nullopt, platform::data::Alignment::Right,
                      "Example Trading Co.", true, false},
        DirectionCase{"InheritedLeftAlignedLatin", std::nullopt, platform::data::Alignment::Left,
                      "Example Trading Co.", true, true},
        DirectionCase{"NoAlignLatin", platform::ui::Direction::RightToLeftNoAlign,
                      platform::data::Alignment::Left, "12 Harbour Rd.", true, false},
        DirectionCase{"InheritedArabic", std::nullopt, platform::data::Alignment::Left,
                      "شركة عمان.", false, true},
        DirectionCase{"LeftToRightLatin", platform::ui::Direction::LeftToRight, platform::data::Alignment::Left,
                      "Example Trading Co.", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Opens the list, sets the date's format and title, and attaches the grid before the window is
// shown, so each test starts with laid-out cells and the first record current.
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
    // KARVENID is left out, so grid column 0 is the list's second field; tests read KARVENID from
    // the data set instead.
    grid->setColumns({{"CERTIFICATEDATE", 118, {}}, {"BILLSERIAL", 183, {}}});
    grid->setDataSource(source);
    showWindow();
  }

  // Takes the row and column of the grid's model, not of the data set's fields. The point is in
  // viewport coordinates, so mouse events must be sent to the viewport and not to the grid.
  QPoint cellCentre(int row, int column) const {
    return grid->visualRect(grid->model()->index(row, column)).center();
  }

  DataSet* list = nullptr;
  DataSource* source = nullptr;
  DataGrid* grid = nullptr;
};

// Row 1 holds 3 February 2024 and shows 03/02/2024, which proves that the field's day-first format
// is used. The titles match the field names, one from a label set in the fixture and one without.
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

// Record numbers count from 0 like the rows: clicking row 2 gives record 2, whose KARVENID is 12.
// The Down key at the end starts from the row that moveTo chose, so it reaches 2 only if the grid
// really followed the data set.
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
  // The click also moves the current record to row 1, as the check of recNo below expects.
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(1, 1));
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(list->recNo(), 1);
  // An opened cell editor would be a line edit among the viewport's children, so finding none
  // means that no editing began.
  EXPECT_TRUE(grid->viewport()->findChildren<QLineEdit*>().isEmpty());
  EXPECT_FALSE(grid->model()->flags(grid->model()->index(1, 1)).testFlag(Qt::ItemIsEditable));
  EXPECT_EQ(list->field("BILLSERIAL").asText(), "B-2");
}

// The provider's table is shortened while the list is closed. The two rows afterwards show that
// reopening fetched the data again, and the current row is back at the first one.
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
