// SPDX-License-Identifier: MIT
#pragma once

#include "forms/AddEntry.h"
#include "server/ServerContract.h"

/// Adds a producer to the company's list on the server, then reloads the main window's producer list of
/// the session's language.
class TfrmAddProd : public NameEntryDialog {
  Q_OBJECT
 public:
  explicit TfrmAddProd(TfrmMain& main);
  ~TfrmAddProd() override;

  // Components.
  server::ServerMethods SqlServerMethod1;  // AddProd

  // Event handlers.
  void Button1Click();
};

/// The instance created at start-up; nullptr before and after.
extern TfrmAddProd* frmAddProd;
