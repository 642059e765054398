// SPDX-License-Identifier: MIT
// The dataset engine against an in-memory provider: states, refused writes, derived fields and their
// order, the change log and its application, parameters, the key index.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/data/DataSet.h"
#include "tests/platform/data/MemoryProvider.h"

namespace {

using namespace platform::data;
using testing_support::MemoryProvider;

// The prefix is the name given to the dataset, so this text fits only datasets constructed as
// Certs.
constexpr const char* kNotEditing = "Certs: Dataset not in edit or insert mode";

// The names are chosen for a lookup field of six characters: the first has exactly six, the second
// must be cut to Jordan, and the third is shorter.
ProviderData countries() {
  return {{{"CountryID", FieldType::Integer, 0}, {"Description", FieldType::Text, 100}},
          {{1, std::string("الأردن")}, {2, std::string("Jordan-long-name")}, {3, std::string("Oman")}}};
}

// Row 20 has no date. Row 30 has neither name nor amount, and its country 9 is not in the country
// list, so one table covers null values and a lookup without a match.
ProviderData certificates() {
  return {{{"ID", FieldType::Integer, 0},
           {"NAME", FieldType::Text, 10},
           {"AMOUNT", FieldType::Number, 0},
           {"COUNTRY", FieldType::Integer, 0},
           {"DAY", FieldType::Date, 0}},
          {{10, std::string("first"), 1.5, 1, Date{2024, 1, 31}},
           {20, std::string("second"), 2.25, 2, std::monostate{}},
           {30, std::monostate{}, std::monostate{}, 9, Date{2023, 12, 1}}}};
}

/// A certificate-like dataset with two calculated fields and a looked-up field over a country list.
class DataSetTest : public ::testing::Test {
 protected:
  // Neither dataset is opened here, so a test can still change the provider's tables, the
  // parameters or the handlers before the first open.
  void SetUp() override {
    provider.tables["CountryPR"] = countries();
    provider.tables["Certs"] = certificates();
    list.setProvider(&provider, "CountryPR");
    ds.setProvider(&provider, "Certs");
    ds.addField({"ID", FieldType::Integer, 0});
    ds.addField({"NAME", FieldType::Text, 10});
    ds.addField({"AMOUNT", FieldType::Number, 0});
    ds.addField({"COUNTRY", FieldType::Integer, 0});
    ds.addField({"DAY", FieldType::Date, 0});
    ds.addField({"Total", FieldType::Number, 0}, FieldKind::Calculated);
    ds.addField({"Label", FieldType::Text8, 5}, FieldKind::Calculated);
    // The value of COUNTRY is searched for in the list's CountryID, and the Description of the row
    // found is shown, cut to six characters.
    ds.addLookupField({"CountryName", FieldType::Text8, 6}, "COUNTRY", list, "CountryID", "Description");
    // Reading CountryName in here records whether the lookup was refreshed before the calculation.
    // A null AMOUNT reads as 0, so Total becomes 0 and not null.
    ds.onCalcFields = [this](DataSet& d) {
      ++calcRuns;
      d.field("Total").setValue(d.field("AMOUNT").asNumber() * 2);
      trace.push_back("calc country=" + d.field("CountryName").asText());
    };
  }

  // The list goes first: opening ds computes the derived fields of its first row, and a lookup
  // into a closed list gives null.
  void openBoth() {
    list.open();
    ds.open();
  }

  std::vector<ChangeKind> kinds() const {
    std::vector<ChangeKind> out;
    for (const auto& c : ds.delta()) out.push_back(c.kind);
    return out;
  }

  // The provider and the list are declared before ds, so they are destroyed after it and the
  // references ds keeps to them stay valid throughout its life.
  MemoryProvider provider;
  DataSet list{"CountryPR"};
  DataSet ds{"Certs"};
  int calcRuns = 0;
  std::vector<std::string> trace;
};

// ---------------------------------------------------------------- states

enum class Op { Open, Close, Insert, Edit, Post, Cancel, Delete, Write, First, Next, Apply };

// recNo counts from 0 and is -1 when there is no current row. A row being inserted already counts
// in rows.
struct Step {
  Op op;
  DataSetState state;  ///< after the step
  int rows;            ///< record count after the step
  int recNo;           ///< current row after the step
};

struct StateCase {
  const char* name;
  std::vector<Step> steps;
};
// googletest finds this function by argument-dependent lookup and prints the case's name in place
// of the raw bytes of the struct.
void PrintTo(const StateCase& c, std::ostream* os) {
  *os << c.name;
}

class DataSetStates : public DataSetTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(DataSetStates, FollowsTheOperations) {
  // Only the list is opened. The dataset under test starts closed, which is why each case in the
  // table begins with Open.
  list.open();
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& s = GetParam().steps[i];
    switch (s.op) {
      case Op::Open:
        ds.open();
        break;
      case Op::Close:
        ds.close();
        break;
      case Op::Insert:
        ds.insert();
        break;
      case Op::Edit:
        ds.edit();
        break;
      case Op::Post:
        ds.post();
        break;
      case Op::Cancel:
        ds.cancel();
        break;
      case Op::Delete:
        ds.deleteRecord();
        break;
      case Op::Write:
        ds.field("NAME").setValue(std::string("written"));
        break;
      case Op::First:
        ds.first();
        break;
      case Op::Next:
        ds.next();
        break;
      case Op::Apply:
        ds.applyUpdates(0);
        break;
    }
    // Set after the operation, so it labels the three checks that follow with the index of the
    // step. An exception from the operation itself does not carry it.
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(ds.state(), s.state);
    EXPECT_EQ(ds.recordCount(), s.rows);
    EXPECT_EQ(ds.recNo(), s.recNo);
  }
}

using S = DataSetState;
// An insert appends its row at once, so the count goes from 3 to 4 before any post. Cancel or
// delete removes it and returns to the row left, row 1 in CancelledInsertGoesBack. Moving away
// keeps the new row only if something was written to it, while an explicit post or an apply keeps
// it even untouched.
INSTANTIATE_TEST_SUITE_P(
    Table, DataSetStates,
    ::testing::Values(
        StateCase{"OpenStandsOnFirstRow", {{Op::Open, S::Browse, 3, 0}, {Op::Open, S::Browse, 3, 0}}},
        StateCase{"CloseDropsRows", {{Op::Open, S::Browse, 3, 0}, {Op::Close, S::Inactive, 0, -1}}},
        StateCase{"InsertAppendsAndPostKeeps",
                  {{Op::Open, S::Browse, 3, 0}, {Op::Insert, S::Insert, 4, 3}, {Op::Post, S::Browse, 4, 3}}},
        StateCase{"CancelledInsertGoesBack",
                  {{Op::Open, S::Browse, 3, 0},
                   {Op::Next, S::Browse, 3, 1},
                   {Op::Insert, S::Insert, 4, 3},
                   {Op::Cancel, S::Browse, 3, 1}}},
        StateCase{
            "DeletedInsertGoesBack",
            {{Op::Open, S::Browse, 3, 0}, {Op::Insert, S::Insert, 4, 3}, {Op::Delete, S::Browse, 3, 0}}},
        StateCase{"EditPostCancel",
                  {{Op::Open, S::Browse, 3, 0},
                   {Op::Edit, S::Edit, 3, 0},
                   {Op::Write, S::Edit, 3, 0},
                   {Op::Post, S::Browse, 3, 0},
                   {Op::Edit, S::Edit, 3, 0},
                   {Op::Cancel, S::Browse, 3, 0}}},
        StateCase{"MovingPostsAWrittenEdit",
                  {{Op::Open, S::Browse, 3, 0},
                   {Op::Edit, S::Edit, 3, 0},
                   {Op::Write, S::Edit, 3, 0},
                   {Op::Next, S::Browse, 3, 1}}},
        StateCase{"MovingDropsAnUntouchedInsert",
                  {{Op::Open, S::Browse, 3, 0}, {Op::Insert, S::Insert, 4, 3}, {Op::First, S::Browse, 3, 0}}},
        StateCase{"MovingKeepsAWrittenInsert",
                  {{Op::Open, S::Browse, 3, 0},
                   {Op::Insert, S::Insert, 4, 3},
                   {Op::Write, S::Insert, 4, 3},
                   {Op::First, S::Browse, 4, 0}}},
        StateCase{"DeleteLastRowStandsOnTheNewLast",
                  {{Op::Open, S::Browse, 3, 0},
                   {Op::Next, S::Browse, 3, 1},
                   {Op::Next, S::Browse, 3, 2},
                   {Op::Delete, S::Browse, 2, 1},
                   {Op::Delete, S::Browse, 1, 0},
                   {Op::Delete, S::Browse, 0, -1}}},
        StateCase{"DeleteWhileEditing",
                  {{Op::Open, S::Browse, 3, 0},
                   {Op::Edit, S::Edit, 3, 0},
                   {Op::Write, S::Edit, 3, 0},
                   {Op::Delete, S::Browse, 2, 0}}},
        StateCase{"ApplyPostsFirst",
                  {{Op::Open, S::Browse, 3, 0}, {Op::Insert, S::Insert, 4, 3}, {Op::Apply, S::Browse, 4, 3}}},
        StateCase{"CloseWhileInserting",
                  {{Op::Open, S::Browse, 3, 0},
                   {Op::Insert, S::Insert, 4, 3},
                   {Op::Close, S::Inactive, 0, -1},
                   {Op::Open, S::Browse, 3, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataSetTest, OperationsOnAClosedOrEmptyDatasetAreRefused) {
  // The dataset has not been opened yet at this point. The second half of the test covers the
  // other case, one that is open but has no rows.
  EXPECT_THROW(ds.insert(), DataError);
  EXPECT_THROW(ds.first(), DataError);
  provider.tables["Certs"].rows.clear();
  ds.open();
  EXPECT_TRUE(ds.isEmpty());
  EXPECT_TRUE(ds.eof());
  try {
    // Caught by hand because EXPECT_THROW checks only the type, and here the exact text matters,
    // with the dataset's name in front.
    ds.edit();
    FAIL() << "edit of an empty dataset";
  } catch (const DataError& e) {
    EXPECT_STREQ(e.what(), "Certs: Cannot perform this operation on an empty dataset");
  }
  EXPECT_THROW(ds.deleteRecord(), DataError);
  // Row 0 is refused too, since an empty dataset has no valid row number at all.
  EXPECT_THROW(ds.moveTo(0), DataError);
}

TEST_F(DataSetTest, WalkVisitsEveryRowInTheProvidersOrder) {
  openBoth();
  std::vector<int> ids;
  // Calling next on the last row raises eof without moving, so the loop ends after ID 30 and the
  // cursor stays on row 2, not behind it.
  for (ds.first(); !ds.eof(); ds.next()) ids.push_back(ds.field("ID").asInteger());
  EXPECT_EQ(ids, (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(ds.recNo(), 2);
}

// ---------------------------------------------------------------- refused writes

struct WriteCase {
  const char* name;
  // Brings the open dataset into the state the write is tried in. It runs before the old value is
  // read, so for an insert the comparison is with the new, empty row.
  std::function<void(DataSet&)> prepare;
  const char* field;
  Value value;
  const char* error;  ///< nullptr: accepted
  // May differ from the value written, because a field converts to its own type: the integer 7 is
  // kept in AMOUNT as 7.0.
  Value stored{};
  void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
  ///< what an accepted write leaves in the field
};

class DataSetWrites : public DataSetTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(DataSetWrites, AreCheckedAndLeaveTheRowUnchangedWhenRefused) {
  const WriteCase& c = GetParam();
  openBoth();
  c.prepare(ds);
  // Also read in the closed case, where a field gives null instead of throwing. After a refusal
  // the field must still read exactly this.
  const Value before = ds.field(c.field).value();
  if (!c.error) {
    ds.field(c.field).setValue(c.value);
    EXPECT_EQ(ds.field(c.field).value(), c.stored);
    return;
  }
  try {
    ds.field(c.field).setValue(c.value);
    FAIL() << "write accepted";
  } catch (const DataError& e) {
    EXPECT_STREQ(e.what(), c.error);
  }
  EXPECT_EQ(ds.field(c.field).value(), before);
}

// Does nothing, because openBoth already leaves the dataset in the Browse state.
const auto browse = [](DataSet&) {};
const auto editing = [](DataSet& d) { d.edit(); };
const auto inserting = [](DataSet& d) { d.insert(); };
const auto closed = [](DataSet& d) { d.close(); };

// Sizes count characters, not bytes: the Arabic text has exactly ten characters and fits NAME,
// although it takes more bytes in UTF-8, while elevenchars has eleven and is refused. Text is not
// converted for an integer field, even when it reads 12. The 29th of February is accepted for
// 2024, a leap year, and refused for 2023.
INSTANTIATE_TEST_SUITE_P(
    Table, DataSetWrites,
    ::testing::Values(WriteCase{"DataInBrowse", browse, "NAME", std::string("x"), kNotEditing},
                      WriteCase{"NullInBrowse", browse, "AMOUNT", std::monostate{}, kNotEditing},
                      WriteCase{"DataWhenClosed", closed, "NAME", std::string("x"), kNotEditing},
                      WriteCase{"CalculatedInBrowse", browse, "Total", 1.0, kNotEditing},
                      WriteCase{"LookupInBrowse", browse, "CountryName", std::string("x"), kNotEditing},
                      WriteCase{"DataInEdit", editing, "NAME", std::string("x"), nullptr, std::string("x")},
                      WriteCase{"DataInInsert", inserting, "DAY", Date{2024, 2, 29}, nullptr,
                                Date{2024, 2, 29}},
                      WriteCase{"IntegerIntoNumber", editing, "AMOUNT", 7, nullptr, 7.0},
                      WriteCase{"TextAtItsSize", editing, "NAME", std::string("عشرة أحرف!"), nullptr,
                                std::string("عشرة أحرف!")},
                      WriteCase{"TextOverItsSize", editing, "NAME", std::string("elevenchars"),
                                "Certs: Field 'NAME' holds at most 10 characters"},
                      WriteCase{"TextIntoInteger", editing, "ID", std::string("12"),
                                "Certs: Field 'ID' cannot hold this value (integer)"},
                      WriteCase{"NotADay", editing, "DAY", Date{2023, 2, 29},
                                "Certs: Field 'DAY' cannot hold this value (date)"},
                      WriteCase{"CalculatedInEdit", editing, "Total", 3.5, nullptr, 3.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataSetTest, DataFieldsCannotBeWrittenWhileCalculating) {
  openBoth();
  // Replaced only after opening, because opening calculates the first row and this handler would
  // already fail there. The write to NAME below starts the calculation, in which a data field is
  // closed to writing although the dataset is in Edit. The error is the same as outside edit mode.
  ds.onCalcFields = [](DataSet& d) { d.field("AMOUNT").setValue(1.0); };
  ds.edit();
  try {
    ds.field("NAME").setValue(std::string("x"));
    FAIL() << "write from onCalcFields accepted";
  } catch (const DataError& e) {
    EXPECT_STREQ(e.what(), kNotEditing);
  }
}

// ---------------------------------------------------------------- derived fields

TEST_F(DataSetTest, WriteRefreshesLookupsThenCalculationThenRunsTheChangeHandlerThenTellsListeners) {
  openBoth();
  ds.field("COUNTRY").onChange = [this](Field& f) {
    trace.push_back("change total=" + f.dataSet().field("Total").asText() +
                    " country=" + f.dataSet().field("CountryName").asText());
  };
  ds.field("AMOUNT").onChange = [this](Field&) { trace.push_back("change AMOUNT"); };
  ds.addListener([this](DataEvent e, Field* f) {
    if (e == DataEvent::FieldChanged) trace.push_back("event " + f->name());
  });
  ds.edit();
  // Opening has already calculated once, so the trace is emptied to hold only what the two writes
  // cause.
  trace.clear();
  ds.field("AMOUNT").setValue(4.0);
  ds.field("COUNTRY").setValue(3);
  // The first write doubles 4.0 into a Total of 8 and leaves the country alone, so only AMOUNT and
  // Total are announced. The second changes the country's name but not the Total, so Total is
  // calculated again without an event. In both the change handler already sees the new derived
  // values.
  EXPECT_EQ(trace,
            (std::vector<std::string>{"calc country=الأردن", "change AMOUNT", "event AMOUNT", "event Total",
                                      "calc country=Oman", "change total=8 country=Oman", "event COUNTRY",
                                      "event CountryName"}));
}

TEST_F(DataSetTest, ListenersWaitUntilNestedChangeHandlersAreDone) {
  openBoth();
  // Writes a second field from inside the first one's handler, so that one write is nested in
  // another.
  ds.field("AMOUNT").onChange = [this](Field& f) {
    f.dataSet().field("COUNTRY").setValue(2);
    trace.push_back("outer handler done");
  };
  ds.addListener([this](DataEvent e, Field* f) {
    if (e == DataEvent::FieldChanged) trace.push_back("event " + f->name());
  });
  ds.edit();
  trace.clear();
  ds.field("AMOUNT").setValue(1.0);
  // The first two entries are the calculations of the outer and the inner write. The handler's own
  // line must come third, ahead of any event, so listeners never see the record halfway through a
  // chain of handlers.
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(trace[2], "outer handler done");
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "event COUNTRY"), 1);
  // rfind with position 0 tests only the beginning of the string, so this asks whether the last
  // entry is an event.
  EXPECT_EQ(trace.back().rfind("event ", 0), 0u);
}

TEST_F(DataSetTest, WritingADerivedFieldRefreshesNothingAndCutsEightBitText) {
  openBoth();
  int changes = 0;
  ds.field("Label").onChange = [&](Field&) { ++changes; };
  ds.edit();
  const int runs = calcRuns;
  // Nine characters go into a field of five. A Text8 field cuts what is too long, where a Text
  // field such as NAME refuses it.
  ds.field("Label").setValue(std::string("مرحبا بكم"));
  ds.field("Total").setValue(99.0);
  EXPECT_EQ(ds.field("Label").asText(), "مرحبا");
  // The value stays 99 and is not put back to twice the AMOUNT, because writing a derived field
  // does not start a calculation.
  EXPECT_EQ(ds.field("Total").asNumber(), 99.0);
  EXPECT_EQ(calcRuns, runs);
  EXPECT_EQ(changes, 0);
  ds.post();
  // Derived values are not part of the change log, so an edit that touched nothing else posts no
  // change.
  EXPECT_FALSE(ds.hasPendingChanges());
}

TEST_F(DataSetTest, LookupShowsTheListsTextCutToSizeOrNothing) {
  openBoth();
  struct Case {
    int row;
    const char* expected;
  };
  // The first name has just six characters and is shown whole, the second is cut to Jordan, and
  // key 9 has no row in the list and gives an empty text.
  for (const Case& c : {Case{0, "الأردن"}, Case{1, "Jordan"}, Case{2, ""}}) {
    ds.moveTo(c.row);
    EXPECT_EQ(ds.field("CountryName").asText(), c.expected) << c.row;
  }
  EXPECT_EQ(ds.field("COUNTRY").asInteger(), 9);  // a missing key stays
  // The lookup is worked out anew when a row is reached, so after the list is closed the move to
  // the first row finds nothing. The key in COUNTRY is left as it was.
  list.close();
  ds.first();
  EXPECT_TRUE(ds.field("CountryName").isNull());
  EXPECT_EQ(ds.field("COUNTRY").asInteger(), 1);
}

TEST_F(DataSetTest, DerivedFieldsAreRefreshedForEveryRowReachedAndNoChangeHandlerRuns) {
  openBoth();
  int changes = 0;
  // The handlers are set on the calculated and looked-up fields too, so a refresh that wrongly ran
  // one would be counted.
  for (int i = 0; i < ds.fieldCount(); ++i) ds.fieldAt(i).onChange = [&](Field&) { ++changes; };
  EXPECT_EQ(ds.field("Total").asNumber(), 3.0);
  const int runs = calcRuns;
  ds.next();
  EXPECT_EQ(ds.field("Total").asNumber(), 4.5);
  ds.next();
  EXPECT_EQ(ds.field("Total").asNumber(), 0.0);
  // One calculation for each row reached. The totals seen are 1.5 times 2, 2.25 times 2, and 0 for
  // the null amount of the third row.
  EXPECT_EQ(calcRuns, runs + 2);
  ds.first();
  ds.edit();
  ds.field("NAME").setValue(std::string("x"));
  ds.post();
  // The single change comes from the write to NAME. Moving, editing and posting refresh fields
  // without calling handlers.
  EXPECT_EQ(changes, 1);
}

TEST_F(DataSetTest, InsertRunsTheNewRecordHandlerOnAnEmptyRow) {
  openBoth();
  // By now the row exists and its derived fields have been calculated: ID is still null while
  // Total already reads 0. Defaults set in this handler are ordinary writes.
  ds.onNewRecord = [this](DataSet& d) {
    trace.push_back("new id null=" + std::to_string(d.field("ID").isNull()) + " " +
                    d.field("Total").asText());
    d.field("ID").setValue(0);
    d.field("COUNTRY").setValue(2);
  };
  trace.clear();
  ds.insert();
  EXPECT_EQ(trace.front(), "calc country=");
  EXPECT_EQ(trace[1], "new id null=1 0");
  // The handler wrote country 2, and the lookup followed at once, before insert returned.
  EXPECT_EQ(ds.field("CountryName").asText(), "Jordan");
  EXPECT_EQ(ds.field("ID").asInteger(), 0);
}

TEST_F(DataSetTest, AFailingNewRecordHandlerLeavesNoRow) {
  openBoth();
  ds.onNewRecord = [](DataSet&) { throw DataError("no"); };
  // The exception passes through insert to the caller, but the appended row is removed first, so
  // the dataset is back in Browse with its three rows.
  EXPECT_THROW(ds.insert(), DataError);
  EXPECT_EQ(ds.state(), DataSetState::Browse);
  EXPECT_EQ(ds.recordCount(), 3);
}

TEST_F(DataSetTest, ListenersHearStateAndRecordChanges) {
  openBoth();
  std::vector<DataEvent> events;
  // The number returned is the only handle for removing the listener again. It is added after
  // opening, so the events of the open are not in the list.
  const int id = ds.addListener([&](DataEvent e, Field*) { events.push_back(e); });
  ds.next();
  ds.edit();
  ds.cancel();
  ds.removeListener(id);
  ds.next();
  // Cancelling an edit announces a state change only, as the same row stays current. The last move
  // came after removeListener and must leave no entry.
  EXPECT_EQ(events, (std::vector<DataEvent>{DataEvent::RecordChanged, DataEvent::StateChanged,
                                            DataEvent::StateChanged, DataEvent::RecordChanged}));
}

// ---------------------------------------------------------------- change log

struct LogCase {
  const char* name;
  // Runs on the freshly opened dataset, so it starts on the first row, ID 10, unless it moves.
  std::function<void(DataSet&)> actions;
  std::vector<Change> expected;
};
void PrintTo(const LogCase& c, std::ostream* os) {
  *os << c.name;
}

class DataSetLog : public DataSetTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(DataSetLog, HoldsWhatIsToBeSent) {
  openBoth();
  GetParam().actions(ds);
  const auto delta = ds.delta();
  ASSERT_EQ(delta.size(), GetParam().expected.size());
  for (std::size_t i = 0; i < delta.size(); ++i) {
    EXPECT_EQ(delta[i].kind, GetParam().expected[i].kind) << i;
    EXPECT_EQ(delta[i].oldValues, GetParam().expected[i].oldValues) << i;
    EXPECT_EQ(delta[i].newValues, GetParam().expected[i].newValues) << i;
  }
  // The flag and the log must agree: a row changed back to its originals is not pending either.
  EXPECT_EQ(ds.hasPendingChanges(), !delta.empty());
}

// The originals of the first row. All data fields are listed in declared order, and the calculated
// and looked-up ones are left out.
std::vector<FieldValue> row10() {
  return {{"ID", 10},
          {"NAME", std::string("first")},
          {"AMOUNT", 1.5},
          {"COUNTRY", 1},
          {"DAY", Date{2024, 1, 31}}};
}
// An insert sends a value for each data field, including the nulls of those that were not written.
std::vector<FieldValue> insertedRow(const char* name) {
  return {{"ID", 0},
          {"NAME", std::string(name)},
          {"AMOUNT", std::monostate{}},
          {"COUNTRY", std::monostate{}},
          {"DAY", std::monostate{}}};
}
void setName(DataSet& d, const char* name) {
  d.field("NAME").setValue(std::string(name));
}
// Leaves the new row current after the post, so an editRow or deleteRecord that follows in a case
// works on that row.
void insertRow(DataSet& d, const char* name) {
  d.insert();
  d.field("ID").setValue(0);
  setName(d, name);
  d.post();
}
void editRow(DataSet& d, const char* name) {
  d.edit();
  setName(d, name);
  d.post();
}

// There is at most one entry for a row, however often it is changed. A modify carries the full
// originals as opened and only the fields that now differ from them, so the provider can tell
// whether the row was changed meanwhile. An inserted row stays an insert when edited, and
// disappears from the log when deleted.
INSTANTIATE_TEST_SUITE_P(
    Table, DataSetLog,
    ::testing::Values(
        LogCase{"Nothing", [](DataSet&) {}, {}},
        LogCase{"Insert",
                [](DataSet& d) { insertRow(d, "new"); },
                {{ChangeKind::Insert, {}, insertedRow("new")}}},
        LogCase{"ModifySendsOriginalsAndChangedFields",
                [](DataSet& d) { editRow(d, "changed"); },
                {{ChangeKind::Modify, row10(), {{"NAME", std::string("changed")}}}}},
        LogCase{"ModifyTwiceKeepsTheFirstOriginals",
                [](DataSet& d) {
                  editRow(d, "one");
                  d.edit();
                  // Merges with the name posted before into one entry with both fields. The
                  // integer 5 comes out as 5.0, the type of AMOUNT.
                  d.field("AMOUNT").setValue(5);
                  d.post();
                },
                {{ChangeKind::Modify, row10(), {{"NAME", std::string("one")}, {"AMOUNT", 5.0}}}}},
        LogCase{"ModifyBackToTheOriginalSendsNothing",
                [](DataSet& d) {
                  editRow(d, "one");
                  // Writing first again makes the row equal to its originals, so its entry goes
                  // away instead of sending an empty modify.
                  editRow(d, "first");
                },
                {}},
        LogCase{"Delete", [](DataSet& d) { d.deleteRecord(); }, {{ChangeKind::Delete, row10(), {}}}},
        LogCase{"DeleteOfAModifiedRowSendsTheOriginals",
                [](DataSet& d) {
                  editRow(d, "one");
                  d.deleteRecord();
                },
                {{ChangeKind::Delete, row10(), {}}}},
        LogCase{"DeleteDropsUnpostedEdits",
                [](DataSet& d) {
                  d.edit();
                  setName(d, "unposted");
                  d.deleteRecord();
                },
                {{ChangeKind::Delete, row10(), {}}}},
        LogCase{"InsertLaterModifiedStaysAnInsert",
                [](DataSet& d) {
                  insertRow(d, "new");
                  editRow(d, "newer");
                },
                {{ChangeKind::Insert, {}, insertedRow("newer")}}},
        LogCase{"InsertLaterDeletedLeavesNothing",
                [](DataSet& d) {
                  insertRow(d, "new");
                  d.deleteRecord();
                },
                {}},
        LogCase{"InsertDeletedBeforePostLeavesNothing",
                [](DataSet& d) {
                  d.insert();
                  setName(d, "new");
                  d.deleteRecord();
                },
                {}},
        LogCase{"CancelledEditLeavesNothing",
                [](DataSet& d) {
                  d.edit();
                  setName(d, "x");
                  d.cancel();
                },
                {}},
        LogCase{"CancelledInsertLeavesNothing",
                [](DataSet& d) {
                  d.insert();
                  setName(d, "x");
                  d.cancel();
                },
                {}},
        LogCase{"DerivedWritesAreNeverSent",
                [](DataSet& d) {
                  d.edit();
                  d.field("Total").setValue(1.0);
                  d.field("Label").setValue(std::string("x"));
                  d.post();
                },
                {}},
        LogCase{"DeleteInTheMiddleKeepsLaterChangesOnTheirRows",
                [](DataSet& d) {
                  // Row 2 holds ID 30. Once ID 20 is deleted from row 1, ID 30 moves up to row 1,
                  // and the second edit must still join its existing entry. The log keeps the
                  // order in which rows were first changed, so the modify stands before the
                  // delete.
                  d.moveTo(2);
                  editRow(d, "third");
                  d.moveTo(1);
                  d.deleteRecord();
                  d.moveTo(1);
                  editRow(d, "third2");
                },
                {{ChangeKind::Modify,
                  {{"ID", 30},
                   {"NAME", std::monostate{}},
                   {"AMOUNT", std::monostate{}},
                   {"COUNTRY", 9},
                   {"DAY", Date{2023, 12, 1}}},
                  {{"NAME", std::string("third2")}}},
                 {ChangeKind::Delete,
                  {{"ID", 20},
                   {"NAME", std::string("second")},
                   {"AMOUNT", 2.25},
                   {"COUNTRY", 2},
                   {"DAY", std::monostate{}}},
                  {}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataSetTest, ApplySuccessClearsTheLogAndTheProviderHasTheChanges) {
  openBoth();
  // Set after the open, and still sent with the changes: the check below finds it among the
  // parameters of the apply.
  ds.setParam("OrgID", 7);
  editRow(ds, "changed");
  ds.next();
  // The cursor is on ID 20 here, so that is the row removed.
  ds.deleteRecord();
  ds.insert();
  ds.field("ID").setValue(40);
  setName(ds, "inserted");  // left unposted: apply posts it
  EXPECT_EQ(ds.applyUpdates(0), 0);
  EXPECT_FALSE(ds.hasPendingChanges());
  // The modify, the delete and the insert go to the provider in a single call.
  ASSERT_EQ(provider.applied.size(), 1u);
  EXPECT_EQ(provider.applied[0].maxErrors, 0);
  EXPECT_EQ(provider.applied[0].params, (Params{{"OrgID", 7}}));
  EXPECT_EQ(provider.applied[0].delta.size(), 3u);
  // Fetches the rows anew, so the names below come from the provider and not from the dataset's
  // own memory. The empty one is ID 30, whose name is null.
  ds.reload();
  std::vector<std::string> names;
  for (ds.first(); !ds.eof(); ds.next()) names.push_back(ds.field("NAME").asText());
  EXPECT_EQ(names, (std::vector<std::string>{"changed", "", "inserted"}));
}

TEST_F(DataSetTest, ApplyFailureKeepsTheLogAndWritesNothing) {
  openBoth();
  insertRow(ds, "new");
  ds.first();
  editRow(ds, "mine");
  // The original name in the log is now first while the provider has theirs, which is what makes
  // it refuse the modify.
  provider.tables["Certs"].rows[0][1] = std::string("theirs");  // changed meanwhile by another user
  const auto before = ds.delta();
  // The result is the number of refused changes. With a limit of 0 a single refusal undoes the
  // whole call, the insert that came before it included.
  EXPECT_EQ(ds.applyUpdates(0), 1);
  EXPECT_EQ(kinds(), (std::vector<ChangeKind>{ChangeKind::Insert, ChangeKind::Modify}));
  // The originals stay as first read, so trying again is refused again and the other user's value
  // is not overwritten.
  EXPECT_EQ(ds.delta()[1].oldValues, before[1].oldValues);
  EXPECT_EQ(provider.tables["Certs"].rows.size(), 3u);  // the insert was rolled back with the refusal
  EXPECT_EQ(std::get<std::string>(provider.tables["Certs"].rows[0][1]), "theirs");
}

TEST_F(DataSetTest, ApplyWithoutLimitKeepsOnlyTheRefusedChanges) {
  openBoth();
  insertRow(ds, "new");
  ds.first();
  editRow(ds, "mine");
  provider.tables["Certs"].rows[0][1] = std::string("theirs");
  // With -1 there is no limit on errors: the insert is written and leaves the log, and only the
  // refused modify remains.
  EXPECT_EQ(ds.applyUpdates(-1), 1);
  EXPECT_EQ(kinds(), (std::vector<ChangeKind>{ChangeKind::Modify}));
  EXPECT_EQ(ds.applyUpdates(-1), 1);
  // Four rows are the three original ones and the insert. Had the second apply sent the insert
  // again, there would be five.
  EXPECT_EQ(provider.tables["Certs"].rows.size(), 4u);  // the accepted insert is not sent twice
}

TEST_F(DataSetTest, ApplyThatCannotReachTheProviderKeepsTheLog) {
  openBoth();
  editRow(ds, "mine");
  // The provider now throws instead of answering, unlike a refusal, which is reported through the
  // return value. Its exception must come through with the text unchanged.
  provider.failWith = "Could not establish connection";
  try {
    ds.applyUpdates(0);
    FAIL() << "apply succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Could not establish connection");
  }
  EXPECT_EQ(kinds(), (std::vector<ChangeKind>{ChangeKind::Modify}));
}

TEST_F(DataSetTest, ApplyWithNothingPendingSendsNothing) {
  openBoth();
  EXPECT_EQ(ds.applyUpdates(0), 0);
  // With an empty log the provider is not called at all, so not even an empty delta is sent.
  EXPECT_TRUE(provider.applied.empty());
}

TEST_F(DataSetTest, CloseDropsPendingChanges) {
  openBoth();
  editRow(ds, "mine");
  insertRow(ds, "new");
  ds.close();
  EXPECT_FALSE(ds.hasPendingChanges());
  ds.open();
  EXPECT_EQ(ds.recordCount(), 3);
  EXPECT_EQ(ds.field("NAME").asText(), "first");
  // Reopening starts a new log as well as new rows. Neither the modify nor the insert may come
  // back from before the close.
  EXPECT_TRUE(ds.delta().empty());
}

// ---------------------------------------------------------------- open, parameters

TEST_F(DataSetTest, ParametersAreFoundWithoutRegardToCaseAndSentAtOpen) {
  ds.setParam("OrgID", 1);
  // Replaces the value set under OrgID, but the first spelling and the position stay, which is why
  // the provider receives OrgID with 5.
  ds.setParam("ORGID", 5);
  ds.setParam("KarvenID", -1);
  EXPECT_EQ(ds.param("orgid"), 5);
  EXPECT_EQ(ds.param("missing"), std::nullopt);
  ds.open();
  ds.setParam("orgID", 6);  // takes effect at the next open only
  // Opening an open dataset does nothing, so the provider has been asked only once and the new
  // value 6 waits for the reload.
  ds.open();
  ASSERT_EQ(provider.opened.size(), 1u);
  EXPECT_EQ(provider.opened[0], (Params{{"OrgID", 5}, {"KarvenID", -1}}));
  ds.reload();
  EXPECT_EQ(provider.opened.back(), (Params{{"OrgID", 6}, {"KarvenID", -1}}));
}

TEST_F(DataSetTest, AFailedOpenLeavesTheDatasetClosedWithTheProvidersText) {
  provider.failWith = "Server error text";
  try {
    ds.open();
    FAIL() << "open succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Server error text");
  }
  // The failed call must not leave a half-open dataset. The declared fields still exist and can be
  // read, giving null.
  EXPECT_FALSE(ds.isActive());
  EXPECT_TRUE(ds.field("NAME").isNull());
}

TEST_F(DataSetTest, DeclaredFieldsAreCheckedAgainstTheProvidersList) {
  struct Case {
    FieldDef changed;
    const char* error;
  };
  for (const Case& c : {Case{{"NAME2", FieldType::Text, 10}, "Certs: Field 'NAME' not found"},
                        Case{{"NAME", FieldType::Integer, 0},
                             "Certs: Type mismatch for field 'NAME', expecting: text actual: integer"}}) {
    // Index 1 is the NAME column. The first case renames it, so the declared field is missing; the
    // second changes its type. In the message, expecting is the declared type and actual is the
    // provider's.
    provider.tables["Certs"].fields[1] = c.changed;
    try {
      ds.open();
      FAIL() << c.error;
    } catch (const DataError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_FALSE(ds.isActive());
  }
}

// A declared field marked optional (the chamber's additions to a certificate) may be missing from the
// answer: every row reads it as empty, and the other columns keep their places. Present, it is read.
TEST_F(DataSetTest, AnOptionalFieldMissingFromTheAnswerReadsEmpty) {
  ProviderData withReason = certificates();
  // Put in the middle, between NAME and AMOUNT, so that an answer without it shifts the columns
  // behind it. Matching by position would then read AMOUNT into the wrong field.
  withReason.fields.insert(withReason.fields.begin() + 2, {"REASON", FieldType::Text, 50, true});
  for (auto& row : withReason.rows) row.insert(row.begin() + 2, std::string("checked"));
  provider.tables["Decided"] = withReason;
  for (const bool sent : {false, true}) {
    SCOPED_TRACE(sent ? "sent" : "left out");
    DataSet set("Certs");
    set.setProvider(&provider, sent ? "Decided" : "Certs");
    for (const FieldDef& def : withReason.fields) set.addField(def);
    // Must be set before open, where the declared fields are matched against the answer. The
    // dataset named strict below differs only in lacking it.
    set.field("REASON").optional = true;
    set.open();
    ASSERT_EQ(set.recordCount(), 3);
    set.moveTo(1);
    EXPECT_EQ(set.field("REASON").value(), sent ? Value(std::string("checked")) : Value());
    EXPECT_EQ(set.field("NAME").asText(), "second");
    EXPECT_EQ(set.field("AMOUNT").asNumber(), 2.25);
    // Reads row 2 by the field's index while the cursor stays on row 1, to show that the places
    // hold for rows that were not moved to.
    EXPECT_EQ(set.valueAt(2, set.field("COUNTRY").index()), Value(9));
  }
  // Without the mark the same answer is refused.
  DataSet strict("Certs");
  strict.setProvider(&provider, "Certs");
  for (const FieldDef& def : withReason.fields) strict.addField(def);
  EXPECT_THROW(strict.open(), DataError);
  EXPECT_FALSE(strict.isActive());
}

TEST_F(DataSetTest, WithoutDeclaredFieldsTheProvidersListIsTaken) {
  DataSet plain("Plain");
  plain.setProvider(&provider, "CountryPR");
  plain.open();
  ASSERT_EQ(plain.fieldCount(), 2);
  EXPECT_EQ(plain.fieldAt(1).def(), (FieldDef{"Description", FieldType::Text, 100}));
  EXPECT_EQ(plain.field("CountryID").asInteger(), 1);
  plain.reload();
  // The fields taken from the provider at the first open are not added a second time by the
  // reload.
  EXPECT_EQ(plain.fieldCount(), 2);
  try {
    plain.field("Nope");
    FAIL();
  } catch (const DataError& e) {
    EXPECT_STREQ(e.what(), "Plain: Field 'Nope' not found");
  }
}

// A provider's own column (the chamber's reason on a certificate) is read like any other but never goes
// back: not in an insert, not among a modify's values or originals, not in a delete; nor can it be written.
// Declared read-only, or taken read-only from the provider's list.
TEST_F(DataSetTest, ReadOnlyColumnsAreReadButNeverSentNorWritten) {
  ProviderData withReason = certificates();
  withReason.fields.push_back({"REASON", FieldType::Text, 50, true});
  for (auto& row : withReason.rows) row.push_back(std::string("checked"));
  provider.tables["Decided"] = withReason;
  for (const bool declared : {true, false}) {
    SCOPED_TRACE(declared ? "declared" : "from the provider's list");
    DataSet set("Decided");
    set.setProvider(&provider, "Decided");
    if (declared)
      for (const FieldDef& def : withReason.fields) set.addField(def);
    set.open();
    EXPECT_TRUE(set.field("REASON").readOnly);
    EXPECT_EQ(set.field("REASON").asText(), "checked");
    // Edit mode comes first, so that the refusal can only be due to the column and not to the
    // state. This error has no dataset name in front.
    set.edit();
    try {
      set.field("REASON").setValue(std::string("mine"));
      FAIL() << "a read-only column was written";
    } catch (const DataError& e) {
      EXPECT_STREQ(e.what(), "Field 'REASON' cannot be modified");
    }
    set.field("NAME").setValue(std::string("changed"));
    set.post();
    set.next();
    set.deleteRecord();
    set.insert();
    set.field("ID").setValue(40);
    set.post();
    const auto delta = set.delta();
    // One change of each kind: the modify of ID 10, the delete of ID 20 and the insert of ID 40.
    ASSERT_EQ(delta.size(), 3u);
    for (const Change& change : delta) {
      // Both lists are searched in each change, since the column could slip in among the originals
      // as well as among the new values.
      for (const auto* values : {&change.oldValues, &change.newValues})
        EXPECT_TRUE(std::none_of(values->begin(), values->end(),
                                 [](const FieldValue& v) { return v.name == "REASON"; }));
      if (change.kind != ChangeKind::Insert) {
        // Six columns less REASON leave five, so the check also fails if another original were
        // dropped with it.
        EXPECT_EQ(change.oldValues.size(), 5u) << "every other original";
      }
    }
  }
}

// ---------------------------------------------------------------- index

TEST_F(DataSetTest, FindRowByKeyFollowsRowChangesAndReloads) {
  openBoth();
  // The result is a row number counted from 0, not the key, and a missing key gives nullopt.
  EXPECT_EQ(list.findRow("CountryID", 3), 2);
  // Numbers compare by value, so 3.0 finds the integer key 3. The text 3 does not find it, and
  // null matches no row.
  EXPECT_EQ(list.findRow("CountryID", 3.0), 2);
  EXPECT_EQ(list.findRow("Description", std::string("Oman")), 2);
  EXPECT_EQ(list.findRow("CountryID", 4), std::nullopt);
  EXPECT_EQ(list.findRow("CountryID", std::string("3")), std::nullopt);
  EXPECT_EQ(list.findRow("CountryID", std::monostate{}), std::nullopt);

  provider.tables["CountryPR"].rows.push_back({4, std::string("Qatar")});
  EXPECT_EQ(list.findRow("CountryID", 4), std::nullopt);  // not until reloaded
  list.reload();
  EXPECT_EQ(list.findRow("CountryID", 4), 3);
  list.close();
  EXPECT_EQ(list.findRow("CountryID", 1), std::nullopt);

  EXPECT_EQ(ds.findRow("AMOUNT", 2.25), 1);
  // The cursor is on ID 10, so that row goes and ID 30 moves from row 2 to row 1. The index must
  // follow, and the row inserted next gets number 2.
  ds.deleteRecord();
  EXPECT_EQ(ds.findRow("ID", 30), 1);
  insertRow(ds, "new");
  EXPECT_EQ(ds.findRow("ID", 0), 2);
  EXPECT_EQ(ds.findRow("NAME", std::string("new")), 2);
  ds.edit();
  ds.field("ID").setValue(50);
  EXPECT_EQ(ds.findRow("ID", 50), std::nullopt);  // unposted edits are not in the index
  ds.post();
  EXPECT_EQ(ds.findRow("ID", 50), 2);
  // Posting a changed key must also take the old one out of the index, or 0 would still lead to
  // the row that is now 50.
  EXPECT_EQ(ds.findRow("ID", 0), std::nullopt);
}

TEST_F(DataSetTest, LocateMovesToTheFirstRowWithTheKey) {
  auto& rows = provider.tables["CountryPR"].rows;
  // A second Oman, with key 5 on row 3, makes the text ambiguous. The search has to stop at row 2,
  // whose key is 3.
  rows.push_back({5, std::string("Oman")});
  list.open();
  EXPECT_TRUE(list.locate("Description", std::string("Oman")));
  EXPECT_EQ(list.field("CountryID").asInteger(), 3);
  EXPECT_FALSE(list.locate("CountryID", 77));
  // The failed search for 77 must leave the cursor where the successful one put it.
  EXPECT_EQ(list.recNo(), 2);
}

TEST_F(DataSetTest, EveryKeyOfALargeListIsFound) {
  // Large enough for the cost of a lookup to show: scanning for each of 20000 keys would take
  // about 200 million comparisons.
  constexpr int kRows = 20000;
  ProviderData big{{{"ProductID", FieldType::Text8, 10}, {"Description", FieldType::Text, 1000}}, {}};
  for (int i = 0; i < kRows; ++i) big.rows.push_back({std::to_string(i * 7), "item " + std::to_string(i)});
  provider.tables["ItemsPR"] = big;
  DataSet items("ItemsPR");
  items.setProvider(&provider, "ItemsPR");
  items.open();
  for (int i = 0; i < kRows; ++i) ASSERT_EQ(items.findRow("ProductID", std::to_string(i * 7)), i);
  // The keys are multiples of 7 written as text, so 1 is not among them.
  EXPECT_EQ(items.findRow("ProductID", std::string("1")), std::nullopt);
  items.moveTo(kRows - 1);
  EXPECT_EQ(items.field("Description").asText(), "item " + std::to_string(kRows - 1));
}

// ---------------------------------------------------------------- reading values

TEST_F(DataSetTest, ValuesReadAsIntegerNumberAndText) {
  struct Case {
    Value value;
    std::int32_t integer;
    double number;
    const char* text;
  };
  DataSet d("D");
  // A calculated field needs no column at the provider, so T can be written freely with test
  // values. Its size of 0 sets no limit on the text.
  d.addField({"T", FieldType::Text, 0}, FieldKind::Calculated);
  // Provides the single row without which edit would be refused.
  provider.tables["One"] = {{{"X", FieldType::Integer, 0}}, {{1}}};
  d.addField({"X", FieldType::Integer, 0});
  d.setProvider(&provider, "One");
  d.open();
  d.edit();
  Field& t = d.field("T");
  for (const Case& c : {Case{std::monostate{}, 0, 0, ""}, Case{std::string("42"), 42, 42, "42"},
                        Case{std::string("-3.5"), 0, -3.5, "-3.5"}}) {
    t.setValue(c.value);
    EXPECT_EQ(t.asNumber(), c.number) << c.text;
    EXPECT_EQ(t.asText(), c.text);
    // Skips the integer reading for -3.5, whose 0 in the table is not an expected result. The null
    // value is still checked and must read as 0.
    if (c.integer || isNull(c.value)) {
      EXPECT_EQ(t.asInteger(), c.integer) << c.text;
    }
  }
  t.setValue(std::string("abc"));
  try {
    t.asInteger();
    FAIL();
  } catch (const DataError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value for field 'T'");
  }
  EXPECT_THROW(t.asNumber(), DataError);
  ds.addField({"N", FieldType::Number, 0}, FieldKind::Calculated);
  openBoth();
  ds.edit();
  ds.field("N").setValue(1234.5);
  EXPECT_EQ(ds.field("N").asText(), "1234.5");
  // The fraction is cut off when a number is read as an integer.
  EXPECT_EQ(ds.field("N").asInteger(), 1234);
  ds.field("N").setValue(1e300);
  // A number far beyond 32 bits must raise an error and not come back as some wrapped or clipped
  // integer.
  EXPECT_THROW(ds.field("N").asInteger(), DataError);
  EXPECT_EQ(ds.field("DAY").asText(), "2024-01-31");
}

}  // namespace
