#!/usr/bin/env bash
# Builds the Release .deb packages origin-server and origin-client into dist/ with CPack: tests off, the
# benchmarks built beside the programs (not packaged) so that the Release build of them is checked too, a
# build directory of its own (build-package, or ORIGIN_PACKAGE_BUILD), Debian's hardening flags, objects
# shared through ccache.
#   ./scripts/package.sh --server https://coo.chamber.example[:PORT]
# The client is built for one chamber: --server (or ORIGIN_PACKAGE_SERVER) is its built-in server,
# https:// unless it is this machine. The port is 211 unless given.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  echo "usage: $0 --server https://HOST[:PORT]" >&2
  exit 2
}
address=${ORIGIN_PACKAGE_SERVER:-}
while [ $# -gt 0 ]; do
  case $1 in
    --server) [ $# -ge 2 ] || usage; address=$2; shift 2 ;;
    *) usage ;;
  esac
done
[ -n "$address" ] || usage

tls=OFF
rest=$address
case $rest in
  https://*) tls=ON; rest=${rest#https://} ;;
  http://*) rest=${rest#http://} ;;
esac
rest=${rest%/}
port=211
if [[ $rest =~ ^\[([0-9A-Fa-f:.]+)\](:([0-9]+))?$ ]]; then
  host=${BASH_REMATCH[1]}
  port=${BASH_REMATCH[3]:-$port}
elif [[ $rest =~ ^([^:]+):([0-9]+)$ ]]; then
  host=${BASH_REMATCH[1]}
  port=${BASH_REMATCH[2]}
else
  host=$rest
fi

./scripts/install-deps.sh
build=${ORIGIN_PACKAGE_BUILD:-build-package}
source scripts/ccache.sh
# Debian's hardening (fortify, stack protector, relro, bindnow; PIE is the compiler's default), without
# the debugging information that stripping would drop anyway and without the checkout's path, so that
# other checkouts share the cache.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1" | tr ' ' '\n' | grep -v -e '^-g$' -e '^-ffile-prefix-map=' | paste -sd' '; }
CXXFLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" LDFLAGS="$(flags LDFLAGS)" \
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
  -DORIGIN_PACKAGE=ON -DORIGIN_BUILD_TESTS=OFF -DORIGIN_BUILD_BENCH=ON -DORIGIN_SANITIZE=OFF \
  -DORIGIN_SERVER_HOST="$host" -DORIGIN_SERVER_PORT="$port" -DORIGIN_SERVER_TLS="$tls" "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -rf "$build/dist"
(cd "$build" && cpack -G DEB >/dev/null)
rm -rf dist
mkdir -p dist
cp "$build"/dist/*.deb dist/
ls dist/*.deb
