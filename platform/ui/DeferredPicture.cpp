// SPDX-License-Identifier: MIT
#include "platform/ui/DeferredPicture.h"

#include <utility>

#include <QPixmap>

namespace platform::ui {

// Holds the drawing function until the first paint or ensureDrawn() call, then swaps it for the
// pixmap.
DeferredPicture::DeferredPicture(Draw draw, QWidget* parent) : QLabel(parent), draw_(std::move(draw)) {}

void DeferredPicture::ensureDrawn() {
  if (!draw_) return;
  // Emptied before drawing, so draw() runs at most once, even if it throws.
  const Draw draw = std::exchange(draw_, nullptr);
  setPixmap(QPixmap::fromImage(draw()));
}

void DeferredPicture::paintEvent(QPaintEvent* event) {
  ensureDrawn();
  QLabel::paintEvent(event);
}

}  // namespace platform::ui
