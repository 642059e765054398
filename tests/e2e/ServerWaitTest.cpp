// SPDX-License-Identifier: MIT
// The window while the chamber's server is awaited: it keeps painting, shows after a moment that it
// waits, takes no click meanwhile, keeps the order of the requests, and a closed main window ends the
// program.
#include <signal.h>

#include <QEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "platform/ui/ServerWait.h"
#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

using platform::data::DataSetState;
using platform::ui::ServerWait;

/// Holds the server's answers while alive: the server process stands still until released.
class HeldAnswers {
 public:
  explicit HeldAnswers(const testsupport::ServerProcess& server) : pid_(server.pid()) {
    ::kill(pid_, SIGSTOP);
  }
  ~HeldAnswers() { release(); }
  HeldAnswers(const HeldAnswers&) = delete;
  HeldAnswers& operator=(const HeldAnswers&) = delete;

  void release() {
    if (!held_) return;
    held_ = false;
    ::kill(pid_, SIGCONT);
  }

 private:
  pid_t pid_;
  bool held_ = true;
};

/// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

class Waiting : public E2eTest {
 protected:
  ServerWait& waitOf(TfrmMain& main) {
    auto* wait = main.findChild<ServerWait*>(QStringLiteral("serverWait"));
    EXPECT_NE(wait, nullptr);
    return *wait;
  }
};

// A prompt answer brings no indicator; a held one brings it while it is held, and meanwhile the window
// paints and a click on another command does nothing.
TEST_F(Waiting, TheIndicatorComesWhileAnAnswerIsHeldAndNotForAPromptOne) {
  auto main = startClient(kArabic);
  main->show();
  ServerWait& wait = waitOf(*main);
  std::vector<std::string> events;
  QSignalSpy shown(&wait, &ServerWait::indicatorShown);

  click(control<QPushButton>(*main, "Button1"));  // eight lists and the record, answered at once
  EXPECT_EQ(shown.count(), 0) << "no indicator for prompt answers";
  ASSERT_EQ(main->data().ClientDataSet1.state(), DataSetState::Insert);

  const Requests before = requestsOf(server);
  HeldAnswers held(server);
  PaintCounter painted(*control<QWidget>(*main, "Panel1"));
  QSignalSpy otherCommand(control<QPushButton>(*main, "Button2"), &QPushButton::clicked);
  bool indicatorVisible = false;
  QObject::connect(&wait, &ServerWait::indicatorShown, main.get(), [&] {
    events.push_back("indicator shown");
    indicatorVisible = wait.indicator() != nullptr && wait.indicator()->isVisible();
    const int paintsBefore = painted.paints;
    control<QWidget>(*main, "Panel1")->update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return painted.paints > paintsBefore; }, 10000))
        << "the window paints while waiting";
    QTest::mouseClick(control<QPushButton>(*main, "Button2"), Qt::LeftButton);
    events.push_back("answer released");
    held.release();
  });
  click(control<QPushButton>(*main, "Button1"));  // the record again: one request, held
  events.push_back("command done");

  EXPECT_EQ(events, (std::vector<std::string>{"indicator shown", "answer released", "command done"}));
  EXPECT_TRUE(indicatorVisible);
  EXPECT_EQ(wait.indicator(), nullptr) << "gone with the answer";
  EXPECT_EQ(otherCommand.count(), 0) << "nothing else can be clicked while waiting";
  EXPECT_TRUE(user.errors().empty());
  EXPECT_TRUE(user.dialogs.empty());
  EXPECT_EQ(main->data().ClientDataSet1.state(), DataSetState::Insert);
  EXPECT_EQ(since(server, before), (Requests{{"open DataSetProvider1", 1}}));
}

// Closing the main window while the server is awaited ends the command at once, silently, and the
// program with it; the held answer is never needed.
TEST_F(Waiting, ClosingTheMainWindowWhileWaitingEndsTheProgram) {
  auto main = startClient(kArabic);
  main->show();
  ServerWait& wait = waitOf(*main);
  click(control<QPushButton>(*main, "Button1"));
  ASSERT_EQ(main->data().ClientDataSet1.state(), DataSetState::Insert);

  HeldAnswers held(server);
  QObject::connect(&wait, &ServerWait::indicatorShown, main.get(), [&] { main->close(); });
  bool commandEnded = false;
  QTimer::singleShot(0, main.get(), [&] {
    click(control<QPushButton>(*main, "Button1"));
    commandEnded = true;
  });
  EXPECT_EQ(application.exec(), 0);

  EXPECT_TRUE(commandEnded);
  EXPECT_TRUE(application.quitRequested());
  EXPECT_FALSE(main->isVisible());
  EXPECT_TRUE(user.errors().empty()) << "no error box after the window closed";
  EXPECT_TRUE(user.messages().empty());
}

}  // namespace
}  // namespace e2e
