// SPDX-License-Identifier: MIT
#include "chamber/cli/Commands.h"

// Passes the arguments to runCommandLine and exits with its result.
int main(int argc, char** argv) {
  return chamber::runCommandLine(argc, argv);
}
