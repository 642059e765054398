// SPDX-License-Identifier: MIT
// draw-assets: writes the chamber's logo and the two printed certificates as PNG files, for the
// documentation and for review, and fails when a printed text does not fit its box.
#include <cstdio>

#include <QDir>
#include <QGuiApplication>

#include "assets/Canvas.h"

int main(int argc, char* argv[]) {
  // Drawing needs fonts but no screen.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QStringList arguments = QGuiApplication::arguments();
  if (arguments.size() != 2) {
    std::fprintf(stderr, "usage: draw-assets OUTPUT-DIRECTORY\n");
    return 2;
  }
  const QDir directory(arguments[1]);
  if (!directory.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "draw-assets: cannot create %s\n", qPrintable(arguments[1]));
    return 1;
  }
  const std::pair<const char*, assets::Drawing> pictures[] = {
      {"ChamberLogo.png", assets::drawChamberLogo()},
      {"ArabicCertificate.png", assets::drawArabicCertificate()},
      {"EnglishCertificate.png", assets::drawEnglishCertificate()},
  };
  int status = 0;
  for (const auto& [name, drawing] : pictures) {
    const QString path = directory.filePath(QString::fromLatin1(name));
    if (!drawing.image.save(path)) {
      std::fprintf(stderr, "draw-assets: cannot write %s\n", qPrintable(path));
      status = 1;
    }
    for (const QString& problem : drawing.problems) {
      std::fprintf(stderr, "%s: %s\n", name, qPrintable(problem));
      status = 1;
    }
  }
  return status;
}
