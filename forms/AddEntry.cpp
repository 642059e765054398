// SPDX-License-Identifier: MIT
#include "forms/AddEntry.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "forms/MainU.h"
#include "platform/ui/Application.h"
#include "platform/ui/Blanks.h"
#include "platform/ui/FormStyle.h"
#include "server/Contract.h"
#include "server/ServerContract.h"

namespace {

using platform::ui::Application;

const QString kAddCaption = QStringLiteral("اضافة");
const QString kCancelCaption = QStringLiteral("الغاء الامر");
const QString kSaved = QStringLiteral("تم الحفظ !");

// The parent owns the button and deletes it, and geometry is in the parent's coordinates.
QPushButton* makeButton(QWidget& parent, const char* name, const QString& caption, const QRect& geometry) {
  auto* button = new QPushButton(caption, &parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  // Reached by a click, never by Tab; and neither the default nor the cancel button.
  button->setFocusPolicy(Qt::ClickFocus);
  // Inside a QDialog a push button is auto-default unless told otherwise, so Enter in an edit
  // could click it.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// Builds the frame shared by the entry dialogs: one group box holding both buttons. Cancel is
// wired here, while Button1 does nothing until onAdd() gives it a handler.
AddEntryDialog::AddEntryDialog(TfrmMain& main, const Layout& layout)
    : QDialog(&main, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      main_(main) {
  setWindowTitle(layout.title);
  // Child widgets inherit the direction and the font, but rectangles set with setGeometry() are
  // not mirrored, so the layout's positions apply as given.
  setLayoutDirection(Qt::RightToLeft);
  setFont(platform::ui::formFont());
  if (layout.sizeable) {
    // Sets only the starting size; the other branch pins minimum and maximum to the same value.
    resize(layout.clientSize);
  } else {
    setFixedSize(layout.clientSize);
  }

  GroupBox1 = new QGroupBox(layout.groupCaption, this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(layout.groupBox);
  Button1 = makeButton(*GroupBox1, "Button1", kAddCaption, layout.addButton);
  Button2 = makeButton(*GroupBox1, "Button2", kCancelCaption, layout.cancelButton);
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void AddEntryDialog::Button2Click() {
  close();
}

// Escape does not close the dialog: it has no cancel button.
void AddEntryDialog::keyPressEvent(QKeyEvent* event) {
  // Returning before the base call matters, because QDialog's own handler rejects the dialog on
  // Escape.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

// Needs GroupBox1 to exist: it is the label's parent and owner, and geometry is relative to it.
QLabel* AddEntryDialog::makeLabel(const char* name, const QString& text, const QRect& geometry) {
  auto* label = new QLabel(text, GroupBox1);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  return label;
}

QLineEdit* AddEntryDialog::makeEdit(const char* name, const QRect& geometry) {
  auto* edit = new QLineEdit(GroupBox1);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(geometry);
  return edit;
}

void AddEntryDialog::onAdd(std::function<void()> add) {
  // Each call adds a connection, so a second call would make one click run both handlers. With
  // this as context, the connection ends with the dialog.
  connect(Button1, &QPushButton::clicked, this, Application::guarded(std::move(add)));
}

// Text that is not blank passes silently; otherwise the message is shown before abort() is called.
void AddEntryDialog::requireText(const QString& text, const QString& message) {
  if (!platform::ui::isBlank(text)) return;
  Application::instance().showMessage(message);
  Application::abort();
}

// The language is read on each call, and the result refers to one of the caller's own data sets.
platform::data::DataSet& AddEntryDialog::sessionList(platform::data::DataSet& arabic,
                                                     platform::data::DataSet& english) const {
  return contract::isArabic(main_.UserLang) ? arabic : english;
}

void AddEntryDialog::finishAdd(platform::data::DataSet& list) {
  // The parameter is set before reload(), so that the reload runs with the user's current
  // UserOrgID.
  list.setParam(server::providers::kParamOrgID, main_.UserOrgID);
  list.reload();
  Application::instance().showMessage(kSaved);
  close();
}

// The base constructor runs first, so GroupBox1 is ready for makeLabel() and makeEdit(). The false
// makes the size fixed.
NameEntryDialog::NameEntryDialog(TfrmMain& main, const Texts& texts)
    : AddEntryDialog(main, {texts.title, texts.clientSize, false, texts.groupCaption, kNameGroupBox,
                            kNameAddButton, kNameCancelButton}) {
  // Created in tab order: the buttons (no tab stops) come first, then the name.
  Label1 = makeLabel("Label1", texts.nameLabel, texts.nameLabelGeometry);
  Edit1 = makeEdit("Edit1", kNameEdit);
  Edit1->setFocus();
}
