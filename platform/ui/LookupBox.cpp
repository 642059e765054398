// SPDX-License-Identifier: MIT
#include "platform/ui/LookupBox.h"

#include <charconv>
#include <string>

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QListView>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QWheelEvent>

#include "platform/ui/Application.h"

namespace platform::ui {

/// The list's result texts, read row by row from the dataset when the view asks (no copy of the list).
class LookupListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  // The model keeps plain pointers to the dataset and the field, so it must be reset whenever the
  // list source offers others. The row count is taken once here and stays fixed until the next
  // reset.
  void reset(const data::DataSet* list, const data::Field* result, Qt::Alignment alignment) {
    beginResetModel();
    list_ = list;
    result_ = result;
    alignment_ = alignment;
    rows_ = list != nullptr && list->isActive() && result != nullptr ? list->recordCount() : 0;
    endResetModel();
  }

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }

  QVariant data(const QModelIndex& index, int role) const override {
    // rows_ is above 0 only with an active list and a result field, so a row that passes this test
    // may use both pointers unchecked.
    if (!index.isValid() || index.row() >= rows_) return {};
    if (role == Qt::DisplayRole) return displayText(*result_, list_->valueAt(index.row(), result_->index()));
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(alignment_);
    return {};
  }

 private:
  const data::DataSet* list_ = nullptr;
  const data::Field* result_ = nullptr;
  Qt::Alignment alignment_;
  int rows_ = 0;
};

namespace {

/// The integer a key text stands for, only when the text is that integer written in decimal.
std::optional<std::int32_t> canonicalInteger(const std::string& text) {
  std::int32_t n = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || ptr != text.data() + text.size() || std::to_string(n) != text) return std::nullopt;
  return n;
}

}  // namespace

LookupBox::LookupBox(QWidget* parent) : QComboBox(parent), model_(new LookupListModel(this)) {
  setModel(model_);
  // Sizing to the contents would read every row of a long list.
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // Lets the view measure one row and take the rest to be the same size, which spares reading a
  // long list.
  if (auto* list = qobject_cast<QListView*>(view())) list->setUniformItemSizes(true);
  // QComboBox emits activated for the user's choice, not for setCurrentIndex, so refresh() can
  // move the index without picking a row.
  connect(this, &QComboBox::activated, this, [this](int row) { pick(row); });
  refresh();
}

LookupBox::~LookupBox() = default;

void LookupBox::bind(DataSource* source, const QString& fieldName) {
  if (source_) disconnect(source_, nullptr, this, nullptr);
  source_ = source;
  fieldName_ = fieldName;
  if (source_) {
    connect(source_, &DataSource::stateChanged, this, &LookupBox::refresh);
    connect(source_, &DataSource::recordChanged, this, &LookupBox::refresh);
    connect(source_, &DataSource::dataSetChanged, this, &LookupBox::refresh);
    connect(source_, &DataSource::fieldChanged, this, &LookupBox::onFieldChanged);
  }
  refresh();
}

void LookupBox::setList(DataSource* list, const QString& keyField, const QString& resultField) {
  if (list_) disconnect(list_, nullptr, this, nullptr);
  list_ = list;
  keyField_ = keyField;
  resultField_ = resultField;
  if (list_) {
    connect(list_, &DataSource::stateChanged, this, &LookupBox::resetModel);
    connect(list_, &DataSource::dataSetChanged, this, &LookupBox::resetModel);
    // A move of the list's current row is frequent and gets the cheaper check in
    // onListRecordChanged() instead of a full reset.
    connect(list_, &DataSource::recordChanged, this, &LookupBox::onListRecordChanged);
  }
  resetModel();
}

void LookupBox::setKeyMode(KeyMode mode) {
  // The mode affects how keys are matched, not the texts in the list, so the model needs no reset.
  keyMode_ = mode;
  refresh();
}

void LookupBox::setDirection(std::optional<Direction> direction) {
  direction_ = direction;
  if (direction_) {
    setLayoutDirection(qtDirection(*direction_));
    view()->setLayoutDirection(qtDirection(*direction_));
  } else {
    unsetLayoutDirection();
    view()->unsetLayoutDirection();
  }
  // The model holds an absolute alignment worked out from the direction, so it has to be given a
  // new one.
  resetModel();
}

Direction LookupBox::direction() const {
  return direction_.value_or(inheritedDirection(*this));
}

void LookupBox::setReadOnly(bool readOnly) {
  // No refresh is needed: canModify() reads the flag each time a popup, key or pick asks for it.
  readOnly_ = readOnly;
}

data::Field* LookupBox::field() const {
  return source_ ? source_->field(fieldName_) : nullptr;
}

bool LookupBox::canModify() const {
  const data::Field* f = field();
  return !readOnly_ && f != nullptr && f->kind() == data::FieldKind::Data && !f->readOnly &&
         source_->hasRecord() && !source_->isReadOnly();
}

Qt::Alignment LookupBox::textAlignment() const {
  // Unlike fieldAlignment(), a result field without an alignment goes left whatever its type, so
  // an unaligned number is not set to the right.
  const data::Field* result = list_ ? list_->field(resultField_) : nullptr;
  const data::Alignment logical = result == nullptr || result->alignment == data::Alignment::None
                                      ? data::Alignment::Left
                                      : result->alignment;
  return visualAlignment(logical, direction());
}

void LookupBox::resetModel() {
  data::DataSet* list = list_ ? list_->dataSet() : nullptr;
  model_->reset(list, list_ ? list_->field(resultField_) : nullptr, textAlignment());
  // Kept for onListRecordChanged(), which resets the model only when the list's count differs from
  // this one.
  listRows_ = model_->rowCount({});
  refresh();
}

void LookupBox::onListRecordChanged() {
  // Moving the list's current row changes nothing shown; added or removed rows do.
  const data::DataSet* list = list_ ? list_->dataSet() : nullptr;
  const int rows = list != nullptr && list->isActive() ? list->recordCount() : 0;
  if (rows != listRows_) resetModel();
}

void LookupBox::onFieldChanged(data::Field* changed) {
  // A null field stands for no particular one, so it refreshes as well.
  if (changed == nullptr || changed == field()) refresh();
}

data::Value LookupBox::keyForList(const data::Value& fieldValue) const {
  // A stored 12 is looked up as the text "12". This is the reverse of canonicalInteger(): a key
  // "012" stored as 12 would not be found again, which is why such a key cannot be picked.
  if (keyMode_ == KeyMode::IntegerFromText) {
    if (const auto* n = std::get_if<std::int32_t>(&fieldValue)) return std::to_string(*n);
  }
  return fieldValue;
}

// Needs a list with an open dataset, a bound field and a row in range; pick() checks these first.
// The key is returned as a copy, so it stays valid when the list moves afterwards.
data::Value LookupBox::keyForField(int row) const {
  const data::DataSet& list = *list_->dataSet();
  const data::Field& key = list.field(keyField_.toStdString());
  const data::Value& value = list.valueAt(row, key.index());
  if (keyMode_ != KeyMode::IntegerFromText) return value;
  if (const auto* text = std::get_if<std::string>(&value)) {
    if (const auto n = canonicalInteger(*text)) return *n;
    throw conversionError(*field(), QString::fromStdString(*text));
  }
  return value;
}

void LookupBox::refresh() {
  // Cleared first, so a missing field, record, value or matching row leaves the box empty without
  // a branch of its own.
  shownText_.clear();
  shownRow_.reset();
  const data::Field* f = field();
  const data::DataSet* list = list_ ? list_->dataSet() : nullptr;
  const data::Field* result = list_ ? list_->field(resultField_) : nullptr;
  if (f != nullptr && source_->hasRecord() && !f->isNull() && result != nullptr) {
    shownRow_ = list->findRow(keyField_.toStdString(), keyForList(f->value()));
    if (shownRow_) shownText_ = displayText(*result, list->valueAt(*shownRow_, result->index()));
  }
  {
    // Keeps this programmatic index change from reaching listeners as a change of selection; -1
    // selects no row.
    const QSignalBlocker blocker(this);
    setCurrentIndex(shownRow_.value_or(-1));
  }
  // paintEvent() draws shownText_, which can change while the index stays the same, so the repaint
  // is asked for explicitly.
  update();
}

bool LookupBox::pick(int row) {
  const data::DataSet* list = list_ ? list_->dataSet() : nullptr;
  // By the time activated arrives, QComboBox has already moved its own index; refresh() puts it
  // back on the row that matches the field.
  if (!canModify() || list == nullptr || row < 0 || row >= model_->rowCount({})) {
    refresh();
    return false;
  }
  bool ok = false;
  Application::instance().guard([&] {
    // The key is converted before anything changes, so a refused key leaves the record, the list's
    // position and the field alone. edit() comes before moveTo() for the same reason: if the
    // record cannot be edited, the list has not moved.
    data::Value key = keyForField(row);
    source_->edit();
    list_->dataSet()->moveTo(row);
    field()->setValue(std::move(key));
    ok = true;
  });
  // Runs after success and failure alike: the box shows what the field holds now, not the row that
  // was clicked.
  refresh();
  return ok;
}

void LookupBox::showPopup() {
  if (!canModify()) return;
  {
    // Sets the index to the shown row again so that the list opens on it, or on no row when the
    // box shows nothing.
    const QSignalBlocker blocker(this);
    setCurrentIndex(shownRow_.value_or(-1));
  }
  QComboBox::showPopup();
}

void LookupBox::paintEvent(QPaintEvent* /*event*/) {
  // The style draws the frame and the text; the text is this box's own, with the list's alignment.
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  // Fills in the current item's text and icon; the icon is cleared and the text replaced by
  // shownText_ before the label is drawn.
  initStyleOption(&option);
  option.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  // The text is cut to the edit field less one pixel on either side: a field 120 pixels wide
  // leaves 118.
  const QRect area =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  // The style sets the text one pixel in from either side of the edit field.
  option.currentText = elidedText(fontMetrics(), shownText_, area.width() - 2);
  option.textAlignment = textAlignment();
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void LookupBox::keyPressEvent(QKeyEvent* event) {
  // QComboBox would move its selection on arrows and letters. An ignored key goes on to the parent
  // widget instead.
  if (!canModify()) {
    event->ignore();
    return;
  }
  QComboBox::keyPressEvent(event);
}

void LookupBox::wheelEvent(QWheelEvent* event) {
  // Scrolling over a closed box must not change the certificate.
  event->ignore();
}

}  // namespace platform::ui
