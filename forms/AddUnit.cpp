// SPDX-License-Identifier: MIT
#include "forms/AddUnit.h"

// Sets up the add-unit dialog from the shared frame and button positions, with an empty frame
// caption, and clears frmAddUnit when the instance it points at is destroyed.
TfrmAddUnit* frmAddUnit = nullptr;

namespace {

const QString kTitle = QStringLiteral("اضافة وحدة");

constexpr QSize kClientSize{472, 192};

}  // namespace

TfrmAddUnit::TfrmAddUnit(TfrmMain& main)
    : AddEntryDialog(
          main, {kTitle, kClientSize, false, QString(), kNameGroupBox, kNameAddButton, kNameCancelButton}) {
  setObjectName(QStringLiteral("frmAddUnit"));
}

TfrmAddUnit::~TfrmAddUnit() {
  if (frmAddUnit == this) frmAddUnit = nullptr;
}
