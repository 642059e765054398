// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include <QComboBox>
#include <QPointer>

#include "platform/ui/DataSource.h"
#include "platform/ui/Formats.h"

namespace platform::ui {

class LookupListModel;

/// A drop-down list bound to a field of a data source and to a list (another data source) with a key
/// field and a result field (`Description`). Closed, it shows the result of the list row whose key equals
/// the field's value, and nothing when the field is empty, no row matches, the list is closed or the
/// record has no row. Dropped down, it offers every row's result in the list's order. Picking a row first
/// moves the list onto that row and then writes the row's key into the field, so that the field's change
/// handler finds the picked row as the list's current row. Texts are drawn with the list field's
/// alignment (left where it sets none), mirrored only in the RightToLeft direction.
class LookupBox : public QComboBox {
  Q_OBJECT

 public:
  /// How list keys become field values. IntegerFromText: the list's key is text holding a whole number
  /// and the field is an integer; a picked key is stored as its integer value, and a stored integer shows
  /// the row whose key text is that integer in decimal. A key text that is not exactly an integer written
  /// in decimal (no sign other than '-', no leading zeros or blanks, within 32 bits) is offered but
  /// refused when picked, with the conventional integer conversion error, so that no other number is
  /// ever stored for it.
  enum class KeyMode { Same, IntegerFromText };

  explicit LookupBox(QWidget* parent = nullptr);
  ~LookupBox() override;

  void bind(DataSource* source, const QString& fieldName);
  void setList(DataSource* list, const QString& keyField,
               const QString& resultField = QStringLiteral("Description"));
  void setKeyMode(KeyMode mode);
  /// The widget's own layout direction unless one is set here.
  void setDirection(std::optional<Direction> direction);
  Direction direction() const;
  /// A read-only box only shows.
  void setReadOnly(bool readOnly);
  bool isReadOnly() const { return readOnly_; }

  DataSource* dataSource() const { return source_; }
  DataSource* listSource() const { return list_; }
  const QString& dataField() const { return fieldName_; }

  /// What the closed box shows.
  const QString& shownText() const { return shownText_; }
  /// The list row the closed box shows; nullopt when it shows nothing.
  std::optional<int> shownRow() const { return shownRow_; }

  /// Picks a list row as the user does by the list; false (after showing the error) when the box takes no
  /// input or the key cannot be written.
  bool pick(int row);

  void showPopup() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  data::Field* field() const;
  bool canModify() const;
  void refresh();
  void onFieldChanged(data::Field* changed);
  void onListRecordChanged();
  void resetModel();
  data::Value keyForField(int row) const;
  data::Value keyForList(const data::Value& fieldValue) const;
  Qt::Alignment textAlignment() const;

  QPointer<DataSource> source_;
  QPointer<DataSource> list_;
  QString fieldName_;
  QString keyField_;
  QString resultField_;
  KeyMode keyMode_ = KeyMode::Same;
  std::optional<Direction> direction_;
  bool readOnly_ = false;
  LookupListModel* model_ = nullptr;
  int listRows_ = -1;
  QString shownText_;
  std::optional<int> shownRow_;
};

}  // namespace platform::ui
