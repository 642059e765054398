// SPDX-License-Identifier: MIT
#pragma once

#include <QGroupBox>
#include <QStringList>
#include <vector>

class QButtonGroup;
class QRadioButton;

namespace platform::ui {

/// A group of mutually exclusive choices in one box, one per line. Only the chosen button is a tab stop,
/// so Tab (and Enter as Tab) passes through the group in one step.
class RadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  explicit RadioGroup(QWidget* parent = nullptr);

  void setItems(const QStringList& items);
  QStringList items() const;
  /// The index of the chosen item, -1 when none is.
  int itemIndex() const;
  void setItemIndex(int index);
  QRadioButton* button(int index) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrange();
  void updateTabStops();

  QButtonGroup* group_;
  std::vector<QRadioButton*> buttons_;
};

}  // namespace platform::ui
