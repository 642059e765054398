// SPDX-License-Identifier: MIT
#pragma once

#include "forms/AddEntry.h"
#include "server/ServerContract.h"

/// Adds an item to the company's list on the server, then reloads the main window's Arabic item list.
class TfrmAddItem : public NameEntryDialog {
  Q_OBJECT
 public:
  explicit TfrmAddItem(TfrmMain& main);
  ~TfrmAddItem() override;

  // Components.
  server::ServerMethods SqlServerMethod1;  // AddItem

  // Event handlers.
  void Button1Click();
};

/// The instance created at start-up; nullptr before and after.
extern TfrmAddItem* frmAddItem;
