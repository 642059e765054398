// SPDX-License-Identifier: MIT
#include "platform/ui/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace platform::ui {

// Pushes or pops one entry of Qt's override cursor stack, so calls must stay balanced.
void showWaitCursor(bool busy) {
  if (busy) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    return;
  }
  QGuiApplication::restoreOverrideCursor();
}

}  // namespace platform::ui
