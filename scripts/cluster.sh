#!/usr/bin/env bash
# Several origin-server instances on one PostgreSQL database behind nginx, all on loopback, all kept in DIR.
#   ORIGIN_DB=postgresql://... scripts/cluster.sh start DIR PORT INSTANCES
#       starts INSTANCES servers (each on a free port) and nginx on 127.0.0.1:PORT in front of them;
#       prints the address the clients use. The database must have been made by `origin-server init`.
#   scripts/cluster.sh stop DIR                 stops nginx and every instance (DIR stays, with the logs)
#   scripts/cluster.sh stop-instance DIR I      stops instance I (1..INSTANCES) as an operator would (SIGTERM)
#   scripts/cluster.sh kill-instance DIR I      kills instance I at once (SIGKILL)
#   ORIGIN_DB=... scripts/cluster.sh start-instance DIR I   starts instance I again on its port
# The database address is taken from ORIGIN_DB only, so that its password shows in no command line.
# ORIGIN_THREADS sets each instance's worker threads. Run as root, the servers and nginx run as the user
# ORIGIN_CLUSTER_USER (nobody by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
server=${ORIGIN_SERVER:-$root/build/chamber/origin-server}
proxy_rules=$root/packaging/server/nginx-proxy.conf
cmd=${1:?start|stop|stop-instance|kill-instance|start-instance}
dir=${2:?directory}
wait_steps=300 # of 0.1 s
# A stopping instance closes each connection after its answer for this long, then ends; nginx gives up
# its own idle connections to an instance sooner (upstream keepalive_timeout), so none is cut mid-request.
drain_seconds=5
upstream_idle_seconds=3
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  user=${ORIGIN_CLUSTER_USER:-nobody}
  as_user=(setpriv --reuid="$user" --regid="$(id -gn "$user")" --clear-groups --)
fi

wait_for() { # wait_for WHAT COMMAND...: polls COMMAND until it succeeds
  local what=$1
  shift
  for _ in $(seq "$wait_steps"); do
    "$@" && return 0
    sleep 0.1
  done
  echo "cluster.sh: $what did not come up (see $dir)" >&2
  return 1
}

healthy() { curl -fsS -o /dev/null --max-time 1 "http://127.0.0.1:$1/datasnap/health"; }

start_instance() { # start_instance I [PORT]
  local i=$1 port=${2:-0}
  rm -f "$dir/run/instance-$i.port"
  # The instance must not die with this script's session: setsid gives it one of its own.
  setsid "${as_user[@]}" "$server" serve --listen "127.0.0.1:$port" --port-file "$dir/run/instance-$i.port" \
    --drain-seconds "$drain_seconds" --trusted-proxy 127.0.0.1 >>"$dir/instance-$i.log" 2>&1 </dev/null &
  echo $! >"$dir/instance-$i.pid"
  wait_for "instance $i" test -s "$dir/run/instance-$i.port"
  wait_for "instance $i" healthy "$(cat "$dir/run/instance-$i.port")"
}

signal_instance() { # signal_instance SIGNAL I
  local pid
  pid=$(cat "$dir/instance-$2.pid")
  kill "-$1" "$pid" 2>/dev/null || return 0
  wait_for "the end of instance $2" sh -c "! kill -0 $pid 2>/dev/null"
}

case "$cmd" in
  start)
    port=${3:?port}
    instances=${4:?instances}
    : "${ORIGIN_DB:?ORIGIN_DB must name the PostgreSQL database}"
    mkdir -p "$dir/run" "$dir/nginx/temp"
    [ ${#as_user[@]} -eq 0 ] || chown -R "$user" "$dir/run" "$dir/nginx"
    for i in $(seq "$instances"); do start_instance "$i"; done
    upstreams=""
    for i in $(seq "$instances"); do
      # max_fails/fail_timeout: an instance that refused a connection is left alone for a moment.
      upstreams+="    server 127.0.0.1:$(cat "$dir/run/instance-$i.port") max_fails=1 fail_timeout=2s;"$'\n'
    done
    cat >"$dir/nginx/nginx.conf" <<EOF
worker_processes 1;
pid $dir/nginx/nginx.pid;
error_log $dir/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $dir/nginx/temp/body;
  proxy_temp_path $dir/nginx/temp/proxy;
  fastcgi_temp_path $dir/nginx/temp/fastcgi;
  uwsgi_temp_path $dir/nginx/temp/uwsgi;
  scgi_temp_path $dir/nginx/temp/scgi;
  upstream origin_server {
$upstreams
    # Idle connections to the instances kept open; each holds one of an instance's worker threads.
    keepalive 32;
    keepalive_timeout ${upstream_idle_seconds}s;
  }
  server {
    listen 127.0.0.1:$port;
    # The proxying rules of the packaged site, the same file.
    include $proxy_rules;
  }
}
EOF
    "${as_user[@]}" nginx -p "$dir/nginx" -c "$dir/nginx/nginx.conf" -e "$dir/nginx/error.log"
    wait_for "nginx" healthy "$port"
    echo "$port" >"$dir/port"
    echo "http://127.0.0.1:$port"
    ;;
  stop)
    if [ -s "$dir/nginx/nginx.pid" ]; then
      kill -QUIT "$(cat "$dir/nginx/nginx.pid")" 2>/dev/null || true
    fi
    for pidfile in "$dir"/instance-*.pid; do
      [ -e "$pidfile" ] || continue
      i=${pidfile##*/instance-}
      signal_instance TERM "${i%.pid}"
    done
    ;;
  stop-instance) signal_instance TERM "${3:?instance}" ;;
  kill-instance) signal_instance KILL "${3:?instance}" ;;
  start-instance)
    i=${3:?instance}
    : "${ORIGIN_DB:?ORIGIN_DB must name the PostgreSQL database}"
    start_instance "$i" "$(cat "$dir/run/instance-$i.port")"
    ;;
  *)
    echo "usage: $0 start DIR PORT INSTANCES | stop DIR | stop-instance DIR I | kill-instance DIR I | start-instance DIR I" >&2
    exit 2
    ;;
esac
