// SPDX-License-Identifier: MIT
#include "platform/ui/TabRowStatus.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>

#include "platform/ui/Formats.h"

namespace platform::ui {

namespace {
// The status keeps this far from the tab and from the row's end.
constexpr int kMargin = 6;
}  // namespace

// The label is a child of the page control, not of the tab bar, so it learns of the bar's moves
// only through the event filter installed here.
TabRowStatus::TabRowStatus(QTabWidget& pages) : QLabel(&pages), pages_(pages) {
  // AlignAbsolute keeps the text at the right even in a right-to-left layout, where Qt would
  // otherwise mirror it.
  setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
  setCursor(Qt::PointingHandCursor);
  pages_.tabBar()->installEventFilter(this);
}

void TabRowStatus::setWholeText(const QString& text) {
  whole_ = text;
  showFitting();
}

bool TabRowStatus::eventFilter(QObject* /*watched*/, QEvent* event) {
  if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)
    place();
  return false;
}

void TabRowStatus::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  showFitting();
}

void TabRowStatus::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // A release after dragging off the label is no click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

// Takes the wider side of the row. With pages 400 wide and tabs at x 0 to 149, the label spans 156
// to 393; with tabs at 250 to 399, it spans 6 to 243.
void TabRowStatus::place() {
  const QRect tabs = pages_.tabBar()->geometry();
  const bool tabsOnRight = tabs.center().x() > pages_.width() / 2;
  const int left = tabsOnRight ? kMargin : tabs.right() + 1 + kMargin;
  const int right = tabsOnRight ? tabs.left() - 1 - kMargin : pages_.width() - 1 - kMargin;
  setGeometry(QRect(QPoint(left, tabs.top()), QPoint(right, tabs.bottom())));
  raise();
}

void TabRowStatus::showFitting() {
  const QString shown = elidedText(fontMetrics(), whole_, contentsRect().width());
  // Starts from whole_, so text cut earlier comes back when the label widens.
  if (text() != shown) setText(shown);
}

}  // namespace platform::ui
