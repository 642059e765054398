// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QString>

#include "platform/remote/Connection.h"
#include "platform/ui/RadioGroup.h"
#include "server/Contract.h"
#include "server/ServerContract.h"

class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

/// The login dialog: the company's registration number at the chamber, its password and the choice of
/// certificate. A successful login leaves the company id in UserOrgID and its name in the chosen language
/// in UserComName; every other outcome leaves -1 and an empty name, silently. Cancel ends the program.
class TfrmLogin : public QDialog {
  Q_OBJECT
 public:
  /// Calls the server through `connection`; centred over `owner` (the screen when there is none).
  explicit TfrmLogin(platform::remote::Connection& connection, QWidget* owner = nullptr);
  ~TfrmLogin() override;

  // Components that reach the server.
  server::ServerMethods SqlServerMethod1;  // IsOk
  server::ServerMethods SqlServerMethod2;  // ComName
  server::ServerMethods SqlServerMethod3;  // ComID
  server::ServerMethods SqlServerMethod4;  // ComNameE

  // What the dialog hands over.
  int UserOrgID = contract::kNobody;
  QString UserComName;
  /// The certificate chosen in RadioGroup1, whatever the login's outcome.
  contract::Language language() const;

  // Event handlers.
  void FormShow();
  bool FormKeyPress(QWidget& focused, const QKeyEvent& key);
  void Button1Click();
  void Button2Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void createComponents();
  void logIn(const QString& registration, const QString& password);
  void clearSession();

  // Components; each one's objectName is its name.
  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* Edit2 = nullptr;
  platform::ui::RadioGroup* RadioGroup1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QLabel* Image1 = nullptr;
};

/// The login dialog while it exists; nullptr otherwise.
extern TfrmLogin* frmLogin;
