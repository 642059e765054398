// SPDX-License-Identifier: MIT
#include "forms/AddProd.h"

#include <QLineEdit>

#include "forms/MainU.h"

// Takes a producer name through the shared one-name dialog: Button1 runs the handler, which checks
// the name, sends it to the server and has the matching list reloaded.
TfrmAddProd* frmAddProd = nullptr;

namespace {

const QString kTitle = QStringLiteral("اضافة منتج");
const QString kGroupCaption = QStringLiteral("اضافة مُنتِج");
const QString kNameLabel = QStringLiteral("اسم المنتج");
const QString kMissingName = QStringLiteral("يجب ادخال اسم المُنتِج !!");

constexpr QSize kClientSize{482, 196};
constexpr QRect kLabel1{393, 64, 47, 13};

}  // namespace

TfrmAddProd::TfrmAddProd(TfrmMain& main)
    : NameEntryDialog(main, {kTitle, kGroupCaption, kNameLabel, kClientSize, kLabel1}),
      SqlServerMethod1(*main.SQLConnection1) {
  setObjectName(QStringLiteral("frmAddProd"));
  onAdd([this] { Button1Click(); });
}

TfrmAddProd::~TfrmAddProd() {
  if (frmAddProd == this) frmAddProd = nullptr;
}

void TfrmAddProd::Button1Click() {
  requireText(Edit1->text(), kMissingName);
  // The name goes as typed: " Ab " passes the check, which tests the trimmed text, and keeps its
  // spaces here.
  SqlServerMethod1.AddProd(main().UserOrgID, Edit1->text().toStdString());
  finishAdd(sessionList(main().data().ProPRDS, main().data().ProPREDS));
}
