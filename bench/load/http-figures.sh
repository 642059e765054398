#!/usr/bin/env bash
# The HTTP layer's figures on this machine, in one run, on SQLite:
#  (a) GetVer p50 / p99 of one keep-alive client, alone and while 500 idle keep-alive connections and 50
#      that trickle a request one byte per 100 ms are held from distinct loopback addresses (origin-slow-load);
#  (b) for an earlier build's origin-server and this one: GetVer next to a bare health request, and applies
#      of one company (origin-load, inserts only) next to raw SQLite inserts of the same row, with the
#      server's CPU time and context switches per apply (a login's cost taken out). The rate of one client
#      waits on the disk's flushes; the CPU and switches per apply are the server's own cost.
# Not part of the test run.
# Usage: bench/load/http-figures.sh EARLIER_SERVER [BUILD_DIR]   (BUILD_DIR default: build-bench)
# FIGURES_SECONDS sets the length of each apply run (default 10), FIGURES_REQUESTS the requests of each
# latency phase (default 5000).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
earlier=$(realpath "${1:?the earlier build\'s origin-server}")
build=$(cd "${2:-$root/build-bench}" && pwd)
current=$build/chamber/origin-server
load=$build/bench/load/origin-load
raw=$build/bench/load/origin-raw-insert
slow=$build/bench/load/origin-slow-load
seconds=${FIGURES_SECONDS:-10}
requests=${FIGURES_REQUESTS:-5000}
registration=7001

work=$(mktemp -d /tmp/origin-http-figures-XXXXXX)
server_pid=
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
password=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')

# shellcheck source=bench/load/common.sh
source "$root/bench/load/common.sh"

new_db() { # new_db SERVER NAME: a database with one company, made by that server; prints its address
  local db="sqlite:$work/$2.db"
  ORIGIN_DB=$db "$1" init >/dev/null
  printf '%s\n' "$password" | ORIGIN_DB=$db "$1" add-company --registration "$registration" \
    --name-ar "شركة" --name-en "Company" >/dev/null
  echo "$db"
}


ulimit -n "$(ulimit -Hn)" # the server holds every connection of (a)

apply_run() { # apply_run ITERATIONS: applies of one company for at most $seconds; prints origin-load's summary
  printf '%s\n' "$password" | "$load" --server "127.0.0.1:$port" --companies 1 --scenario apply \
    --first-registration "$registration" --iterations "$1" --seconds "$seconds" | grep '^summary'
}

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
rawdb=$(new_db "$current" raw)
raw_line=$("$raw" sqlite --db "${rawdb#sqlite:}" --company 1 --clients 1 --seconds "$seconds")
raw_per_s=$(field inserts_per_s "$raw_line")

echo "| server | GetVer p50 ms | GetVer p99 ms | health p50 ms | health p99 ms | applies per s (1 company) | apply p99 ms | raw SQLite inserts per s | applies / raw | server CPU ms per apply | context switches per apply |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for which in earlier current; do
  binary=$earlier
  [ "$which" = current ] && binary=$current
  db=$(new_db "$binary" "$which")
  serve "$binary" "$db"
  getver=$("$slow" --port "$port" --idle 0 --trickle 0 --requests "$requests" --path getver | grep '^summary')
  health=$("$slow" --port "$port" --idle 0 --trickle 0 --requests "$requests" --path health | grep '^summary')
  # A login and one apply, to take their share out of the measured run's CPU time and switches.
  cpu0=$(cpu_ms "$server_pid") switches0=$(switches "$server_pid")
  apply_run 1 >/dev/null
  cpu1=$(cpu_ms "$server_pid") switches1=$(switches "$server_pid")
  applies=$(apply_run 1000000)
  cpu2=$(cpu_ms "$server_pid") switches2=$(switches "$server_pid")
  count=$(field applies "$applies")
  cpu_per_apply=$(awk -v a="$cpu0" -v b="$cpu1" -v c="$cpu2" -v n="$count" 'BEGIN { printf "%.3f", (c - b - (b - a)) / (n - 1) }')
  switches_per_apply=$(awk -v a="$switches0" -v b="$switches1" -v c="$switches2" -v n="$count" \
    'BEGIN { printf "%.1f", (c - b - (b - a)) / (n - 1) }')
  if [ "$which" = current ]; then
    loaded=$("$slow" --port "$port" --idle 500 --trickle 50 --trickle-ms 100 --requests "$requests" --path getver |
      grep '^summary')
  fi
  stop_server
  per_s=$(field applies_per_s "$applies")
  echo "| $which | $(field quiet_p50_ms "$getver") | $(field quiet_p99_ms "$getver") | $(field quiet_p50_ms "$health") | $(field quiet_p99_ms "$health") | $per_s | $(field apply_p99_ms "$applies") | $raw_per_s | $(awk -v a="$per_s" -v b="$raw_per_s" 'BEGIN { printf "%.2f", a / b }') | $cpu_per_apply | $switches_per_apply |"
done

echo
echo "| GetVer, current server | p50 ms | p99 ms |"
echo "|---|---|---|"
echo "| alone | $(field quiet_p50_ms "$loaded") | $(field quiet_p99_ms "$loaded") |"
echo "| with 500 idle and 50 trickling connections | $(field loaded_p50_ms "$loaded") | $(field loaded_p99_ms "$loaded") |"
echo
echo "p99 ratio: $(field p99_ratio "$loaded")"
echo "$loaded"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
