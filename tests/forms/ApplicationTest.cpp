// SPDX-License-Identifier: MIT
// The application object: the error box's text, errors escaping handlers, the quit request, the real boxes.
#include <stdexcept>

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "forms/MainU.h"
#include "platform/ui/Translation.h"
#include "tests/forms/Harness.h"

namespace formstest {
namespace {

using platform::ui::Answer;
using platform::ui::Application;
using platform::ui::BoxKind;

// Checks Application in two settings. The ShellTest cases run with the scripted user installed as
// the application's hook, so boxes and dialogs are recorded in `user` and answered in code. The
// RealBox cases build an Application of their own without a hook, so a real QMessageBox blocks the
// call and a timer queued beforehand has to read and answer it. The error text rule is tested
// directly as a table of inputs and results, and the last test reads the button words while a
// QtArabicTexts object is alive.
struct ErrorTextCase {
  const char* text;
  const char* shown;
};

class ErrorText : public ::testing::TestWithParam<ErrorTextCase> {};

// A full stop is appended when the last character's code is above that of the full stop (46).
TEST_P(ErrorText, AppendsAFullStopAboveItsCode) {
  // Both sides are decoded from UTF-8, so the Arabic text and the invisible marks are compared as
  // characters, not as bytes.
  EXPECT_EQ(Application::errorText(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().shown));
}

// The rows sit on both sides of the limit: '/' (47), '1' (49) and '?' (63) get a stop, while '!'
// (33), ')' (41), '-' (45) and '.' itself do not. An empty text has no last character and stays
// empty. With a closing mark at the end, the character before it decides, and a mark standing
// alone stays as it is.
INSTANTIATE_TEST_SUITE_P(Box, ErrorText,
                         ::testing::Values(ErrorTextCase{"Connection refused", "Connection refused."},
                                           ErrorTextCase{"done.", "done."}, ErrorTextCase{"why?", "why?."},
                                           ErrorTextCase{"value 1", "value 1."},
                                           ErrorTextCase{"path/", "path/."}, ErrorTextCase{"stop!", "stop!"},
                                           ErrorTextCase{"a-", "a-"}, ErrorTextCase{"(x)", "(x)"},
                                           ErrorTextCase{"", ""}, ErrorTextCase{"خطأ", "خطأ."},
                                           // The stop goes inside the marks that close an inserted value.
                                           ErrorTextCase{"a \u2066refused\u2069", "a \u2066refused.\u2069"},
                                           ErrorTextCase{"a \u2066(x)\u2069", "a \u2066(x)\u2069"},
                                           ErrorTextCase{"\u2069", "\u2069"}));

// The three guarded calls run in a row on one application: the first leaves a box, the second
// leaves none, and the third shows that handlers still run after both.
TEST_F(ShellTest, AnErrorEscapingAHandlerIsShownAndTheProgramGoesOn) {
  application.guard([] { throw std::runtime_error("Record not found or changed by another user"); });
  application.guard([] { Application::abort(); });
  bool ranAfter = false;
  application.guard([&] { ranAfter = true; });

  // This has to be an ASSERT, because the next lines read boxes[0], which does not exist when the
  // list is empty.
  ASSERT_EQ(user.boxes.size(), 1u) << "a silent abort shows nothing";
  EXPECT_EQ(user.boxes[0].kind, BoxKind::Error);
  EXPECT_EQ(user.boxes[0].caption, programTitle());
  // The exception's text goes through the same full stop rule: it ends in 'r' (114), so a stop is
  // added.
  EXPECT_EQ(user.boxes[0].text, QStringLiteral("Record not found or changed by another user."));
  EXPECT_TRUE(ranAfter);
}

// The request comes before any run and stays in force: the modal run, both boxes and the main loop
// that follow are all expected to see it.
TEST_F(ShellTest, AfterAQuitRequestModalRunsAndBoxesCloseAtOnce) {
  application.requestQuit();
  QDialog dialog;
  bool shown = false;
  user.onDialog = [&](QDialog&) { shown = true; };

  // Rejected alone would prove little, since the scripted user also rejects dialogs by default.
  // The checks on `shown` and `user.dialogs` below tell the two apart.
  EXPECT_EQ(application.runModal(dialog), QDialog::Rejected);
  application.showMessage(QStringLiteral("not shown"));
  EXPECT_EQ(application.askQuestion(nullptr, QStringLiteral("?"), QStringLiteral("caption")), Answer::Cancel);
  EXPECT_EQ(application.exec(), 0) << "the main loop ends within its first messages";

  EXPECT_FALSE(shown);
  EXPECT_TRUE(user.dialogs.empty());
  EXPECT_TRUE(user.boxes.empty());
}

TEST_F(ShellTest, AQuitRequestDuringAModalRunClosesItAsCancelled) {
  QDialog dialog;
  // With a handler set, the scripted user no longer rejects the dialog itself, so the quit request
  // is the only thing here that can end this run.
  user.onDialog = [&](QDialog&) { application.requestQuit(); };
  EXPECT_EQ(application.runModal(dialog), QDialog::Rejected);
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ShellTest, AQuitRequestEndsTheRunningMainLoop) {
  QDialog dialog;
  // A dialog run from the main loop whose handler asks the program to end, as a cancelled re-login does.
  user.onDialog = [&](QDialog& running) {
    // The dialog is accepted before the request, so it already has its own result and the request
    // must still reach the main loop outside it.
    running.accept();
    application.requestQuit();
  };
  // Queued, so that the dialog starts from inside exec(). A direct call would run it before the
  // main loop exists.
  QTimer::singleShot(0, [&] { application.runModal(dialog); });
  EXPECT_EQ(application.exec(), 0);
  // One recorded dialog proves that the queued call ran and that exec() did not simply return
  // early.
  EXPECT_EQ(user.dialogs.size(), 1u);
}

struct RealBoxCase {
  const char* name;
  BoxKind kind;
  QMessageBox::Icon icon;
  Qt::Key key;  // what the user presses
  Answer answer;
};

// Derived from TestWithParam and not from ShellTest, whose constructor installs the scripted user
// and would keep real boxes from appearing.
class RealBox : public ::testing::TestWithParam<RealBoxCase> {};

// Without a hook the application shows real message boxes; the user answers from the keyboard.
TEST_P(RealBox, ShowsWhatTheKindAsksFor) {
  const RealBoxCase& c = GetParam();
  Application application;
  application.setTitle(QStringLiteral("Title"));
  // The starting values differ from what the checks expect (Information is in no row, and the
  // direction is left to right), so a timer that never fills them in makes the test fail.
  QMessageBox::Icon icon = QMessageBox::Information;
  QString caption;
  QString text;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  Qt::LayoutDirection direction = Qt::LeftToRight;
  Qt::Alignment alignment;
  QStringList buttons;
  // The timer must be set before the box is asked for: that call blocks in the box's own event
  // loop, and this lambda runs inside that loop.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return ADD_FAILURE() << "no box is shown";
    icon = box->icon();
    caption = box->windowTitle();
    text = box->text();
    defaultButton = box->standardButton(box->defaultButton());
    direction = box->layoutDirection();
    // This is the object name Qt gives the label holding a message box's text. If no such label is
    // found, the alignment stays empty and the question's alignment check fails.
    if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
      alignment = label->alignment();
    // The order of this list fixes the order of `buttons`, so the comparison does not depend on
    // how the platform's style lays the buttons out.
    for (const auto button : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel, QMessageBox::Ok})
      if (const QAbstractButton* shown = box->button(button)) buttons << shown->text();
    // The key comes last because it closes the box. Return presses the default button and Escape
    // the cancelling one.
    QTest::keyClick(box, c.key);
  });

  // Only a question assigns an answer. For the other kinds the value stays Ok, which is what their
  // rows list.
  Answer answer = Answer::Ok;
  switch (c.kind) {
    case BoxKind::Message:
      application.showMessage(QStringLiteral("نص"));
      break;
    case BoxKind::Error:
      application.showError(QStringLiteral("نص"));
      break;
    case BoxKind::Question:
      answer = application.askQuestion(nullptr, QStringLiteral("نص"), QStringLiteral("Question"));
      break;
  }

  EXPECT_EQ(answer, c.answer);
  EXPECT_EQ(icon, c.icon);
  EXPECT_EQ(caption, c.kind == BoxKind::Question ? QStringLiteral("Question") : QStringLiteral("Title"));
  EXPECT_EQ(text, c.kind == BoxKind::Error ? QStringLiteral("نص.") : QStringLiteral("نص"));
  // The buttons speak Arabic, with or without Qt's own catalogue.
  const QStringList expectedButtons =
      c.kind == BoxKind::Question
          ? QStringList{QStringLiteral("نعم"), QStringLiteral("لا"), QStringLiteral("الغاء الامر")}
          : QStringList{QStringLiteral("موافق")};
  EXPECT_EQ(buttons, expectedButtons);
  if (c.kind != BoxKind::Question) return;
  EXPECT_EQ(defaultButton, QMessageBox::Yes);
  EXPECT_EQ(direction, Qt::RightToLeft);
  // The mask drops the vertical flags. AlignAbsolute matters because in a right-to-left layout Qt
  // would otherwise mirror AlignRight to the left side.
  EXPECT_EQ(alignment & (Qt::AlignRight | Qt::AlignAbsolute), Qt::AlignRight | Qt::AlignAbsolute);
}

// The two question rows differ only in the key pressed. The names become part of the test names,
// so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Box, RealBox,
                         ::testing::Values(RealBoxCase{"Message", BoxKind::Message, QMessageBox::NoIcon,
                                                       Qt::Key_Return, Answer::Ok},
                                           RealBoxCase{"Error", BoxKind::Error, QMessageBox::Critical,
                                                       Qt::Key_Return, Answer::Ok},
                                           RealBoxCase{"QuestionEnterIsYes", BoxKind::Question,
                                                       QMessageBox::NoIcon, Qt::Key_Return, Answer::Yes},
                                           RealBoxCase{"QuestionEscapeIsCancel", BoxKind::Question,
                                                       QMessageBox::NoIcon, Qt::Key_Escape, Answer::Cancel}),
                         [](const auto& info) { return std::string(info.param.name); });

// Qt's own dialogs (printing, page set-up) take their standard buttons' words from Qt's catalogue, which
// spells Cancel otherwise than the program's buttons do: with the catalogue in place they read as the
// program's own.
TEST(QtArabicTexts, StandardButtonsReadAsTheProgramsOwn) {
  // Created before the button box, because Qt looks the words up when it makes the buttons.
  const platform::ui::QtArabicTexts arabicTexts;
  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                           QDialogButtonBox::No);
  const std::pair<QDialogButtonBox::StandardButton, QString> expected[] = {
      {QDialogButtonBox::Ok, QStringLiteral("موافق")},
      {QDialogButtonBox::Cancel, QStringLiteral("الغاء الامر")},
      {QDialogButtonBox::Yes, QStringLiteral("نعم")},
      {QDialogButtonBox::No, QStringLiteral("لا")},
  };
  for (const auto& [button, text] : expected) EXPECT_EQ(buttons.button(button)->text(), text);
  // Other words still come from the catalogue.
  EXPECT_EQ(QDialogButtonBox(QDialogButtonBox::Save).button(QDialogButtonBox::Save)->text(),
            QCoreApplication::translate("QPlatformTheme", "Save"));
  // Gives the comparison above its meaning: with no translation at all both of its sides would
  // read "Save" and still be equal.
  EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "Save"), QStringLiteral("Save"));
}

}  // namespace
}  // namespace formstest
