// SPDX-License-Identifier: MIT
#include "platform/ui/InputBox.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>

#include "platform/ui/Application.h"

namespace platform::ui {

namespace {
/// QLineEdit's own limit, for fields without a size.
constexpr int kUnlimitedLength = 32767;
}  // namespace

InputBox::InputBox(QWidget* parent) : QLineEdit(parent) {
  // QLineEdit emits textEdited for the user's changes but not for setText, so the setText in
  // load() does not come back here as an edit.
  connect(this, &QLineEdit::textEdited, this, &InputBox::onTextEdited);
  load();
}

InputBox::~InputBox() {
  // The QPointer is null when the source was destroyed before the box; there is then nothing to
  // unregister from.
  if (source_) source_->removePendingEditor(this);
}

void InputBox::bind(DataSource* source, const QString& fieldName) {
  // The old source is let go while source_ still points to it; otherwise its signals would keep
  // reloading a box that now shows another field.
  if (source_) {
    disconnect(source_, nullptr, this, nullptr);
    source_->removePendingEditor(this);
  }
  source_ = source;
  fieldName_ = fieldName;
  if (source_) {
    source_->addPendingEditor(this);
    connect(source_, &DataSource::stateChanged, this, &InputBox::onStateChanged);
    connect(source_, &DataSource::recordChanged, this, &InputBox::load);
    connect(source_, &DataSource::dataSetChanged, this, &InputBox::load);
    connect(source_, &DataSource::fieldChanged, this, &InputBox::onFieldChanged);
  }
  // Text typed under the old binding and not yet written is dropped here; it reaches neither the
  // old field nor the new one.
  load();
}

data::Field* InputBox::field() const {
  return source_ ? source_->field(fieldName_) : nullptr;
}

void InputBox::setReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  updateReadOnly();
}

void InputBox::setFieldAlignment(std::optional<data::Alignment> alignment) {
  alignment_ = alignment;
  load();
}

void InputBox::setDirection(std::optional<Direction> direction) {
  direction_ = direction;
  if (direction_) {
    setLayoutDirection(qtDirection(*direction_));
  } else {
    unsetLayoutDirection();
  }
  load();
}

void InputBox::reset() {
  load();
}

// A non-null field proves that source_ is set, so the later tests may use source_ without checking
// it.
bool InputBox::canModify() const {
  const data::Field* f = field();
  return !readOnly_ && f != nullptr && f->kind() == data::FieldKind::Data && !f->readOnly &&
         source_->hasRecord() && !source_->isReadOnly();
}

void InputBox::updateReadOnly() {
  QLineEdit::setReadOnly(!canModify());
}

void InputBox::load() {
  // Only the box with the focus shows the plain text. The focus may have left it while its window was
  // inactive (a send's notice, the list of certificates), which sends it no focus-out; it comes back with
  // a focus-in.
  if (showingEditText_ && !hasFocus() && !hasPendingText()) showingEditText_ = false;
  const data::Field* f = field();
  const Direction direction = direction_.value_or(inheritedDirection(*this));
  const bool sized = f != nullptr &&
                     (f->type() == data::FieldType::Text || f->type() == data::FieldType::Text8) &&
                     f->size() > 0;
  // A text field of size 20 takes 20 characters; size 0 or any other type gets 32767. The limit is
  // set before the text because QLineEdit cuts text to the limit in force.
  setMaxLength(sized ? f->size() : kUnlimitedLength);
  const data::Alignment logical =
      alignment_.value_or(f != nullptr ? fieldAlignment(*f) : data::Alignment::Left);
  setAlignment(visualAlignment(logical, direction));
  updateReadOnly();
  QString shown;
  if (f != nullptr && source_->hasRecord()) shown = showingEditText_ ? ui::editText(*f) : ui::displayText(*f);
  // This is the baseline for hasPendingText(): text counts as typed only while it differs from
  // what was loaded last.
  loadedText_ = shown;
  // Setting equal text would still drop the selection and move the cursor.
  if (text() != shown) setText(shown);
}

void InputBox::onStateChanged() {
  // Entering editing changes no value, and reloading then would drop the key being typed.
  if (source_ && source_->dataSet() != nullptr && source_->dataSet()->state() == data::DataSetState::Edit) {
    updateReadOnly();
    return;
  }
  load();
}

void InputBox::onFieldChanged(data::Field* changed) {
  // A change in another field must not wipe half-typed text, but a new value in this box's own
  // field replaces it. With nothing pending, any change reloads.
  if (hasPendingText() && changed != field()) return;
  load();
}

// Needs a bound source; callers test canModify() first. `ok` is set last in the guarded call, so
// it stays false when edit() throws.
bool InputBox::startEditing() {
  if (source_->isEditing()) return true;
  bool ok = false;
  Application::instance().guard([&] {
    source_->edit();
    ok = true;
  });
  return ok;
}

void InputBox::onTextEdited() {
  // Changes that bypass the keys (context menu, drop) edit the record the same way, or are undone.
  if (!canModify() || !startEditing()) load();
}

bool InputBox::changesText(const QKeyEvent& event) {
  for (const auto key : {QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Undo, QKeySequence::Redo,
                         QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
                         QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine}) {
    if (event.matches(key)) return true;
  }
  if (event.key() == Qt::Key_Backspace || event.key() == Qt::Key_Delete) return true;
  const QString typed = event.text();
  // Windows delivers AltGr as Ctrl+Alt, so a printable character with both still counts as typing,
  // while Ctrl alone marks a shortcut such as Ctrl+C.
  const bool controlChord =
      event.modifiers().testFlag(Qt::ControlModifier) && !event.modifiers().testFlag(Qt::AltModifier);
  return !typed.isEmpty() && typed.front().isPrint() && !controlChord;
}

void InputBox::keyPressEvent(QKeyEvent* event) {
  const data::Field* f = field();
  // Handled before the canModify() test, so it also works in a read-only box. It restores the text
  // only: a record already put into editing stays in editing.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && f != nullptr) {
    load();
    selectAll();
    event->accept();
    return;
  }
  if (!canModify() || !changesText(*event)) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  const QString typed = event->text();
  // Backspace and shortcuts carry no printable text and skip this filter. It judges single
  // characters: "5-3" passes in an integer field and is refused only when write() parses it.
  if (!typed.isEmpty() && typed.front().isPrint()) {
    for (const QChar c : typed) {
      if (!acceptsChar(*f, c)) {
        QApplication::beep();
        event->accept();
        return;
      }
    }
  }
  // The record must be in editing before QLineEdit applies the key; if that fails, the key is
  // swallowed and the text stays as it was.
  if (!startEditing()) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void InputBox::focusInEvent(QFocusEvent* event) {
  // The flag is still set when the focus returns from another window, a popup or a failed write,
  // and skipping the load then keeps the typed text. Loading comes before the base call because
  // QLineEdit selects all on tab focus, and setText would drop that selection.
  if (!showingEditText_) {
    showingEditText_ = true;
    load();
  }
  QLineEdit::focusInEvent(event);
}

void InputBox::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Another window or a popup took the keyboard for a while: the box is still being edited.
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
  if (!showingEditText_) return;
  if (hasPendingText()) {
    bool ok = false;
    Application::instance().guard([&] {
      write();
      ok = true;
    });
    // showingEditText_ stays true, so the refused text remains pending and the returning focus
    // does not reload over it.
    if (!ok) {
      setFocus(Qt::OtherFocusReason);
      selectAll();
      return;
    }
  }
  // Cleared before load() so that it picks the display text. With '.' and ',' as separators and
  // the pattern "###,##0.00", 1234.5 now shows as 1,234.50.
  showingEditText_ = false;
  load();
}

void InputBox::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  // An inherited direction may have changed, and load() is where the alignment is worked out from
  // it.
  if (event->type() == QEvent::LayoutDirectionChange) load();
}

void InputBox::writePending() {
  // Runs without a guard, unlike the focus-out path: an error from write() goes on to the caller.
  if (hasPendingText()) write();
}

void InputBox::write() {
  data::Field* f = field();
  if (f == nullptr) return;
  // Parsed first, so a text that does not convert throws before edit() or setValue() runs, and it
  // stays in the box as pending.
  data::Value value = parseText(*f, text());
  source_->edit();
  f->setValue(std::move(value));
  // Renews loadedText_, so the written text no longer counts as pending.
  load();
}

}  // namespace platform::ui
