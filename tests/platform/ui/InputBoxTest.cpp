// SPDX-License-Identifier: MIT
// The input box in a real window: limits, key filter, display and edit texts, conversion errors, Escape,
// automatic editing and read-only boxes.
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <optional>

#include "platform/ui/InputBox.h"
#include "tests/platform/ui/WidgetFixture.h"
#include "tests/support/DrawnText.h"

namespace widget_tests {
namespace {

using platform::data::DataSetState;
using platform::data::FieldKind;
using platform::ui::DataSource;
using platform::ui::InputBox;

/// A certificate-like record with one stored row, viewed, and a box for each of its fields.
class InputBoxTest : public WidgetFixture {
 protected:
  void SetUp() override {
    WidgetFixture::SetUp();
    // PRODUCTNAME_1 and TOTALAMOUNT_1 start null, so their boxes start empty and typed text is
    // their whole text; BILLSERIAL starts with "INV-1", which typing extends.
    DataSet& set = makeTable("DataSetProvider1",
                             {{"KARVENID", FieldType::Integer},
                              {"BILLSERIAL", FieldType::Text, 128},
                              {"PRODUCTNAME_1", FieldType::Text, 1000},
                              {"NUMBEROFPACKAGES_1", FieldType::Integer},
                              {"TOTALAMOUNT_1", FieldType::Number},
                              {"CERTIFICATEDATE", FieldType::Date}},
                             {{std::int32_t{1}, std::string("INV-1"), std::monostate{}, std::int32_t{3},
                               std::monostate{}, platform::data::Date{2024, 3, 5}}});
    record = &set;
    // The provider's table has no such column. The field is added while the dataset is still
    // closed and follows TOTALAMOUNT_1; for a null amount it comes out as 0.
    set.addField({"CertTotal", FieldType::Number}, FieldKind::Calculated);
    set.onCalcFields = [](DataSet& s) { s.field("CertTotal").setValue(s.field("TOTALAMOUNT_1").asNumber()); };
    set.open();
    // CertTotal gets no pattern on purpose: the same number then shows as "1,234.50" in one box
    // and "1234.5" in the other.
    set.field("TOTALAMOUNT_1").displayFormat = "###,##0.00";
    set.field("CERTIFICATEDATE").displayFormat = "dd/mm/yyyy";
    source = new DataSource(&set, window.get());
    int top = 0;
    // Each box is 21 pixels high and starts 25 below the one before, so the six never overlap and
    // all fit in the 300 pixel window.
    for (const char* name : {"BILLSERIAL", "PRODUCTNAME_1", "NUMBEROFPACKAGES_1", "TOTALAMOUNT_1",
                             "CERTIFICATEDATE", "CertTotal"}) {
      auto* box = new InputBox(window.get());
      box->setGeometry(10, top, 200, 21);
      top += 25;
      box->bind(source, name);
      boxes[name] = box;
    }
    // This comes last because focus moves only show in QApplication::focusWidget() while the
    // window is active.
    showWindow();
  }

  // at() throws for a name without a box, where operator[] would insert a null pointer and the
  // dereference would crash.
  InputBox& box(const std::string& name) { return *boxes.at(name); }

  /// Moves the focus to another box, as Tab or Enter would.
  void leave() {
    // Goes to BILLSERIAL, or to CERTIFICATEDATE when BILLSERIAL itself has the focus, so the focus
    // is always asked to move. Losing the focus is what makes a box write its text to the field;
    // after a conversion error the focus is back in the old box when this returns.
    QWidget* next =
        QApplication::focusWidget() == boxes["BILLSERIAL"] ? boxes["CERTIFICATEDATE"] : boxes["BILLSERIAL"];
    next->setFocus(Qt::TabFocusReason);
  }

  /// Focuses the box (which selects its text) and types after its text.
  void type(InputBox& target, const QString& text) {
    target.setFocus(Qt::TabFocusReason);
    // End drops the selection that focusing made. Without it the first key would replace the old
    // text: "INV-1" with "-X" typed would become "-X" instead of "INV-1-X".
    QTest::keyClick(&target, Qt::Key_End);
    QTest::keyClicks(&target, text);
  }

  DataSet* record = nullptr;
  DataSource* source = nullptr;
  std::map<std::string, InputBox*> boxes;
};

// The limit counts characters, not bytes. The letter typed takes two bytes in UTF-8, so a full
// BILLSERIAL holds 128 characters in 256 bytes and must still be stored whole.
TEST_F(InputBoxTest, TextBoxesStopAtTheColumnSize) {
  const std::vector<std::pair<std::string, int>> limits = {{"BILLSERIAL", 128}, {"PRODUCTNAME_1", 1000}};
  for (const auto& [name, size] : limits) {
    InputBox& target = box(name);
    EXPECT_EQ(target.maxLength(), size);
    target.setFocus(Qt::TabFocusReason);
    target.selectAll();
    // Two characters more than fit: of 130 typed into BILLSERIAL, 128 stay. typeText is needed
    // here because QTest::keyClicks handles ASCII only.
    typeText(&target, QString(size + 2, QChar(0x0628)));  // an Arabic letter
    EXPECT_EQ(target.text().size(), size);
    leave();
    EXPECT_EQ(platform::data::utf8Length(record->field(name).asText()), static_cast<std::size_t>(size));
  }
  // The surplus characters are dropped silently, without an error box.
  EXPECT_TRUE(errorTexts().empty());
}

TEST_F(InputBoxTest, AmountShowsItsPatternOnlyWhenNotFocused) {
  // Typing shows the edit text as it stands; the pattern is applied once the box loses the focus.
  type(box("TOTALAMOUNT_1"), "1234.5");
  EXPECT_EQ(box("TOTALAMOUNT_1").text(), "1234.5");
  leave();
  EXPECT_EQ(record->field("TOTALAMOUNT_1").asNumber(), 1234.5);
  EXPECT_EQ(box("TOTALAMOUNT_1").text(), "1,234.50");
  // The certificate's value has no pattern: the general format, no grouping.
  EXPECT_EQ(box("CertTotal").text(), "1234.5");
  box("TOTALAMOUNT_1").setFocus(Qt::TabFocusReason);
  EXPECT_EQ(box("TOTALAMOUNT_1").text(), "1234.5");
  // The same day, 5 March 2024, in two forms: the field's dd/mm/yyyy pattern while the box is not
  // focused, and the fixture's M/d/yy short date once it is.
  EXPECT_EQ(box("CERTIFICATEDATE").text(), "05/03/2024");
  box("CERTIFICATEDATE").setFocus(Qt::TabFocusReason);
  EXPECT_EQ(box("CERTIFICATEDATE").text(), "3/5/24");
}

TEST_F(InputBoxTest, NumericBoxesRefuseOtherCharacters) {
  box("NUMBEROFPACKAGES_1").setFocus(Qt::TabFocusReason);
  box("NUMBEROFPACKAGES_1").selectAll();
  // An integer box takes digits and the sign only: a, the point, b, the space and e are dropped,
  // which leaves "-123".
  QTest::keyClicks(&box("NUMBEROFPACKAGES_1"), "-1a2.b3 e");
  EXPECT_EQ(box("NUMBEROFPACKAGES_1").text(), "-123");
  // A number box also takes the decimal point and the exponent letter, but not the grouping comma:
  // "1x.5,e2" becomes "1.5e2", which is stored as 150.
  type(box("TOTALAMOUNT_1"), "1x.5,e2");
  EXPECT_EQ(box("TOTALAMOUNT_1").text(), "1.5e2");
  leave();
  EXPECT_EQ(record->field("TOTALAMOUNT_1").asNumber(), 150.0);
}

TEST_F(InputBoxTest, ConversionErrorKeepsTheFocusWithTheTextSelected) {
  struct BadCase {
    std::string field;
    QString typed;
    QString error;
  };
  // Each text gets through the key filter and fails only when it is converted on leaving: an
  // exponent without digits, a doubled sign, and 30 February in month/day order.
  const std::vector<BadCase> cases = {
      {"TOTALAMOUNT_1", "1e", "القيمة 1e في خانة \"TOTALAMOUNT_1\" ليست رقماً."},
      {"NUMBEROFPACKAGES_1", "--5", "القيمة --5 في خانة \"NUMBEROFPACKAGES_1\" ليست عدداً صحيحاً."},
      {"CERTIFICATEDATE", "2/30/24", "القيمة 2/30/24 في خانة \"CERTIFICATEDATE\" ليست تاريخاً."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // Forgets the boxes of the case before, so that the counts below are for this case alone.
    hook.boxes.clear();
    const Value before = record->field(c.field).value();
    InputBox& target = box(c.field);
    target.setFocus(Qt::TabFocusReason);
    target.selectAll();
    QTest::keyClicks(&target, c.typed);
    leave();
    // An ASSERT, because front() on an empty vector below would be undefined.
    ASSERT_EQ(errorTexts().size(), 1U);
    // The message wraps its inserted values in invisible direction marks, which are removed before
    // comparing.
    EXPECT_EQ(testsupport::withoutMarks(errorTexts().front()), c.error);
    EXPECT_EQ(QApplication::focusWidget(), &target);
    EXPECT_EQ(target.text(), c.typed);
    EXPECT_EQ(target.selectedText(), c.typed);
    // The rejected text stays in the box only; the field keeps the value it had.
    EXPECT_EQ(record->field(c.field).value(), before);
    // Escape gives the field's value back; then the box can be left.
    QTest::keyClick(&target, Qt::Key_Escape);
    leave();
    EXPECT_NE(QApplication::focusWidget(), &target);
    // Still one box: after Escape there is no bad text left to convert, so leaving raises no
    // second error.
    EXPECT_EQ(errorTexts().size(), 1U);
  }
}

TEST_F(InputBoxTest, ConversionErrorInTheRealErrorBox) {
  // The real box runs modally while the focus is leaving; once it is closed and the window is active
  // again, the focus is back in the box.
  platform::ui::Application::instance().setHook(nullptr);
  QString shown;
  QTimer closer;
  // leave() does not return until the error box is closed, so the box has to be answered from
  // inside its own event loop. The timer does that: at interval 0 it fires whenever the loop is
  // idle, and it does nothing until a message box is the active modal widget.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      // The text is copied before accept(), since the box may be gone once leave() returns.
      shown = box->text();
      box->accept();
    }
  });
  closer.start(0);
  type(box("TOTALAMOUNT_1"), "1..2");
  leave();
  closer.stop();
  EXPECT_EQ(testsupport::withoutMarks(shown), QStringLiteral("القيمة 1..2 في خانة \"TOTALAMOUNT_1\" ليست رقماً."));
  // The off-screen platform does not hand the activation back by itself, as a window system does.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  EXPECT_EQ(QApplication::focusWidget(), &box("TOTALAMOUNT_1"));
  EXPECT_EQ(box("TOTALAMOUNT_1").selectedText(), "1..2");
  // The amount was null at the start and "1..2" was never written.
  EXPECT_TRUE(record->field("TOTALAMOUNT_1").isNull());
}

TEST_F(InputBoxTest, EscapeRevertsToTheFieldAndSelects) {
  type(box("BILLSERIAL"), "-X");
  EXPECT_EQ(box("BILLSERIAL").text(), "INV-1-X");
  QTest::keyClick(&box("BILLSERIAL"), Qt::Key_Escape);
  EXPECT_EQ(box("BILLSERIAL").text(), "INV-1");
  EXPECT_EQ(box("BILLSERIAL").selectedText(), "INV-1");
  EXPECT_EQ(QApplication::focusWidget(), &box("BILLSERIAL"));
  leave();
  // Nothing typed before Escape reaches the field, not even on leaving afterwards.
  EXPECT_EQ(record->field("BILLSERIAL").asText(), "INV-1");
}

TEST_F(InputBoxTest, FirstChangeOfAViewedRecordEntersEditing) {
  int writes = 0;
  // Counts how often the field is really written, which the record's state alone does not tell.
  record->field("BILLSERIAL").onChange = [&](platform::data::Field&) { ++writes; };
  ASSERT_EQ(record->state(), DataSetState::Browse);
  // Focus and leave without typing: nothing is written, the record stays viewed.
  box("BILLSERIAL").setFocus(Qt::TabFocusReason);
  leave();
  EXPECT_EQ(record->state(), DataSetState::Browse);
  type(box("BILLSERIAL"), "2");
  // The first key already puts the record into editing, while the field itself is written only on
  // leaving; hence no write is counted yet.
  EXPECT_EQ(record->state(), DataSetState::Edit);
  EXPECT_EQ(writes, 0);
  // Typed back to the same text: still not written.
  QTest::keyClick(&box("BILLSERIAL"), Qt::Key_Backspace);
  leave();
  EXPECT_EQ(writes, 0);
  type(box("BILLSERIAL"), "9");
  leave();
  // One write for the whole visit to the box, and only because the text differs from the field's.
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(record->field("BILLSERIAL").asText(), "INV-19");
}

TEST_F(InputBoxTest, PendingTextIsWrittenBeforePosting) {
  type(box("TOTALAMOUNT_1"), "5");
  // Writes the text of the box that still has the focus, without a focus change. Code that posts
  // while the user is typing depends on this call.
  source->updateRecord();
  EXPECT_EQ(record->field("TOTALAMOUNT_1").asNumber(), 5.0);
  record->post();
  // The box is still focused, so it shows the edit text and not "5.00".
  EXPECT_EQ(box("TOTALAMOUNT_1").text(), "5");
}

// Three ways to refuse keys: a box set read-only, a calculated field, and a record that is closed.
// None of them may raise an error or start editing.
TEST_F(InputBoxTest, ReadOnlyBoxesAndClosedRecordsTakeNoInput) {
  box("BILLSERIAL").setReadOnly(true);
  type(box("BILLSERIAL"), "X");
  type(box("CertTotal"), "7");
  EXPECT_EQ(box("BILLSERIAL").text(), "INV-1");
  // The calculated total of a null amount is 0, and it shows as such.
  EXPECT_EQ(box("CertTotal").text(), "0");
  EXPECT_EQ(record->state(), DataSetState::Browse);
  leave();
  record->close();
  for (const auto& [name, target] : boxes) EXPECT_TRUE(target->text().isEmpty()) << name;
  type(box("PRODUCTNAME_1"), "abc");
  EXPECT_TRUE(box("PRODUCTNAME_1").text().isEmpty());
  leave();
  EXPECT_TRUE(errorTexts().empty());
}

TEST_F(InputBoxTest, ChangesElsewhereShowAtOnce) {
  record->edit();
  record->field("TOTALAMOUNT_1").setValue(2.5);
  // The box is not focused, so the new value appears with its pattern; the calculated total
  // follows in the same step.
  EXPECT_EQ(box("TOTALAMOUNT_1").text(), "2.50");
  EXPECT_EQ(box("CertTotal").text(), "2.5");
  record->cancel();
  // Cancelling brings back the null amount, which shows as empty and not as 0.00, while the total
  // computed from it returns to 0.
  EXPECT_TRUE(box("TOTALAMOUNT_1").text().isEmpty());
  EXPECT_EQ(box("CertTotal").text(), "0");
}

TEST_F(InputBoxTest, AlignmentFollowsTheFieldMirroredRightToLeft) {
  using platform::data::Alignment;
  using platform::ui::Direction;
  struct AlignCase {
    std::string field;
    std::optional<Direction> direction;
    std::optional<Alignment> alignment;
    Qt::Alignment visual;
  };
  // The window reads right to left: numbers (right-aligned) stand at the left, texts at the right.
  window->setLayoutDirection(Qt::RightToLeft);
  // An empty direction takes the window's, an empty alignment the field's. Only plain
  // right-to-left mirrors: LeftToRight and RightToLeftNoAlign both leave the number at the right,
  // and a text box explicitly aligned right lands at the left.
  const std::vector<AlignCase> cases = {
      {"TOTALAMOUNT_1", {}, {}, Qt::AlignLeft},
      {"BILLSERIAL", {}, {}, Qt::AlignRight},
      {"TOTALAMOUNT_1", Direction::LeftToRight, {}, Qt::AlignRight},
      {"TOTALAMOUNT_1", Direction::RightToLeftNoAlign, {}, Qt::AlignRight},
      {"BILLSERIAL", {}, Alignment::Right, Qt::AlignLeft},
  };
  for (const auto& c : cases) {
    InputBox& target = box(c.field);
    // Both are set for every case, empty ones too, because the same box serves several cases and
    // would otherwise keep the last override.
    target.setDirection(c.direction);
    target.setFieldAlignment(c.alignment);
    // The mask drops the vertical part but keeps AlignAbsolute. That flag has to be set, or Qt
    // would mirror left and right a second time in a right-to-left widget.
    EXPECT_EQ(target.alignment() & Qt::AlignHorizontal_Mask, c.visual | Qt::AlignAbsolute) << c.field;
  }
}

}  // namespace
}  // namespace widget_tests
