// SPDX-License-Identifier: MIT
#include "platform/ui/DisplayBox.h"

#include <QPainter>
#include <QTextOption>

namespace platform::ui {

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
  option.setTextDirection(qtDirection(direction()));
  option.setWrapMode(QTextOption::NoWrap);
  return option;
}

void DisplayBox::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(rect(), elidedText(fontMetrics(), text_, width()), textOption());
}

}  // namespace platform::ui
