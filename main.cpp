// SPDX-License-Identifier: MIT
// origin-client: the desktop client with which an exporting company prepares certificates of origin.
#include <cstring>
#include <iostream>

#include <QApplication>

#include "forms/Program.h"
#include "platform/ui/Application.h"
#include "platform/ui/Translation.h"

int main(int argc, char* argv[]) {
  // Answered before Qt starts, so that they need no display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << forms::versionText().toStdString() << '\n';
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << forms::usageText().toStdString();
      return 0;
    }
  }
  QApplication qtApplication(argc, argv);
  // Qt's own words (standard buttons, built-in dialogs) in Arabic.
  const platform::ui::QtArabicTexts arabicTexts;
  platform::ui::Application application;
  return forms::runProgram(QApplication::arguments());
}
