// SPDX-License-Identifier: MIT
#include "forms/Program.h"

#include <memory>
#include <stdexcept>

#include <QCommandLineParser>

#include "forms/MainU.h"
#include "platform/ui/Application.h"
#include "server/ServerContract.h"

namespace forms {

namespace {

using platform::ui::Application;

platform::remote::Endpoint serverEndpoint(const QStringList& arguments) {
  QCommandLineParser parser;
  const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("The chamber server's address."),
                                  QStringLiteral("HOST:PORT"));
  parser.addOption(server);
  if (!parser.parse(arguments)) throw std::invalid_argument(parser.errorText().toStdString());
  if (parser.isSet(server)) return platform::remote::Endpoint::parse(parser.value(server).toStdString());
  return server::endpointOf(server::builtInSettings());
}

}  // namespace

int runProgram(const QStringList& arguments) {
  Application& application = Application::instance();
  application.setTitle(programTitle());
  std::unique_ptr<TfrmMain> mainWindow;
  try {
    mainWindow = std::make_unique<TfrmMain>(serverEndpoint(arguments));
    frmMain = mainWindow.get();
    // The remaining windows are created here, hidden, in this order: add-unit, add-item, add-importer,
    // add-producer.
  } catch (const platform::ui::SilentAbort&) {
    return kStartUpFailed;
  } catch (const std::exception& error) {
    application.showError(QString::fromUtf8(error.what()));
    return kStartUpFailed;
  }
  mainWindow->show();
  return application.exec();
}

}  // namespace forms
