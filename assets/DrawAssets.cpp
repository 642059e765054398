// SPDX-License-Identifier: MIT
// draw-assets: writes the chamber's logo and the two printed certificates as PNG files, for the
// documentation and for review, and fails when a printed text does not fit its box. With --icons it
// writes the program's icon at the desktop's sizes into a hicolor icon tree instead.
#include <array>
#include <cstdio>

#include <QDir>
#include <QGuiApplication>

#include "assets/Canvas.h"

namespace {

/// The sizes a desktop's menus, panels and launchers ask a hicolor theme for.
constexpr std::array kIconSides{16, 24, 32, 48, 64, 128, 256};

int writeIcons(const QDir& root) {
  for (const int side : kIconSides) {
    const QString folder = QStringLiteral("hicolor/%1x%1/apps").arg(side);
    const QString path = root.filePath(folder + QStringLiteral("/origin-client.png"));
    if (!root.mkpath(folder) || !assets::drawAppIcon(side).save(path)) {
      std::fprintf(stderr, "draw-assets: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Drawing needs fonts but no screen.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  QStringList arguments = QGuiApplication::arguments();
  const bool icons = arguments.size() == 3 && arguments[1] == QStringLiteral("--icons");
  if (icons) arguments.removeAt(1);
  if (arguments.size() != 2) {
    std::fprintf(stderr, "usage: draw-assets [--icons] OUTPUT-DIRECTORY\n");
    return 2;
  }
  const QDir directory(arguments[1]);
  if (!directory.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "draw-assets: cannot create %s\n", qPrintable(arguments[1]));
    return 1;
  }
  if (icons) return writeIcons(directory);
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
