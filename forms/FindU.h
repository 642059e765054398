// SPDX-License-Identifier: MIT
#pragma once

#include <exception>

#include <QDialog>

#include "platform/data/DataSet.h"
#include "platform/data/Provider.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/DataSource.h"
#include "server/Contract.h"

class QKeyEvent;
class QLabel;
class QPushButton;
class QScrollArea;

/// The previous-certificates dialog: lists the stored certificates of the organisation UserOrgID in a grid
/// and ends with OK on the row the user picked (CertList's current row), or with Cancel.
class TfrmFind : public QDialog {
  Q_OBJECT
 public:
  /// Reads CertList through `providers` (the main window's provider access); centred over `owner`.
  explicit TfrmFind(platform::data::Provider& providers, QWidget* owner = nullptr);
  ~TfrmFind() override;

  /// The stored certificates listed; its current row is the one the user picked.
  platform::data::DataSet CertList{"CertList"};
  platform::ui::DataSource CertListPR;

  /// The result with which CopyBtn ends the dialog: start a new certificate as a copy of the picked one.
  static constexpr int kCopyAsNew = 2;

  /// The organisation whose certificates are listed; set before the dialog is shown.
  int UserOrgID = contract::kNobody;

  // Event handlers.
  void FormShow();
  bool FormKeyDown(const QKeyEvent& key);
  bool FormKeyPress(QWidget& focused, const QKeyEvent& key);
  void FindGridDblClick();

  /// Rethrows the error that kept FormShow from opening the list, if any. A dialog cannot let an error out
  /// of its show event, so the caller picks it up once the modal run has ended.
  void rethrowShowError() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void createComponents();
  void createCertList();
  /// The picked row's reason in ReasonLabel.
  void showReason();

  std::exception_ptr showError_;

  // Components; each one's objectName is its name.
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  platform::ui::DataGrid* FindGrid = nullptr;
  /// Ends the dialog with kCopyAsNew on the row the user picked; after the grid in tab order.
  QPushButton* CopyBtn = nullptr;
  /// The picked row's reason, whole: the grid's column cuts a long one. Scrolls when longer than its room.
  QScrollArea* ReasonArea = nullptr;
  QLabel* ReasonLabel = nullptr;
};

/// The previous-certificates dialog while the command that shows it runs; nullptr otherwise.
extern TfrmFind* frmFind;
