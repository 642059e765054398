#!/usr/bin/env bash
# Starts or stops a throw-away PostgreSQL cluster on a loopback port, run by a non-root user.
#   scripts/pg-cluster.sh start DIR PORT   prints the connection URI on success
#   scripts/pg-cluster.sh stop DIR         stops the cluster and removes DIR
#   scripts/pg-cluster.sh crash DIR        stops it at once, as a power cut would (the data stays)
#   scripts/pg-cluster.sh resume DIR       starts it again after a crash, on the same port
# ORIGIN_PG_FSYNC=off (the tests' clusters) skips the flushes to disk: a crash of the server process loses
# nothing still (what PostgreSQL wrote is in the system's cache), only a crash of the machine could.
set -euo pipefail
cmd=${1:?start|stop}
dir=${2:?directory}
bindir=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(runuser -u postgres --)
fi
case "$cmd" in
  start)
    port=${3:?port}
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
    # The cluster lives under DIR; its superuser gets a random password that only the URI carries.
    pwfile="$dir/.pw"
    head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' > "$pwfile"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$pwfile"
    chmod 600 "$pwfile"
    # --no-sync: only a crash of the machine itself could cost a throw-away cluster its fresh files.
    "${as_user[@]}" "$bindir/initdb" -D "$dir/data" -U origin --pwfile="$pwfile" -A scram-sha-256 --no-sync \
      --encoding=UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
    echo "$port" > "$dir/port"
    echo "${ORIGIN_PG_FSYNC:-on}" > "$dir/fsync"
    "${as_user[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
      -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c fsync=$(cat "$dir/fsync")" start >/dev/null
    PGPASSWORD=$(cat "$pwfile") "$bindir/createdb" -h 127.0.0.1 -p "$port" -U origin origin
    echo "postgresql://origin:$(cat "$pwfile")@127.0.0.1:$port/origin"
    ;;
  stop)
    if [ -d "$dir/data" ]; then
      "${as_user[@]}" "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
  crash)
    "${as_user[@]}" "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
    ;;
  resume)
    port=$(cat "$dir/port")
    "${as_user[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
      -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c fsync=$(cat "$dir/fsync")" start >/dev/null
    ;;
  *) echo "usage: $0 start DIR PORT | stop DIR | crash DIR | resume DIR" >&2; exit 2 ;;
esac
