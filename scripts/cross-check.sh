#!/usr/bin/env bash
# The Windows check of the client's Qt-free libraries: builds the dataset engine, the wire codec, the
# contract, the certificate's rules and the client connection (without TLS) with MinGW-w64, GoogleTest from
# Debian's sources with them, and runs the unit tests of the first four under wine (Debian's cpp-httplib
# has no Windows build to link the connection's tests with). A Windows build of the whole client
# needs Qt, a Windows compiler and OpenSSL besides.
#   ./scripts/cross-check.sh            (build directory build-cross, or ORIGIN_CROSS_BUILD)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ORIGIN_CROSS_BUILD:-build-cross}
source scripts/ccache.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Debug \
  -DORIGIN_PORTABLE_ONLY=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
# A wine prefix of the build's own, made once (its first start takes a few seconds); no desktop, no
# downloads of wine's optional parts.
export WINEPREFIX=$PWD/$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
status=0
for test in platform_data_tests platform_wire_tests contract_tests certificate_rules_tests; do
  echo "== $test (wine)"
  "$wine" "$build/$test.exe" --gtest_brief=1 || status=1
done
exit $status
