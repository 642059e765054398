#!/usr/bin/env bash
# origin-server's figures on this machine, SQLite and PostgreSQL measured in the same run:
#  - certificate applies per second and their p99 latency at 1, 8 and 64 companies at once (origin-load,
#    inserts only), each next to the raw database's rate for the same row at the same concurrency:
#    origin-raw-insert for SQLite (same statement, WAL, synchronous=FULL, one transaction per row),
#    pgbench with the same insert as a custom script for PostgreSQL (one transaction per row);
#  - on a database of 1,000,000 certificates (50 companies of 20,000, loaded in the store by one
#    INSERT ... SELECT), the time to list one company's 20,000 through the server.
# Not part of the test run. Usage: bench/load/figures.sh [BUILD_DIR]   (default: build-pg)
# FIGURES_SECONDS sets the length of each measured run (default 15); FIGURES_PER_COMPANY the certificates
# of each of the 50 companies of the big database (default 20000; 0 leaves it out); FIGURES_LEVELS and
# FIGURES_STORES narrow a run down (defaults "1 8 64" and "sqlite postgresql").
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-pg}" && pwd)
server=$build/chamber/origin-server
load=$build/bench/load/origin-load
raw=$build/bench/load/origin-raw-insert
seconds=${FIGURES_SECONDS:-15}
read -r -a levels <<<"${FIGURES_LEVELS:-1 8 64}"
read -r -a stores <<<"${FIGURES_STORES:-sqlite postgresql}"
max_companies=64
first_registration=7001
big_companies=50
big_per_company=${FIGURES_PER_COMPANY:-20000}
list_iterations=10
server_threads=96 # above the busiest level: one worker per client connection

work=$(mktemp -d /tmp/origin-figures-XXXXXX)
chmod 755 "$work" # the cluster's own user must reach its directory
server_pid=
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  "$root/tests/support/pg-fixture.sh" stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
password=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')

"$root/tests/support/pg-fixture.sh" start "$work/pg" >/dev/null
pg_uri=$(cat "$work/pg/uri")
case "$pg_uri" in postgresql://*) ;; *) echo "figures.sh: PostgreSQL $pg_uri" >&2; exit 1 ;; esac
pg_base=${pg_uri%/*}

# shellcheck source=bench/load/common.sh
source "$root/bench/load/common.sh"

new_db() { # new_db STORE NAME: creates an empty database, prints its address
  if [ "$1" = sqlite ]; then
    echo "sqlite:$work/$2.db"
  else
    psql -q "$pg_uri" -c "CREATE DATABASE $2" >/dev/null
    echo "$pg_base/$2"
  fi
}

add_companies() { # add_companies DB COUNT FIRST_REGISTRATION
  ORIGIN_DB=$1 "$server" init >/dev/null
  for i in $(seq 0 $(($2 - 1))); do
    printf '%s\n' "$password" | ORIGIN_DB=$1 "$server" add-company --registration $(($3 + i)) \
      --name-ar "شركة $i" --name-en "Company $i" >/dev/null
  done
}

start_server() { # start_server DB: serves it on a free port, sets $port
  serve "$server" "$1" --threads "$server_threads"
}

percentile_99() { # of the numbers on standard input
  sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) { print 0; exit } i = int(0.99 * (NR - 1) + 0.5) + 1; print v[i] }'
}

raw_rate() { # raw_rate STORE DB CLIENTS: prints "rows_per_s p99_ms"
  if [ "$1" = sqlite ]; then
    local line
    line=$("$raw" sqlite --db "${2#sqlite:}" --company 1 --clients "$3" --seconds "$seconds")
    echo "$(field inserts_per_s "$line") $(field p99_ms "$line")"
  else
    "$raw" pgbench-script --company 1 >"$work/insert.sql"
    rm -f "$work"/pgbench_log.*
    local out threads=$(($3 < 2 ? 1 : 2))
    out=$(cd "$work" && pgbench -n -M prepared -c "$3" -j "$threads" -T "$seconds" -f insert.sql -l "$2" 2>&1)
    local tps p99
    tps=$(sed -n 's/^tps = \([0-9.]*\) .*/\1/p' <<<"$out" | tail -n 1)
    p99=$(cat "$work"/pgbench_log.* | awk '{ print $3 / 1000 }' | percentile_99)
    echo "$tps $p99"
  fi
}

echo "| store | companies at once | applies per s | p99 ms | raw rows per s | raw p99 ms | applies / raw |"
echo "|---|---|---|---|---|---|---|"
for store in "${stores[@]}"; do
  served=$(new_db "$store" served)
  add_companies "$served" "$max_companies" "$first_registration"
  rawdb=$(new_db "$store" raw)
  add_companies "$rawdb" 1 "$first_registration"
  for n in "${levels[@]}"; do
    read -r raw_per_s raw_p99 < <(raw_rate "$store" "$rawdb" "$n")
    start_server "$served"
    line=$(printf '%s\n' "$password" | "$load" --server "127.0.0.1:$port" --companies "$n" --scenario apply \
      --first-registration "$first_registration" --iterations 1000000 --seconds "$seconds" | grep '^summary')
    stop_server
    per_s=$(field applies_per_s "$line")
    echo "| $store | $n | $per_s | $(field apply_p99_ms "$line") | $raw_per_s | $raw_p99 | $(awk -v a="$per_s" -v b="$raw_per_s" 'BEGIN { printf "%.2f", a / b }') |"
  done
done

[ "$big_per_company" -gt 0 ] || exit 0
echo
echo "| store | certificates | bulk load s | list of one company's $big_per_company: p50 ms | p99 ms |"
echo "|---|---|---|---|---|"
for store in "${stores[@]}"; do
  big=$(new_db "$store" big)
  add_companies "$big" "$big_companies" 8001
  started=$(date +%s.%N)
  if [ "$store" = sqlite ]; then
    "$raw" bulk-sql --companies "$big_companies" --per-company "$big_per_company" | sqlite3 "${big#sqlite:}"
  else
    "$raw" bulk-sql --companies "$big_companies" --per-company "$big_per_company" | psql -q "$big"
    psql -q "$big" -c "ANALYZE"
  fi
  loaded=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  start_server "$big"
  line=$(printf '%s\n' "$password" | "$load" --server "127.0.0.1:$port" --companies 1 --scenario list \
    --first-registration 8001 --iterations "$list_iterations" --seconds 600)
  stop_server
  list=$(grep '^list ' <<<"$line")
  echo "| $store | $((big_companies * big_per_company)) | $loaded | $(awk '{ print $5 }' <<<"$list") | $(awk '{ print $6 }' <<<"$list") |"
done
