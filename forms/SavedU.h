// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

/// The notice after a send: the certificate reached the chamber and is to be followed up there for its
/// signatures and stamps. A frameless window with the chamber's logo, name and telephone number.
class TfrmSaved : public QDialog {
  Q_OBJECT
 public:
  /// Centred over `owner`.
  explicit TfrmSaved(QWidget* owner = nullptr);
  ~TfrmSaved() override;

  // Event handlers.
  void FormShow();
  void Button1Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void createComponents();

  // Components; each one's objectName is its name.
  QFrame* Panel1 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QPushButton* Button1 = nullptr;
};

/// The notice while the send command shows it; nullptr otherwise.
extern TfrmSaved* frmSaved;
