// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>
#include <QString>

class QTabWidget;

namespace platform::ui {

/// A line of status in the unused part of a page control's tab row: it follows the tab bar wherever the
/// page control puts it, shows as much of its text as fits (the rest cut with an ellipsis) and tells
/// when it is clicked, so that its owner can show the whole text.
class TabRowStatus : public QLabel {
  Q_OBJECT

 public:
  explicit TabRowStatus(QTabWidget& pages);

  /// The whole text; the label shows what of it fits.
  void setWholeText(const QString& text);
  const QString& wholeText() const { return whole_; }

 signals:
  void clicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void place();
  void showFitting();

  QTabWidget& pages_;
  QString whole_;
};

}  // namespace platform::ui
