// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

#include <QImage>
#include <QLabel>

namespace platform::ui {

/// A label that shows a drawn picture, drawn the first time the label is painted: a window built
/// before it is seen (behind the login dialog, or on a page not yet chosen) does not pay for it.
class DeferredPicture : public QLabel {
  Q_OBJECT

 public:
  using Draw = std::function<QImage()>;
  DeferredPicture(Draw draw, QWidget* parent = nullptr);

  /// Draws the picture now, unless it has been drawn.
  void ensureDrawn();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Draw draw_;
};

}  // namespace platform::ui
