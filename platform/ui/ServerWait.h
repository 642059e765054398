// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace platform::ui {

/// Waits for a blocking server exchange without freezing the windows. The exchange runs on a worker
/// thread while this thread keeps painting; meanwhile every key and click is swallowed, so no other command
/// can start and requests stay in the order they were made. After a short moment a small window says
/// that the program waits for the chamber's server. Closing the main window while waiting breaks the
/// exchange off and ends the command silently, so that the program can end; a quit request made before
/// the wait leaves it alone (the next message loop honours it).
class ServerWait : public QObject {
  Q_OBJECT

 public:
  /// `cancel` breaks off the exchange in progress from this thread.
  explicit ServerWait(std::function<void()> cancel, QObject* parent = nullptr);
  ~ServerWait() override;

  /// The window whose closing ends the program; other windows do not close while waiting.
  void setMainWindow(QWidget* window);
  /// How long an exchange runs before the indicator shows.
  void setIndicatorDelay(std::chrono::milliseconds delay);

  /// Runs `exchange` and returns when it is over; throws what it threw, or SilentAbort when the main
  /// window was closed meanwhile.
  void run(const std::function<void()>& exchange);

  /// The indicator while it is shown; nullptr otherwise.
  QWidget* indicator() const { return indicator_; }

 signals:
  /// The indicator has come up.
  void indicatorShown();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showIndicator();

  std::function<void()> cancel_;
  QPointer<QWidget> mainWindow_;
  std::chrono::milliseconds delay_;
  QPointer<QWidget> indicator_;
  bool waiting_ = false;
  bool mainWindowClosed_ = false;
};

}  // namespace platform::ui
