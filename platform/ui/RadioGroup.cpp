// SPDX-License-Identifier: MIT
#include "platform/ui/RadioGroup.h"

#include <algorithm>

#include <QButtonGroup>
#include <QRadioButton>

namespace platform::ui {

namespace {

// Space around the buttons inside the box, in pixels.
constexpr int kSideMargin = 8;
constexpr int kBottomMargin = 5;

}  // namespace

RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent), group_(new QButtonGroup(this)) {
  group_->setExclusive(true);
  connect(group_, &QButtonGroup::idToggled, this, [this] { updateTabStops(); });
}

void RadioGroup::setItems(const QStringList& items) {
  for (QRadioButton* button : buttons_) delete button;
  buttons_.clear();
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    group_->addButton(button, i);
    buttons_.push_back(button);
    button->show();
  }
  arrange();
  updateTabStops();
}

QStringList RadioGroup::items() const {
  QStringList texts;
  for (const QRadioButton* button : buttons_) texts << button->text();
  return texts;
}

int RadioGroup::itemIndex() const {
  return group_->checkedId();
}

void RadioGroup::setItemIndex(int index) {
  if (index >= 0 && index < static_cast<int>(buttons_.size())) {
    buttons_[index]->setChecked(true);
    return;
  }
  // An exclusive group keeps its checked button; leaving exclusivity for a moment clears it.
  group_->setExclusive(false);
  if (QAbstractButton* checked = group_->checkedButton()) checked->setChecked(false);
  group_->setExclusive(true);
  updateTabStops();
}

QRadioButton* RadioGroup::button(int index) const {
  return index >= 0 && index < static_cast<int>(buttons_.size()) ? buttons_[index] : nullptr;
}

void RadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  arrange();
}

// One line per item, sharing the height under the caption line evenly; the buttons span the width, so
// right to left puts each circle at the right edge.
void RadioGroup::arrange() {
  if (buttons_.empty()) return;
  const int count = static_cast<int>(buttons_.size());
  const int lineHeight = fontMetrics().height();
  const int free = height() - lineHeight - kBottomMargin;
  const int buttonHeight = free / count;
  const int top = lineHeight + 1 + (free % count) / 2;
  for (int i = 0; i < count; ++i)
    buttons_[i]->setGeometry(kSideMargin, top + i * buttonHeight, width() - 2 * kSideMargin, buttonHeight);
}

void RadioGroup::updateTabStops() {
  const int chosen = std::max(itemIndex(), 0);
  for (int i = 0; i < static_cast<int>(buttons_.size()); ++i)
    buttons_[i]->setFocusPolicy(i == chosen ? Qt::StrongFocus : Qt::ClickFocus);
}

}  // namespace platform::ui
