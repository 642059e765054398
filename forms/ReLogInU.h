// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QString>

#include "platform/remote/Connection.h"
#include "server/ServerContract.h"

class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

/// Asks for the company's password again once the server has ended the session (after an idle night, or
/// at its lifetime's end): it names the company and asks for nothing else. The right password opens a new
/// session for that company (ReLogIn); a wrong one says so and the dialog stays open. Cancel closes it
/// with the session still ended.
class TfrmReLogin : public QDialog {
  Q_OBJECT
 public:
  /// Calls the server through `connection`, which still holds the ended session's token; `companyName` is
  /// the session's company as the main window shows it.
  TfrmReLogin(platform::remote::Connection& connection, const QString& companyName, QWidget* owner);
  ~TfrmReLogin() override;

  // Components that reach the server.
  server::ServerMethods SqlServerMethod1;  // ReLogIn

  /// Whether a new session is open.
  bool renewed() const { return renewed_; }

  // Event handlers.
  void FormShow();
  bool FormKeyPress(QWidget& focused, const QKeyEvent& key);
  void Button1Click();
  void Button2Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void createComponents(const QString& companyName);
  void refuse(const QString& why);

  bool renewed_ = false;

  // Components; each one's objectName is its name.
  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label1 = nullptr;  ///< why the password is asked for
  QLabel* Label2 = nullptr;  ///< the company
  QLabel* Label3 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLabel* Label4 = nullptr;  ///< why the last password did not open a session
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
};
