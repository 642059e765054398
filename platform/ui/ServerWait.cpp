// SPDX-License-Identifier: MIT
#include "platform/ui/ServerWait.h"

#include <exception>
#include <memory>
#include <thread>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/ui/Application.h"
#include "platform/ui/FormStyle.h"

namespace platform::ui {

namespace {

// Keeps the windows painting while a blocking call runs on a worker thread. run() starts the
// worker, installs an application-wide event filter and spins a local event loop until the worker
// posts its quit; a single-shot timer brings up the indicator if the call lasts long enough. The
// filter drops user input and turns a close of the main window into a cancel. Everything but the
// exchange itself happens on the calling thread, so the flags need no lock.
const QString kWaiting = QStringLiteral("بانتظار رد خادم الغرفة التجارية ...");
constexpr std::chrono::milliseconds kIndicatorDelay{600};
constexpr QSize kIndicatorSize{300, 64};

/// What a user does with keys, mouse, wheel or touch; none of it reaches a window while waiting.
bool isUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

}  // namespace

ServerWait::ServerWait(std::function<void()> cancel, QObject* parent)
    : QObject(parent), cancel_(std::move(cancel)), delay_(kIndicatorDelay) {}

ServerWait::~ServerWait() {
  // The indicator has no parent to delete it; the QPointer is null when none is up, and deleting
  // null does nothing.
  delete indicator_.data();
}

void ServerWait::setMainWindow(QWidget* window) {
  mainWindow_ = window;
}

void ServerWait::setIndicatorDelay(std::chrono::milliseconds delay) {
  delay_ = delay;
}

void ServerWait::run(const std::function<void()>& exchange) {
  // Only user input arrives here while waiting, and it is swallowed: no second exchange can start.
  if (waiting_) return exchange();
  waiting_ = true;
  mainWindowClosed_ = false;
  Application& application = Application::instance();
  application.setWaiting(true);
  QEventLoop loop;
  std::exception_ptr failure;
  qApp->installEventFilter(this);
  QTimer indicatorTimer;
  indicatorTimer.setSingleShot(true);
  connect(&indicatorTimer, &QTimer::timeout, this, &ServerWait::showIndicator);
  indicatorTimer.start(delay_);
  // The lambda captures locals of run() by reference, which holds only because run() joins the
  // worker before it returns. An exception must not leave the thread function, or the program
  // would terminate, so it is carried over in `failure`.
  std::thread worker([&] {
    try {
      exchange();
    } catch (...) {
      failure = std::current_exception();
    }
    // Queued: the loop ends on this thread once it runs.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // A quit posted before the loop starts is not lost: it waits in this thread's event queue until
  // exec() delivers it.
  loop.exec();
  // After the join `failure` can be read without a lock.
  worker.join();
  indicatorTimer.stop();
  qApp->removeEventFilter(this);
  delete indicator_.data();
  waiting_ = false;
  application.setWaiting(false);
  // Checked before `failure`, so the error of an exchange broken off by the close is dropped.
  if (mainWindowClosed_) Application::abort();
  if (failure) std::rethrow_exception(failure);
}

void ServerWait::showIndicator() {
  auto indicator = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint |
                                                          Qt::WindowDoesNotAcceptFocus);
  indicator->setObjectName(QStringLiteral("serverWait"));
  indicator->setAttribute(Qt::WA_ShowWithoutActivating);
  setUpForm(*indicator, kIndicatorSize);
  auto* layout = new QVBoxLayout(indicator.get());
  auto* label = new QLabel(kWaiting);
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  auto* busy = new QProgressBar;
  busy->setRange(0, 0);  // moves without a known end
  busy->setTextVisible(false);
  layout->addWidget(busy);
  const QWidget* over = QApplication::activeWindow() ? QApplication::activeWindow() : mainWindow_.data();
  const QRect area = over && over->isVisible() ? over->frameGeometry() : QRect();
  // Centre on centre: a frame at (100, 100) of 1000 by 600 has its centre at (599, 399), a 300 by
  // 64 indicator at (149, 31), so it moves to (450, 368).
  if (area.isValid()) indicator->move(area.center() - indicator->rect().center());
  indicator->show();
  indicator_ = indicator.release();
  emit indicatorShown();
}

bool ServerWait::eventFilter(QObject* watched, QEvent* event) {
  if (isUserInput(event->type())) return true;
  if (event->type() != QEvent::Close || !watched->isWidgetType()) return false;
  if (!static_cast<QWidget*>(watched)->isWindow()) return false;
  // With no main window set, every window's close is refused here.
  if (watched != mainWindow_) {
    event->ignore();
    return true;
  }
  // The main window closes: break the exchange off so that the command ends and the program with it.
  mainWindowClosed_ = true;
  // Only asks for the end; run() keeps looping until the worker has returned.
  cancel_();
  return false;
}

}  // namespace platform::ui
