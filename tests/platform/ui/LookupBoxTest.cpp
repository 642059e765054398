// SPDX-License-Identifier: MIT
// The lookup box: what the closed box shows, what it offers, and what a pick writes.
#include <QAbstractItemView>
#include <QTest>

#include "platform/ui/LookupBox.h"
#include "tests/platform/ui/WidgetFixture.h"
#include "tests/support/DrawnText.h"

namespace widget_tests {
namespace {

using platform::data::Alignment;
using platform::data::DataSetState;
using platform::ui::DataSource;
using platform::ui::LookupBox;

std::string text(const char* utf8) {
  return utf8;
}

/// A record with a currency and an item, a currency list with two rows of the same name, and an item
/// list whose keys are text.
class LookupBoxTest : public WidgetFixture {
 protected:
  void SetUp() override {
    WidgetFixture::SetUp();
    // The record starts on currency 2 and item 42, which are the second row of either list.
    record = &makeTable("DataSetProvider1",
                        {{"KARVENID", FieldType::Integer},
                         {"CURRENCYID", FieldType::Integer},
                         {"CERTIFICATEPRODUCTID_1", FieldType::Integer}},
                        {{std::int32_t{1}, std::int32_t{2}, std::int32_t{42}}});
    // Rows 0 and 2 have the same name under keys 1 and 3, so a box that looked rows up by name
    // would pick the wrong one. A row's key is its index plus one.
    currencies =
        &makeTable("CurPR", {{"CurrencyID", FieldType::Integer}, {"Description", FieldType::Text, 100}},
                   {{std::int32_t{1}, text("\u062F\u0648\u0644\u0627\u0631")},
                    {std::int32_t{2}, text("\u0634\u064A\u0643\u0644")},
                    {std::int32_t{3}, text("\u062F\u0648\u0644\u0627\u0631")}});
    // "42" and "042" are equal as numbers but different as text, and "A7" is no number at all; the
    // key tests below need all three.
    items =
        &makeTable("ItemsPR", {{"ProductID", FieldType::Text8, 10}, {"Description", FieldType::Text, 1000}},
                   {{text("7"), text("Olive oil")},
                    {text("42"), text("Stone")},
                    {text("A7"), text("Soap")},
                    {text("042"), text("Marble")}});
    for (DataSet* set : {record, currencies, items}) set->open();
    currencies->field("Description").alignment = Alignment::Right;
    source = new DataSource(record, window.get());
    currencySource = new DataSource(currencies, window.get());
    itemSource = new DataSource(items, window.get());
    currency = new LookupBox(window.get());
    currency->setGeometry(10, 10, 150, 21);
    currency->bind(source, "CURRENCYID");
    currency->setList(currencySource, "CurrencyID");
    item = new LookupBox(window.get());
    item->setGeometry(10, 40, 150, 21);
    // The record holds the item as an integer while the list's keys are text, so this box has to
    // convert between the two.
    item->setKeyMode(LookupBox::KeyMode::IntegerFromText);
    item->bind(source, "CERTIFICATEPRODUCTID_1");
    item->setList(itemSource, "ProductID");
    showWindow();
  }

  /// Drops the box down and picks a row with the keyboard, as the user does.
  void pickInPopup(LookupBox& box, int row) {
    box.setFocus(Qt::TabFocusReason);
    box.showPopup();
    // A failed ASSERT returns from this helper only; the calling test runs on.
    ASSERT_TRUE(box.view()->isVisible());
    // This only moves the highlight. The pick happens with the Return key, sent to the popup's
    // view and not to the box.
    box.view()->setCurrentIndex(box.model()->index(row, 0));
    QTest::keyClick(box.view(), Qt::Key_Return);
  }

  DataSet* record = nullptr;
  DataSet* currencies = nullptr;
  DataSet* items = nullptr;
  DataSource* source = nullptr;
  DataSource* currencySource = nullptr;
  DataSource* itemSource = nullptr;
  LookupBox* currency = nullptr;
  LookupBox* item = nullptr;
};

TEST_F(LookupBoxTest, ShowsTheDescriptionOfTheMatchingRowOrNothing) {
  EXPECT_EQ(currency->shownText(), QString::fromUtf8("\u0634\u064A\u0643\u0644"));
  // Rows count from 0: key 2 is in row 1.
  EXPECT_EQ(currency->shownRow(), 1);
  record->edit();
  // No row has key 99. The box shows nothing, yet the field keeps its value: showing never
  // corrects the record.
  record->field("CURRENCYID").setValue(std::int32_t{99});
  EXPECT_TRUE(currency->shownText().isEmpty());
  EXPECT_EQ(record->field("CURRENCYID").asInteger(), 99);
  record->field("CURRENCYID").clear();
  EXPECT_TRUE(currency->shownText().isEmpty());
  record->field("CURRENCYID").setValue(std::int32_t{3});
  // Key 3 must give row 2, although row 0 has the same description; this tells a match by key from
  // a match by text.
  EXPECT_EQ(currency->shownRow(), 2);
  // Closing the list empties the box but leaves the record's key 3 alone, so reopening the list
  // finds row 2 again.
  currencies->close();
  EXPECT_TRUE(currency->shownText().isEmpty());
  EXPECT_EQ(currency->count(), 0);
  currencies->open();
  EXPECT_EQ(currency->shownRow(), 2);
}

TEST_F(LookupBoxTest, OffersEveryRowInListOrderAndStoresThePickedKey) {
  ASSERT_EQ(currency->count(), 3);
  EXPECT_EQ(currency->itemText(0), QString::fromUtf8("\u062F\u0648\u0644\u0627\u0631"));
  EXPECT_EQ(currency->itemText(1), QString::fromUtf8("\u0634\u064A\u0643\u0644"));
  // Rows with equal names are both offered, not merged into one.
  EXPECT_EQ(currency->itemText(2), currency->itemText(0));
  // The list's own alignment, absolute: the box reads left to right here.
  currency->setDirection(platform::ui::Direction::LeftToRight);
  // AlignAbsolute keeps Qt from swapping the sides by layout direction.
  EXPECT_EQ(currency->model()->index(0, 0).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
  // Both rows read the same, so only the picked row itself can tell key 3 from key 1.
  for (const int row : {2, 0}) {
    pickInPopup(*currency, row);
    EXPECT_EQ(record->field("CURRENCYID").asInteger(), row + 1);
    EXPECT_EQ(currency->shownRow(), row);
    EXPECT_FALSE(currency->view()->isVisible());
  }
  // The test never calls edit(); the first pick put the viewed record into editing.
  EXPECT_EQ(record->state(), DataSetState::Edit);
  EXPECT_TRUE(errorTexts().empty());
}

TEST_F(LookupBoxTest, TheListStandsOnThePickedRowWhenTheChangeHandlerRuns) {
  // Stays -1 if the handler never runs, which no row index can equal.
  int listRow = -1;
  std::string name;
  // Runs during the pick, as soon as the key is written. Handlers may read other columns of the
  // list's current row, so the list has to be moved before the field is set.
  record->field("CURRENCYID").onChange = [&](platform::data::Field&) {
    listRow = currencies->recNo();
    name = currencies->field("Description").asText();
  };
  // Puts the list on another row first, so that 2 can only come from the pick.
  currencies->moveTo(1);
  pickInPopup(*currency, 2);
  EXPECT_EQ(listRow, 2);
  EXPECT_EQ(name, "\u062F\u0648\u0644\u0627\u0631");
}

TEST_F(LookupBoxTest, TextItemKeysAreStoredAsTheirWholeNumber) {
  EXPECT_EQ(item->shownText(), "Stone");  // 42 shows the row keyed "42", not "042"
  pickInPopup(*item, 0);
  // Compares the stored value with its type: an integer 7, not the text "7" that the list holds.
  EXPECT_EQ(record->field("CERTIFICATEPRODUCTID_1").value(), Value(std::int32_t{7}));
  EXPECT_EQ(item->shownText(), "Olive oil");
  // Keys that are not a whole number in plain decimal are offered but never stored as some number.
  for (const int row : {2, 3}) {
    // Each refused pick must give exactly one error, so the boxes recorded earlier are dropped.
    hook.boxes.clear();
    pickInPopup(*item, row);
    // Row 2 is "A7", row 3 is "042". Reading "042" as a number would store 42, which is the key of
    // a different row, "Stone".
    const QString key = row == 2 ? "A7" : "042";
    ASSERT_EQ(errorTexts().size(), 1U);
    EXPECT_EQ(testsupport::withoutMarks(errorTexts().front()),
              QStringLiteral("القيمة ") + key +
                  QStringLiteral(" في خانة \"CERTIFICATEPRODUCTID_1\" ليست عدداً صحيحاً."));
    // The refused pick leaves the 7 stored before, and the box goes back to that row's
    // description.
    EXPECT_EQ(record->field("CERTIFICATEPRODUCTID_1").value(), Value(std::int32_t{7}));
    EXPECT_EQ(item->shownText(), "Olive oil");
  }
  EXPECT_EQ(item->count(), 4);
}

TEST_F(LookupBoxTest, ReadOnlyBoxesAndClosedRecordsOnlyShow) {
  currency->setReadOnly(true);
  currency->setFocus(Qt::TabFocusReason);
  // Asks for the popup directly: the box itself has to refuse it, not just the mouse and keys.
  currency->showPopup();
  EXPECT_FALSE(currency->view()->isVisible());
  // In a closed combo box, Down normally steps to the next row and selects it; a read-only box
  // must not let that change the record.
  QTest::keyClick(currency, Qt::Key_Down);
  // pick() reports a refusal by returning false, and the record stays in Browse with currency 2.
  EXPECT_FALSE(currency->pick(0));
  EXPECT_EQ(record->field("CURRENCYID").asInteger(), 2);
  EXPECT_EQ(record->state(), DataSetState::Browse);
  EXPECT_EQ(currency->shownRow(), 1);
  record->close();
  EXPECT_TRUE(item->shownText().isEmpty());
  // This box was never set read-only; the closed record alone keeps its popup shut.
  item->showPopup();
  EXPECT_FALSE(item->view()->isVisible());
  EXPECT_TRUE(errorTexts().empty());
}

}  // namespace
}  // namespace widget_tests
