#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with; does nothing when all are present.
set -euo pipefail
packages=(
  build-essential curl cmake pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libcpp-httplib-dev libboost1.81-dev nlohmann-json3-dev libssl-dev openssl
  libsqlite3-dev sqlite3 libpq-dev postgresql
  libsodium-dev libcli11-dev libhowardhinnant-date-dev tzdata
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  iso-codes fonts-noto-core qt6-translations-l10n xvfb xauth nginx ccache
  libqrencode-dev poppler-utils zbar-tools chromium chromium-driver python3-selenium
  dpkg-dev fakeroot file lintian desktop-file-utils appstream systemd openssl man-db
  g++-mingw-w64-x86-64-posix wine64 mold locales npm
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The Arabic locale the client's tests also run under, as on its users' desks.
for loc in ar_SA; do
  locale -a | grep -qix "$loc.utf8" && continue
  "${sudo_cmd[@]}" localedef -i "$loc" -c -f UTF-8 "$loc.UTF-8"
done
# axe-core, with which the browser tests check every page's accessibility: not packaged by Debian, so from
# npm, once, into the checkout's own .deps/ (not tracked).
axe_dir="$(cd "$(dirname "$0")/.." && pwd)/.deps/npm"
if [ ! -f "$axe_dir/node_modules/axe-core/axe.min.js" ]; then
  npm install --prefix "$axe_dir" --no-audit --no-fund --loglevel=error axe-core@4
fi
