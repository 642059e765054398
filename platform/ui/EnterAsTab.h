// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

#include <QObject>

class QKeyEvent;
class QWidget;

namespace platform::ui {

/// Key preview: the window sees each key pressed in one of its controls before the control does. The
/// handler gets the focused control and the key and returns true to discard the key.
class KeyPreview : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<bool(QWidget& focused, const QKeyEvent& key)>;
  /// Lives as long as `window`.
  KeyPreview(QWidget& window, Handler handler);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& window_;
  Handler handler_;
};

/// Enter as Tab, for a key-preview handler: Enter (or the keypad's Enter) on a focused push button
/// presses it; elsewhere it moves the focus to the next tab stop of `window`, as Tab would. Returns true
/// when the key was Enter (which is then discarded); every other key is left alone.
bool enterAsTab(QWidget& window, QWidget& focused, const QKeyEvent& key);

/// Moves the focus from `from` to the next control of `window` in tab order that takes the focus by Tab.
void focusNextTabStop(QWidget& window, QWidget& from);

}  // namespace platform::ui
