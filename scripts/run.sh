#!/usr/bin/env bash
# Installs what is missing, builds, creates the demo database on first use, starts origin-server on
# loopback and opens origin-client against it. Prints the demo company's login.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
source scripts/ccache.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORIGIN_BUILD_CLIENT=ON -DORIGIN_BUILD_TESTS=OFF -DORIGIN_BUILD_BENCH=OFF \
  "${launcher[@]}" >/dev/null
cmake --build build -j "$(nproc)"
mkdir -p run
db="sqlite:run/demo.db"
port=${ORIGIN_PORT:-2110}
server=build/chamber/origin-server
if [ ! -f run/demo.db ]; then
  "$server" init --db "$db"
  "$server" demo --db "$db" >/dev/null
fi
# A fresh password for every run: nothing secret is kept in a file.
password=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 10)
registration=1001  # the demo company's registration number
printf '%s\n' "$password" | "$server" set-password --db "$db" --registration "$registration" >/dev/null
"$server" serve --db "$db" --listen "127.0.0.1:$port" >run/server.log 2>&1 &
server_pid=$!
trap 'kill $server_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  curl -fsS "http://127.0.0.1:$port/datasnap/health" >/dev/null 2>&1 && break
  sleep 0.1
done
echo "Demo company: registration number $registration, password $password"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec_client=(xvfb-run -a build/origin-client)
else
  exec_client=(build/origin-client)
fi
"${exec_client[@]}" --server "127.0.0.1:$port"
