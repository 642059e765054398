// SPDX-License-Identifier: MIT
#pragma once

namespace chamber {

/// origin-server's command line: init, demo, add-company, set-password, list-certificates, serve.
/// Returns the process exit code.
int runCommandLine(int argc, char** argv);

}  // namespace chamber
