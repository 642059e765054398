// SPDX-License-Identifier: MIT
// The sheets' "add new" buttons: each runs a fresh add-entry dialog for the logged-in company. The
// company's lists do not depend on the open certificate: the buttons work whatever its state.
#include "forms/AddImp.h"
#include "forms/AddItem.h"
#include "forms/AddProd.h"
#include "forms/MainU.h"
#include "platform/ui/Application.h"
#include "server/Contract.h"

namespace {

/// Runs a new dialog of class Dialog modally and destroys it; nothing when nobody is logged in. How the
/// dialog ended is not examined.
template <class Dialog>
void runAddDialog(TfrmMain& main) {
  if (main.UserOrgID == contract::kNobody) return;
  Dialog dialog(main);
  platform::ui::Application::instance().runModal(dialog);
}

}  // namespace

void TfrmMain::SpeedButton1Click() {
  runAddDialog<TfrmAddProd>(*this);
}

void TfrmMain::SpeedButton2Click() {
  runAddDialog<TfrmAddImp>(*this);
}

void TfrmMain::SpeedButton3Click() {
  runAddDialog<TfrmAddItem>(*this);
}
