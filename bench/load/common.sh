# Shared by the figure scripts (sourced): expects $work, a scratch directory.

field() { # field NAME LINE: the value of NAME=VALUE in LINE
  sed -n "s/.*[[:space:]]$1=\([^[:space:]]*\).*/\1/p" <<<"$2"
}

serve() { # serve SERVER DB [SERVE_OPTIONS...]: serves DB on a free port, sets $port and $server_pid
  local binary=$1 db=$2
  shift 2
  rm -f "$work/port"
  ORIGIN_DB=$db "$binary" serve --listen 127.0.0.1:0 --port-file "$work/port" "$@" >>"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 300); do
    [ -s "$work/port" ] && curl -fsS -o /dev/null "http://127.0.0.1:$(cat "$work/port")/datasnap/health" && break
    sleep 0.1
  done
  port=$(cat "$work/port")
}

stop_server() {
  kill "$server_pid"
  wait "$server_pid" || true
  server_pid=
}

cpu_ms() { # cpu_ms PID: CPU time the process has used so far, user and system, all its threads, in ms
  awk -v tick="$(getconf CLK_TCK)" '{ printf "%d\n", ($14 + $15) * 1000 / tick }' "/proc/$1/stat"
}

switches() { # switches PID: context switches of the process's threads so far
  cat "/proc/$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { s += $2 } END { print s + 0 }'
}
