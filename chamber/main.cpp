// SPDX-License-Identifier: MIT
#include "chamber/Commands.h"

// Passes the arguments on and returns the result as exit status.
int main(int argc, char** argv) {
  return chamber::runCommandLine(argc, argv);
}
