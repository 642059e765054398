// SPDX-License-Identifier: MIT
#pragma once

namespace chamber {

/// origin-server's command line: init, demo, add-company, set-password, add-officer, set-officer-password,
/// deactivate-officer, keygen, list-certificates, serve and verify-signature (origin-server --help gives each
/// one's options). Every command reads a settings file given with --config and takes from it the settings
/// it has an option for. Returns the process exit code.
int runCommandLine(int argc, char** argv);

}  // namespace chamber
