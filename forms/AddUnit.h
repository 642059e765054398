// SPDX-License-Identifier: MIT
#pragma once

#include "forms/AddEntry.h"

/// A dialog for adding a measure unit that nothing shows: its add button has no action yet.
class TfrmAddUnit : public AddEntryDialog {
  Q_OBJECT
 public:
  explicit TfrmAddUnit(TfrmMain& main);
  ~TfrmAddUnit() override;
};

/// The instance created at start-up; nullptr before and after.
extern TfrmAddUnit* frmAddUnit;
