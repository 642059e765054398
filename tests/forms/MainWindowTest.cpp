// SPDX-License-Identifier: MIT
// The main window's frame, the sheet of the chosen language, the session and the Enter key.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "forms/AddImp.h"
#include "forms/AddItem.h"
#include "forms/AddProd.h"
#include "forms/AddUnit.h"
#include "forms/FindU.h"
#include "forms/LogInU.h"
#include "forms/MainU.h"
#include "forms/ReLogInU.h"
#include "forms/SavedU.h"
#include "platform/remote/Connection.h"
#include "tests/forms/Harness.h"
#include "tests/support/DrawnText.h"

namespace formstest {
namespace {

// Gives the corner of the current page in the window's coordinates, so it can be compared with
// other controls whatever their parents are.
QPoint sheetTopLeft(TfrmMain& frm) {
  return control<QTabWidget>(frm, "PageControl1")->currentWidget()->mapTo(&frm, QPoint(0, 0));
}

using testsupport::ServerProcess;

class MainWindow : public ShellTest {
 protected:
  std::unique_ptr<TfrmMain> open(const Login& login) {
    // The script must be in place before the window is constructed, because the login dialog runs
    // during construction. When open() returns, the login is already decided; the window itself is
    // not shown until a test calls show().
    user.onDialog = logIn(login);
    return std::make_unique<TfrmMain>(platform::remote::Endpoint::parse(server.address()));
  }
  Login validLogin(int language) const {
    return {QString::number(server.demoRegistration()), QString::fromStdString(server.password()), language};
  }

  // Each test starts a server of its own. The window is a local of the test body, so it is
  // destroyed before this member.
  ServerProcess server;
};

// Holds only what differs between the buttons. The top of 3 and the height of 25 are common to
// them and stand in the check itself.
struct PanelButtonCase {
  const char* button;
  const char* caption;
  int left;
  int width;
};

TEST_F(MainWindow, FrameAsLaidOut) {
  const auto frm = open(validLogin(0));
  QTabWidget* pages = control<QTabWidget>(*frm, "PageControl1");

  EXPECT_EQ(frm->windowTitle(), programTitle());
  EXPECT_EQ(frm->size(), QSize(652, 723));
  // Equal minimum and maximum sizes leave the user no room to resize the window.
  EXPECT_EQ(frm->minimumSize(), frm->maximumSize()) << "the border is fixed";
  EXPECT_TRUE(frm->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(frm->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(frm->windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_EQ(frm->layoutDirection(), Qt::RightToLeft);
  // The first family is the one preferred. The Arabic one only has to be somewhere in the list,
  // where Qt can fall back on it for letters the first lacks.
  EXPECT_EQ(frm->font().families().value(0), QStringLiteral("MS Sans Serif"));
  EXPECT_TRUE(frm->font().families().contains(QStringLiteral("Noto Sans Arabic")));
  EXPECT_EQ(frm->font().pixelSize(), 11);

  EXPECT_EQ(control<QWidget>(*frm, "Panel1")->geometry(), QRect(0, 0, 652, 30));
  EXPECT_EQ(control<QWidget>(*frm, "Panel1")->palette().color(QPalette::Window), QColor(0, 128, 128));
  // The positions leave small gaps: Button3 ends at 9 + 162 = 171, Button4 covers 176 to 233 and
  // Button5 starts at 238, so there are 5 pixels on either side of Button4. Widening one of them
  // means moving its neighbours.
  const PanelButtonCase buttons[] = {{"Button1", "شهادة جديدة", 448, 123},
                                     {"Button2", "شهادات سابقة", 314, 77},
                                     {"Button5", "حذف الشهادة", 238, 72},
                                     {"Button3", "إرسالة الشهادة للغرفة التجارية", 9, 162},
                                     // Print, in the free space between send and delete.
                                     {"Button4", "طباعة", 176, 57}};
  for (const PanelButtonCase& b : buttons) {
    QPushButton* button = control<QPushButton>(*frm, b.button);
    SCOPED_TRACE(b.caption);
    EXPECT_EQ(button->parentWidget(), control<QWidget>(*frm, "Panel1"));
    EXPECT_EQ(button->text(), QString::fromUtf8(b.caption));
    EXPECT_EQ(button->geometry(), QRect(b.left, 3, b.width, 25));
    // Without a focus policy a button is skipped by Tab and takes no focus from a click, which the
    // Enter key test below depends on.
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
  }

  // The pages fill what the panel leaves: they start at its height of 30, and 30 + 693 gives the
  // window height of 723.
  EXPECT_EQ(pages->geometry(), QRect(0, 30, 652, 693));
  ASSERT_EQ(pages->count(), 2);
  EXPECT_EQ(pages->widget(0), control<QWidget>(*frm, "ArabicSheet"));
  EXPECT_EQ(pages->widget(1), control<QWidget>(*frm, "EnglishSheet"));
  EXPECT_EQ(pages->tabText(0), QStringLiteral("شهادة منشأ عربية (الدول العربية)"));
  EXPECT_EQ(pages->tabText(1), QStringLiteral("شهادة منشأ انجليزية (دول غير عربية)"));
}

// Tests, like whoever traces the window's behaviour, reach a control by its name: a name given twice would
// lead them to whichever control Qt finds first.
std::map<QString, int> namedControls(const QWidget& window) {
  // Searches children at every depth and counts how often each name occurs, so two controls called
  // "Label1" give a count of 2. Unnamed widgets and those with Qt's internal "qt_" prefix are left
  // out, since Qt itself may repeat them.
  std::map<QString, int> controls;
  for (const QWidget* w : window.findChildren<QWidget*>())
    if (!w->objectName().isEmpty() && !w->objectName().startsWith(QStringLiteral("qt_")))
      ++controls[w->objectName()];
  return controls;
}

TEST_F(MainWindow, NoTwoControlsShareAName) {
  const auto frm = open(validLogin(0));
  const std::map<QString, int> controls = namedControls(*frm);
  for (const auto& [name, count] : controls) EXPECT_EQ(count, 1) << name.toStdString();
  // If the search found nothing, the loop above would pass without checking anything. These two
  // names prove that it reached both the panel and the controls of the window.
  EXPECT_TRUE(controls.contains(QStringLiteral("Button3")));
  EXPECT_TRUE(controls.contains(QStringLiteral("DBEdit62")));
}

// The dialogs take different constructor arguments, so each case carries a function that builds
// its dialog from the main window.
struct DialogNamesCase {
  const char* dialog;
  std::function<std::unique_ptr<QWidget>(TfrmMain&)> open;
  std::vector<const char*> controls;  ///< every control the dialog has, by its name
};

// The dialogs too: each control is found by its name, and by that name alone.
TEST_F(MainWindow, EveryDialogControlHasItsOwnName) {
  const auto frm = open(validLogin(0));
  // TfrmAddItem and TfrmAddProd have the same set of control names, so they share this list.
  const std::vector<const char*> nameDialog{"GroupBox1", "Button1", "Button2", "Label1", "Edit1"};
  const DialogNamesCase cases[] = {
      {"TfrmLogin",
       [](TfrmMain& main) { return std::make_unique<TfrmLogin>(*main.SQLConnection1); },
       {"GroupBox1", "Label1", "Edit1", "Label2", "Edit2", "RadioGroup1", "Button1", "Button2", "Image1"}},
      {"TfrmFind",
       [](TfrmMain& main) { return std::make_unique<TfrmFind>(main.DSProviderConnection1); },
       {"OKBtn", "CancelBtn", "FindGrid", "CopyBtn", "ReasonArea", "ReasonLabel"}},
      {"TfrmSaved",
       [](TfrmMain&) { return std::make_unique<TfrmSaved>(); },
       {"Panel1", "Image1", "Label1", "Label2", "Label3", "Button1"}},
      {"TfrmAddImp",
       [](TfrmMain& main) { return std::make_unique<TfrmAddImp>(main); },
       {"GroupBox1", "Button1", "Button2", "Label1", "Edit1", "Label3", "ComboBox1", "ListBox1", "Label2",
        "Edit2"}},
      {"TfrmAddItem", [](TfrmMain& main) { return std::make_unique<TfrmAddItem>(main); }, nameDialog},
      {"TfrmAddProd", [](TfrmMain& main) { return std::make_unique<TfrmAddProd>(main); }, nameDialog},
      {"TfrmAddUnit",
       [](TfrmMain& main) { return std::make_unique<TfrmAddUnit>(main); },
       {"GroupBox1", "Button1", "Button2"}},
      {"TfrmReLogin",
       [](TfrmMain& main) {
         return std::make_unique<TfrmReLogin>(*main.SQLConnection1, main.UserComName, &main);
       },
       {"GroupBox1", "Label1", "Label2", "Label3", "Edit1", "Label4", "Button1", "Button2"}},
  };
  for (const DialogNamesCase& c : cases) {
    SCOPED_TRACE(c.dialog);
    // The dialog is only built, not run, so no script is involved. It is destroyed at the end of
    // each round, before the window whose connections it may have been given.
    const std::unique_ptr<QWidget> dialog = c.open(*frm);
    // Confirms that the factory built the dialog named in the table, so the names below are
    // compared with the right list.
    ASSERT_EQ(QString::fromLatin1(dialog->metaObject()->className()), QString::fromLatin1(c.dialog));
    const std::map<QString, int> controls = namedControls(*dialog);
    for (const auto& [name, count] : controls) EXPECT_EQ(count, 1) << name.toStdString();
    for (const char* name : c.controls) EXPECT_TRUE(controls.contains(QString::fromLatin1(name))) << name;
    // The loop above finds names that are missing; equal sizes then rule out extra ones. A control
    // added to a dialog must therefore be added to the table too.
    EXPECT_EQ(controls.size(), c.controls.size()) << "a named control the table does not list";
  }
}

struct SheetCase {
  const char* name;
  int language;
  bool passwordRight;
};

class Sheet : public MainWindow, public ::testing::WithParamInterface<SheetCase> {};

// Only the chosen language's tab is shown, and it is the active page, whether or not the login succeeded.
TEST_P(Sheet, OnlyTheChosenLanguageIsShown) {
  const SheetCase& c = GetParam();
  Login login = validLogin(c.language);
  // One extra letter makes the password wrong, while the registration number and the language stay
  // valid.
  if (!c.passwordRight) login.password += QStringLiteral("x");
  // Read with the right password even when the case logs in with a wrong one, so the names are
  // available in every case.
  const CompanyNames names = companyNames(server, server.demoRegistration(), server.password());

  const auto frm = open(login);
  QTabWidget* pages = control<QTabWidget>(*frm, "PageControl1");

  QWidget* chosen = control<QWidget>(*frm, c.language == 0 ? "ArabicSheet" : "EnglishSheet");
  QWidget* other = control<QWidget>(*frm, c.language == 0 ? "EnglishSheet" : "ArabicSheet");
  // The hidden sheet is still a page of the widget, so both indexes can be looked up; it is only
  // the tab that is made invisible.
  EXPECT_TRUE(pages->isTabVisible(pages->indexOf(chosen)));
  EXPECT_FALSE(pages->isTabVisible(pages->indexOf(other)));
  EXPECT_EQ(pages->currentWidget(), chosen);
  EXPECT_EQ(frm->UserLang, c.language);
  EXPECT_EQ(frm->UserOrgID, c.passwordRight ? ServerProcess::kDemoCompanyId : -1);
  // After a failed login the name is empty but UserLang above still has the chosen language, since
  // the sheet follows the choice and not the login.
  EXPECT_EQ(frm->UserComName, !c.passwordRight ? QString() : c.language == 0 ? names.arabic : names.english);

  // The status area, in the tab row beside the one tab, names the company or says that nobody is logged in.
  frm->show();
  // A widget counts as visible only once its window is shown, so the visibility and position
  // checks below need an exposed window.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frm.get()));
  const QLabel* status = control<QLabel>(*frm, "StatusArea");
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->isVisible());
  const QString company = c.language == 0 ? names.arabic : names.english;
  EXPECT_EQ(testsupport::withoutMarks(status->text()),
            c.passwordRight ? QStringLiteral("الشركة: ") + company : QStringLiteral("لم يسجل أحد الدخول"));
  const QTabBar* tabs = pages->tabBar();
  // The tab bar and the label have different parents, so both rectangles are converted to window
  // coordinates before they are compared.
  const QRect tab(tabs->mapTo(frm.get(), tabs->tabRect(pages->currentIndex()).topLeft()),
                  tabs->tabRect(pages->currentIndex()).size());
  const QRect area(status->mapTo(frm.get(), QPoint(0, 0)), status->size());
  EXPECT_FALSE(area.intersects(tab)) << "beside the tab";
  EXPECT_GE(area.top(), tab.top());
  EXPECT_LE(area.bottom(), tab.bottom()) << "within the tab row";
  EXPECT_GE(area.left(), 0);
  const QFontMetrics metrics(status->font());
  // Measured with the label's own font. A long company name that did not fit would be cut off
  // without any other sign.
  EXPECT_LE(metrics.horizontalAdvance(status->text()), area.width()) << "the whole text shows";
  EXPECT_LT(area.bottom(), sheetTopLeft(*frm).y()) << "above the page";
}

INSTANTIATE_TEST_SUITE_P(Login, Sheet,
                         ::testing::Values(SheetCase{"Arabic", 0, true}, SheetCase{"English", 1, true},
                                           SheetCase{"EnglishNobodyLoggedIn", 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Enter moves the focus from control to control of the window as Tab does, round the visible sheet; it
// never reaches the hidden sheet or the panel's buttons, which a click does not focus either.
class MainWindowEnterKey : public MainWindow, public ::testing::WithParamInterface<int> {};

// The expected path is not written down. Tab is used as the reference at each step, so controls
// can be added to a sheet without changing this test.
TEST_P(MainWindowEnterKey, MovesLikeTabAndNeverToThePanel) {
  const int language = GetParam();
  const auto frm = open(validLogin(language));
  QWidget* hiddenSheet = control<QWidget>(*frm, language == 0 ? "EnglishSheet" : "ArabicSheet");
  QWidget* tabBar = control<QTabWidget>(*frm, "PageControl1")->tabBar();
  frm->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frm.get()));
  tabBar->setFocus();

  // Stops the loop if the focus never comes back to the tab bar, for instance when it circles
  // among a few controls.
  constexpr int kMaxSteps = 500;
  int steps = 0;
  do {
    // Each step is walked twice. Tab shows where the focus should go, the focus is put back, and
    // Return must then reach the same control. The next step starts from there.
    QWidget* from = frm->focusWidget();
    ASSERT_NE(from, nullptr);
    QTest::keyClick(from, Qt::Key_Tab);
    QWidget* byTab = frm->focusWidget();
    from->setFocus();
    QTest::keyClick(from, Qt::Key_Return);
    // An ASSERT, because once the two keys disagree the later steps would no longer follow the Tab
    // order.
    ASSERT_EQ(frm->focusWidget(), byTab) << "step " << steps << " from " << from->objectName().toStdString();
    EXPECT_FALSE(control<QWidget>(*frm, "Panel1")->isAncestorOf(byTab));
    EXPECT_FALSE(hiddenSheet->isAncestorOf(byTab));
    ++steps;
  } while (frm->focusWidget() != tabBar && steps < kMaxSteps);
  // The loop ends either here or at the step limit; this check tells the two apart.
  EXPECT_EQ(frm->focusWidget(), tabBar) << "Enter went round the window";
  // If Tab left the focus on the tab bar, the loop would end after a single step and the check
  // above would still pass.
  EXPECT_GT(steps, 1) << "Enter reached no control of the sheet";

  for (QPushButton* button : {control<QPushButton>(*frm, "Button1"), control<QPushButton>(*frm, "Button2"),
                              control<QPushButton>(*frm, "Button5"), control<QPushButton>(*frm, "Button3")}) {
    // Pressed, and released off the button so that its command does not run.
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-1, -1));
    // The focus was on the tab bar when the loop ended, so finding it there after each click shows
    // that the button did not take it.
    EXPECT_EQ(frm->focusWidget(), tabBar) << button->text().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Sheet, MainWindowEnterKey, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Arabic" : "English"; });

}  // namespace
}  // namespace formstest
