// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

class TfrmMain;

namespace forms {

/// Exit code of a start-up that failed (the error box has been shown).
inline constexpr int kStartUpFailed = 1;

/// The client program: sets the title, builds the main window (connection, version check, login), creates
/// the remaining windows and runs the message loop. `arguments` are the program's (the first is its name);
/// `--server HOST:PORT` overrides the built-in server address. Needs a QApplication and a
/// platform::ui::Application. Returns the exit code: 0 once the program was asked to end, kStartUpFailed
/// after an error during start-up. At the end a session still open at the server is ended (logOutAtEnd).
int runProgram(const QStringList& arguments);

/// What `origin-client --version` prints: the program's version and its built-in server.
QString versionText();

/// What `origin-client --help` prints: how the program is called, with its options.
QString usageText();

/// At the end of a run: when the connection still holds a session, asks the server once to end it, waiting
/// at most a second; a failure shows nothing, since the program ends either way.
void logOutAtEnd(TfrmMain& main);

}  // namespace forms
