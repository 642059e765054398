// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include <QLineEdit>
#include <QPointer>

#include "platform/ui/DataSource.h"
#include "platform/ui/Formats.h"

namespace platform::ui {

/// A one-line box that edits one field of a data source's current row. Without the focus it shows the
/// field's display text; with the focus its edit text. A text field limits the length to its size; an
/// integer field takes only + - and digits, a number field also a decimal point and E or e (other
/// characters beep). The first change of a viewed record puts it into editing. The typed text is written
/// when the box is left; a conversion error goes to the application's error box and the box keeps the
/// focus with its text selected. Escape reverts to the field's value and selects it. Unchanged text is
/// never written. While the dataset is closed or has no row the box is empty and takes no input.
class InputBox : public QLineEdit, private PendingEditor {
  Q_OBJECT

 public:
  explicit InputBox(QWidget* parent = nullptr);
  ~InputBox() override;

  void bind(DataSource* source, const QString& fieldName);
  DataSource* dataSource() const { return source_; }
  const QString& dataField() const { return fieldName_; }
  /// The bound field while its dataset is open.
  data::Field* field() const;

  /// A read-only box shows its field and cannot change it. Hides QLineEdit::setReadOnly, which the box
  /// drives itself (it is also read-only without a row and for derived fields).
  void setReadOnly(bool readOnly);
  bool isReadOnly() const { return readOnly_; }

  /// The field's alignment unless one is set here.
  void setFieldAlignment(std::optional<data::Alignment> alignment);
  /// The widget's own layout direction unless one is set here.
  void setDirection(std::optional<Direction> direction);

  /// Reloads the text from the field, dropping what was typed.
  void reset();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void writePending() override;
  void write();
  void load();
  void updateReadOnly();
  void onStateChanged();
  void onFieldChanged(data::Field* changed);
  void onTextEdited();
  bool canModify() const;
  /// Automatic editing before a change; false (after showing the error) when the record cannot be edited.
  bool startEditing();
  bool hasPendingText() const { return showingEditText_ && text() != loadedText_; }
  static bool changesText(const QKeyEvent& event);

  QPointer<DataSource> source_;
  QString fieldName_;
  bool readOnly_ = false;
  std::optional<data::Alignment> alignment_;
  std::optional<Direction> direction_;
  bool showingEditText_ = false;
  QString loadedText_;
};

}  // namespace platform::ui
