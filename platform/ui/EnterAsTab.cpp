// SPDX-License-Identifier: MIT
#include "platform/ui/EnterAsTab.h"

#include <exception>
#include <utility>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace platform::ui {

namespace {

bool isEnter(const QKeyEvent& key) {
  return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

bool isTabStop(const QWidget& window, const QWidget& widget) {
  return widget.window() == &window && (widget.focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
         widget.isVisibleTo(&window) && widget.isEnabled() && !widget.focusProxy();
}

}  // namespace

KeyPreview::KeyPreview(QWidget& window, Handler handler)
    : QObject(&window), window_(window), handler_(std::move(handler)) {
  // The application sees an event before the widget it is sent to; the window alone would see only
  // the keys its controls leave unhandled.
  qApp->installEventFilter(this);
}

bool KeyPreview::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  auto* target = static_cast<QWidget*>(watched);
  // An unhandled key travels on to the parents; the window previews it once, at the focused control.
  QWidget* focused = window_.focusWidget() ? window_.focusWidget() : &window_;
  if (target != focused || target->window() != &window_) return false;
  return handler_(*target, *static_cast<QKeyEvent*>(event));
}

bool enterAsTab(QWidget& window, QWidget& focused, const QKeyEvent& key) {
  if (!isEnter(key)) return false;
  if (auto* button = qobject_cast<QPushButton*>(&focused)) {
    button->click();
    return true;
  }
  try {
    focusNextTabStop(window, focused);
  } catch (const std::exception&) {
    // A control that refuses to give up the focus keeps it; the Enter key stays discarded.
  }
  return true;
}

void focusNextTabStop(QWidget& window, QWidget& from) {
  for (QWidget* next = from.nextInFocusChain(); next && next != &from; next = next->nextInFocusChain()) {
    if (isTabStop(window, *next)) {
      next->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

}  // namespace platform::ui
