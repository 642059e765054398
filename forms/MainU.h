// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include <QString>
#include <QWidget>

#include "platform/remote/Connection.h"
#include "server/ServerContract.h"

class QKeyEvent;
class QPushButton;
class QTabWidget;

/// The program's title; it also captions the main window and every box.
QString programTitle();

/// The main window: the top panel with the certificate commands, the page control with the Arabic and
/// the English certificate sheets, the connection to the chamber's server and the session. Building it
/// opens the connection, checks the client version and runs the login.
///
/// The class is spread over several files: MainU.cpp holds the frame, start-up and the version check.
class TfrmMain : public QWidget {
  Q_OBJECT
 public:
  /// Connects to the server at `server`; throws what the connection or the version call throws.
  explicit TfrmMain(const platform::remote::Endpoint& server, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // Components.
  QWidget* Panel1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button5 = nullptr;
  QPushButton* Button3 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* ArabicSheet = nullptr;
  QWidget* EnglishSheet = nullptr;
  std::unique_ptr<platform::remote::Connection> SQLConnection1;
  server::ServerMethods GetV;

  // Session, set by the login.
  int UserOrgID = -1;
  QString UserComName;
  int UserLang = 0;

  // Event handlers.
  void SQLConnection1AfterConnect();
  bool FormKeyPress(QWidget& focused, const QKeyEvent& key);
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button5Click();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void createFrame();
  void connectToServer();
  void logInAtStartUp();
  void showChosenSheet();
};

/// The main window once its construction has finished; nullptr before and after.
extern TfrmMain* frmMain;
