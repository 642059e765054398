// SPDX-License-Identifier: MIT
// Starts as origin-client does and ends the moment the login dialog is on screen, writing one line to
// standard output. With --bare it is instead a plain Qt program that shows one dialog, ended the same way.
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>

#include "forms/Program.h"
#include "platform/ui/Application.h"

namespace {

[[noreturn]] void announceShownAndEnd() {
  constexpr char kShown[] = "shown\n";
  const ssize_t written = write(STDOUT_FILENO, kShown, sizeof kShown - 1);
  _exit(written == sizeof kShown - 1 ? 0 : 1);
}

// Ends the program when the first modal dialog, the login, starts its run.
class EndAtFirstDialog : public platform::ui::UiHook {
 public:
  platform::ui::Answer answerBox(const platform::ui::BoxRequest&) override { _exit(1); }
  void modalStarted(QDialog&) override { announceShownAndEnd(); }
};

int showBareDialog() {
  QDialog dialog;
  QLabel label(QStringLiteral("Hello"), &dialog);
  QTimer::singleShot(0, &dialog, [] { announceShownAndEnd(); });
  return dialog.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication qtApplication(argc, argv);
  QStringList arguments = QApplication::arguments();
  if (arguments.removeAll(QStringLiteral("--bare")) > 0) return showBareDialog();
  platform::ui::Application application;
  EndAtFirstDialog hook;
  application.setHook(&hook);
  return forms::runProgram(arguments);
}
