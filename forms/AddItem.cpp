// SPDX-License-Identifier: MIT
#include "forms/AddItem.h"

#include <QLineEdit>

#include "forms/MainU.h"

// Asks for an item name in the shared one-name dialog and adds it on the server for the session's
// organisation.
TfrmAddItem* frmAddItem = nullptr;

namespace {

const QString kTitle = QStringLiteral("اضافة صنف");
const QString kGroupCaption = QStringLiteral("اضافة صنف جديد");
const QString kNameLabel = QStringLiteral("اسم الصنف");
const QString kMissingName = QStringLiteral("يجب ادخال اسم الصنف !!");

constexpr QSize kClientSize{482, 199};
constexpr QRect kLabel1{392, 64, 48, 13};

}  // namespace

TfrmAddItem::TfrmAddItem(TfrmMain& main)
    : NameEntryDialog(main, {kTitle, kGroupCaption, kNameLabel, kClientSize, kLabel1}),
      SqlServerMethod1(*main.SQLConnection1) {
  setObjectName(QStringLiteral("frmAddItem"));
  onAdd([this] { Button1Click(); });
}

TfrmAddItem::~TfrmAddItem() {
  // Only the instance the global points at clears it.
  if (frmAddItem == this) frmAddItem = nullptr;
}

// Only the Arabic sheet offers this dialog, so the Arabic list is the one reloaded.
void TfrmAddItem::Button1Click() {
  requireText(Edit1->text(), kMissingName);
  // If this call throws, finishAdd is skipped, so the list is not reloaded and the dialog is not
  // closed; onAdd shows the error.
  SqlServerMethod1.AddItem(main().UserOrgID, Edit1->text().toStdString());
  finishAdd(main().data().ItemsPR);
}
