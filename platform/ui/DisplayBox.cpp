// SPDX-License-Identifier: MIT
#include "platform/ui/DisplayBox.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QTextOption>

namespace platform::ui {

namespace {
// A blank's width between the text and the box's edges, so that the text never touches a caption beside
// the box.
constexpr int kTextMargin = 3;
}  // namespace

DisplayBox::DisplayBox(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
}

void DisplayBox::bind(DataSource* source, const QString& fieldName) {
  if (source_) disconnect(source_, nullptr, this, nullptr);
  source_ = source;
  fieldName_ = fieldName;
  if (source_) {
    connect(source_, &DataSource::stateChanged, this, &DisplayBox::refresh);
    connect(source_, &DataSource::recordChanged, this, &DisplayBox::refresh);
    connect(source_, &DataSource::dataSetChanged, this, &DisplayBox::refresh);
    // Derived fields change with other fields, so any write may change what is shown.
    connect(source_, &DataSource::fieldChanged, this, &DisplayBox::refresh);
  }
  refresh();
}

void DisplayBox::setAlignment(data::Alignment alignment) {
  alignment_ = alignment;
  update();
}

void DisplayBox::setDirection(std::optional<Direction> direction) {
  direction_ = direction;
  if (direction_) {
    setLayoutDirection(qtDirection(*direction_));
  } else {
    unsetLayoutDirection();
  }
  update();
}

Direction DisplayBox::direction() const {
  return direction_.value_or(inheritedDirection(*this));
}

void DisplayBox::refresh() {
  const data::Field* f = source_ ? source_->field(fieldName_) : nullptr;
  QString shown = f != nullptr && source_->hasRecord() ? displayText(*f) : QString();
  if (shown == text_) return;
  text_ = std::move(shown);
  update();
}

QTextOption DisplayBox::textOption() const {
  const Qt::Alignment horizontal = visualAlignment(alignment_, direction()) & Qt::AlignHorizontal_Mask;
  QTextOption option(horizontal | Qt::AlignAbsolute | Qt::AlignTop);
  // The box's direction places the text; the text reads in its own: a Latin name in a box that reads
  // right to left keeps its final full stop at its end.
  const bool ownLeftToRight = direction() == Direction::LeftToRight || !text_.isRightToLeft();
  option.setTextDirection(ownLeftToRight ? Qt::LeftToRight : Qt::RightToLeft);
  option.setWrapMode(QTextOption::NoWrap);
  return option;
}

QRect DisplayBox::textArea() const {
  return rect().adjusted(kTextMargin, 0, -kTextMargin, 0);
}

void DisplayBox::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  const QRect area = textArea();
  if (shrinkToFit_) {
    // Smaller type, a pixel at a time, while the text does not fit and the type is above its floor.
    constexpr int kSmallestPixels = 8;
    QFont font = painter.font();
    int pixels = QFontInfo(font).pixelSize();
    while (QFontMetrics(font).horizontalAdvance(text_) > area.width() && pixels > kSmallestPixels)
      font.setPixelSize(--pixels);
    painter.setFont(font);
  }
  painter.drawText(area, elidedText(painter.fontMetrics(), text_, area.width()), textOption());
}

}  // namespace platform::ui
