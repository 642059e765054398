// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include <QPointer>
#include <QTextOption>
#include <QWidget>

#include "platform/ui/DataSource.h"
#include "platform/ui/Formats.h"

namespace platform::ui {

/// Shows a field's display text on one line, at the top of its area a blank's width from its sides, cut
/// with an ellipsis when it does not fit. A text reads in its own direction. It cannot be edited and never takes the focus. Its background is transparent unless
/// autoFillBackground is set.
class DisplayBox : public QWidget {
  Q_OBJECT

 public:
  explicit DisplayBox(QWidget* parent = nullptr);

  void bind(DataSource* source, const QString& fieldName);
  DataSource* dataSource() const { return source_; }
  const QString& dataField() const { return fieldName_; }

  /// Left unless set; logical, see Direction.
  void setAlignment(data::Alignment alignment);
  /// The widget's own layout direction unless one is set here.
  void setDirection(std::optional<Direction> direction);
  Direction direction() const;

  /// Draws a text too wide for the box in a smaller type, down to a floor, before it cuts it: for a
  /// value that must be read whole in a box drawn for shorter ones.
  void setShrinkToFit(bool shrink) { shrinkToFit_ = shrink; update(); }

  /// What the box shows.
  const QString& text() const { return text_; }
  /// How the text is drawn: its alignment in the text area and its reading direction.
  QTextOption textOption() const;
  /// Where the text is drawn: the box less a blank's width at either side.
  QRect textArea() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  QPointer<DataSource> source_;
  QString fieldName_;
  data::Alignment alignment_ = data::Alignment::Left;
  std::optional<Direction> direction_;
  QString text_;
  bool shrinkToFit_ = false;
};

}  // namespace platform::ui
