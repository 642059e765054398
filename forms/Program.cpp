// SPDX-License-Identifier: MIT
#include "forms/Program.h"

#include <chrono>
#include <memory>
#include <stdexcept>

#include <QCommandLineParser>

#include "forms/AddImp.h"
#include "forms/AddItem.h"
#include "forms/AddProd.h"
#include "forms/AddUnit.h"
#include "forms/MainU.h"
#include "platform/ui/Application.h"
#include "server/BuiltInServer.h"
#include "server/ServerContract.h"

namespace forms {

namespace {

using platform::ui::Application;

// Runs the client from its arguments to its exit code and supplies the texts for the command line.
// runProgram picks the server address, builds the main window on it and then the windows that
// refer to it, and enters the message loop. When the loop ends, logOutAtEnd closes a session that
// is still open, through the main window's connection.
constexpr std::chrono::seconds kLogOutBound{1};

// Only `--server` is registered here, so parse fails on another option, `--version` and `--help`
// included, and the parser's message is thrown. Without `--server` the built-in endpoint is used.
platform::remote::Endpoint serverEndpoint(const QStringList& arguments) {
  QCommandLineParser parser;
  const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("The chamber server's address."),
                                  QStringLiteral("HOST:PORT"));
  parser.addOption(server);
  if (!parser.parse(arguments)) throw std::invalid_argument(parser.errorText().toStdString());
  if (parser.isSet(server)) return platform::remote::Endpoint::parse(parser.value(server).toStdString());
  return server::builtInEndpoint();
}

}  // namespace

QString versionText() {
  // Both values go into one arg call, so a percent sign inside the first is not taken for a
  // placeholder.
  return QStringLiteral("origin-client %1 (%2)")
      .arg(QString::fromLatin1(ORIGIN_VERSION), QString::fromStdString(server::builtInAddress()));
}

QString usageText() {
  return QStringLiteral(
             "Usage: origin-client [--server HOST:PORT]\n"
             "       origin-client --version\n"
             "       origin-client --help\n"
             "\n"
             "Prepares certificates of origin and sends them to the chamber of commerce and industry.\n"
             "\n"
             "Options:\n"
             "  --server HOST:PORT  the chamber's server to connect to (https://HOST:PORT over TLS);\n"
             "                      built in: %1\n"
             "  --version           print the version and the built-in server, and end\n"
             "  -h, --help          print this text, and end\n")
      .arg(QString::fromStdString(server::builtInAddress()));
}

int runProgram(const QStringList& arguments) {
  Application& application = Application::instance();
  application.setTitle(programTitle());
  // Declared before the other windows, because locals are destroyed in reverse order and those
  // windows were built with a reference to this one.
  std::unique_ptr<TfrmMain> mainWindow;
  // The remaining windows, created hidden and never shown; they go before the main window does.
  std::unique_ptr<TfrmAddUnit> addUnit;
  std::unique_ptr<TfrmAddItem> addItem;
  std::unique_ptr<TfrmAddImp> addImp;
  std::unique_ptr<TfrmAddProd> addProd;
  try {
    // The arguments are read inside the try block, so a bad option or address ends in the error
    // box and kStartUpFailed, not in an uncaught exception.
    mainWindow = std::make_unique<TfrmMain>(serverEndpoint(arguments));
    frmMain = mainWindow.get();
    addUnit = std::make_unique<TfrmAddUnit>(*mainWindow);
    frmAddUnit = addUnit.get();
    addItem = std::make_unique<TfrmAddItem>(*mainWindow);
    frmAddItem = addItem.get();
    // Fetches the country list.
    addImp = std::make_unique<TfrmAddImp>(*mainWindow);
    frmAddImp = addImp.get();
    addProd = std::make_unique<TfrmAddProd>(*mainWindow);
    frmAddProd = addProd.get();
  } catch (const platform::ui::SilentAbort&) {
    // Ends start-up without a box from here, unlike the handler below.
    return kStartUpFailed;
  } catch (const std::exception& error) {
    application.showError(error);
    return kStartUpFailed;
  }
  mainWindow->show();
  const int exitCode = application.exec();
  // Must run before the function returns, while the main window and its connection still exist.
  logOutAtEnd(*mainWindow);
  return exitCode;
}

void logOutAtEnd(TfrmMain& main) {
  if (!main.SQLConnection1 || !main.SQLConnection1->hasSession()) return;
  // Set before the call, so that a server that does not answer cannot hold up the program's end
  // for long.
  main.SQLConnection1->limitTime(kLogOutBound);
  try {
    server::ServerMethods(*main.SQLConnection1).LogOut();
  } catch (const std::exception&) {
    // Nothing to tell: the session ends at the server by itself when its idle time is up.
  }
}

}  // namespace forms
