#!/usr/bin/env bash
# Installs what is missing, builds under AddressSanitizer and UndefinedBehaviorSanitizer, builds the .deb
# packages and the Windows check of the Qt-free libraries, runs every test. Prints the time of each stage.
# With arguments (ctest's, e.g. -R MigrationTest) it builds the test build only and runs those tests.
set -euo pipefail
cd "$(dirname "$0")/.."
stages=()
stage() { # stage NAME COMMAND...: runs and times one stage
  local name=$1 start=$SECONDS
  shift
  "$@"
  stages+=("$(printf '%-14s %4d s' "$name" $((SECONDS - start)))")
}
report() {
  [ ${#stages[@]} -eq 0 ] && return
  echo "== stage times"
  printf '%s\n' "${stages[@]}"
}
trap report EXIT

stage install ./scripts/install-deps.sh
build=${ORIGIN_TEST_BUILD:-build-test}
source scripts/ccache.sh
test_build() {
  # Line tables only (-g1): the sanitizers' reports name file and line as with -g, and every unit compiles
  # about a fifth faster. Debug in a build directory of your own for variables in gdb.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
    -DORIGIN_SANITIZE=ON -DORIGIN_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
  cmake --build "$build" -j "$(nproc)"
}
stage "test build" test_build
if [ $# -eq 0 ]; then
  # The packages' tests unpack what this builds (for a chamber address that only names the scheme).
  stage "package build" ./scripts/package.sh --server https://coo.chamber.example
  # The Release build's includes, the benchmarks' among them, keep to their targets' links as well.
  stage "bench includes" /usr/bin/python3 tests/layers/check_includes.py --includes-only "${ORIGIN_PACKAGE_BUILD:-build-package}/targets.map" .
  stage "cross build" ./scripts/cross-check.sh
fi
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
stage tests ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
