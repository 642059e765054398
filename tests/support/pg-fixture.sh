#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for a test run, on a free loopback port (scripts/pg-cluster.sh).
#   pg-fixture.sh start DIR   writes DIR/uri: the cluster's URI, or "unavailable: REASON" when none could
#                             be started (the PostgreSQL tests then skip, saying why)
#   pg-fixture.sh stop DIR    stops the cluster and removes DIR
set -uo pipefail
cluster="$(cd "$(dirname "$0")/../.." && pwd)/scripts/pg-cluster.sh"
# A throw-away cluster needs no flushes to disk (see pg-cluster.sh).
export ORIGIN_PG_FSYNC=off
cmd=${1:?start|stop}
dir=${2:?directory}
attempts=5
case "$cmd" in
  start)
    "$cluster" stop "$dir/cluster" >/dev/null 2>&1  # what an interrupted run left behind
    mkdir -p "$dir"
    rm -f "$dir/uri"
    reason="no PostgreSQL server programs under /usr/lib/postgresql"
    if compgen -G "/usr/lib/postgresql/*/bin/initdb" >/dev/null; then
      for _ in $(seq "$attempts"); do
        port=$((20000 + RANDOM % 40000))
        # Something answers there already: try another port.
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
        if uri=$("$cluster" start "$dir/cluster" "$port" 2>"$dir/start.err"); then
          (umask 077 && printf '%s\n' "$uri" >"$dir/uri")
          echo "PostgreSQL test cluster on 127.0.0.1:$port"
          exit 0
        fi
        reason=$(cat "$dir/start.err" "$dir/cluster/initdb.log" "$dir/cluster/server.log" 2>/dev/null |
          tail -n 3 | tr '\n' ' ')
        "$cluster" stop "$dir/cluster" >/dev/null 2>&1
      done
    fi
    printf 'unavailable: %s\n' "$reason" >"$dir/uri"
    echo "PostgreSQL could not be started, its tests will be skipped: $reason"
    ;;
  stop)
    "$cluster" stop "$dir/cluster" >/dev/null 2>&1
    rm -rf "$dir"
    ;;
  *)
    echo "usage: $0 start DIR | stop DIR" >&2
    exit 2
    ;;
esac
