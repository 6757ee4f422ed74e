#!/usr/bin/env bash
# The entries API under load, side by side with two peers, all in one run:
#   json-server 0.17.4 (installed with npm into a temporary folder; its own port, a db.json holding
#   the same entries under "entries") and nginx serving the identical listing bytes as a static file.
#
# Scenarios (keep-alive, wrk -t1, DURATION seconds each, a 10 s answer timeout):
#   list-100   : GET the listing of 100 entries, $CONNECTIONS connections
#   list-10k   : GET the listing of 10,000 entries (3.7 MB), $CONNECTIONS_10K connections
#   post-100   : POST one new entry per request (bench/api-post.lua), starting from a store of 100,
#                $CONNECTIONS connections;
#                every server starts afresh for it, so each run begins at the same size
# Every server runs on CPU 0 (quorvet with one worker thread, nginx with one process, json-server
# as the one node process it is), wrk on CPU 1. Server CPU time comes from /proc/PID/stat
# (utime + stime of all threads) before and after each run. quorvet makes each save durable
# (fsync of the file and its directory); json-server does not.
#
# Usage: bench/api-wrk.sh [path/to/quorvet]   (default build/quorvet)
# Env: DURATION (s, default 5), ROUNDS (default 3), CONNECTIONS (default 50), CONNECTIONS_10K
# (default 10).
set -euo pipefail

cd "$(dirname "$0")/.."
BIN=$(realpath "${1:-${QUORVET_BIN:-build/quorvet}}")
DURATION=${DURATION:-5}
ROUNDS=${ROUNDS:-3}
CONNECTIONS=${CONNECTIONS:-50}
CONNECTIONS_10K=${CONNECTIONS_10K:-10}
SERVER_CPU=0
WRK_CPU=1
NGINX_PORT=3031
PEER_PORT=3032
PEER_VERSION=0.17.4

for tool in wrk nginx taskset node npm; do
  command -v "$tool" >/dev/null || { echo "api-wrk: $tool is missing (scripts/install-deps --bench)" >&2; exit 1; }
done
[[ -x "$BIN" ]] || { echo "api-wrk: no server binary at $BIN" >&2; exit 1; }

# The peer is installed before the private network namespace is entered (npm needs the network).
if [[ -z "${QUORVET_BENCH_NETNS:-}" ]]; then
  peer_dir=$(mktemp -d)
  echo "installing json-server $PEER_VERSION into $peer_dir"
  npm install --prefix "$peer_dir" --no-audit --no-fund --loglevel=error "json-server@$PEER_VERSION" >/dev/null
  export QUORVET_BENCH_PEER="$peer_dir"
  if unshare -n true 2>/dev/null; then
    export QUORVET_BENCH_NETNS=1
    status=0
    unshare -n bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$BIN" || status=$?
    rm -rf "$peer_dir"
    exit "$status"
  fi
  trap 'rm -rf "$peer_dir"' EXIT
fi
PEER_BIN="$QUORVET_BENCH_PEER/node_modules/.bin/json-server"
[[ -x "$PEER_BIN" ]] || { echo "api-wrk: json-server did not install" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

wait_port() {
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "api-wrk: nothing listens on port $1" >&2
  exit 1
}

# --- The stores: the same entries for every server.
mkdir -p "$work/www" "$work/nginx"
for n in 100 10000; do
  node bench/api-entries.mjs "$n" "$work/data-$n.json" "$work/db-$n.json"
done

# start_quorvet N: a fresh directory holding the store of N entries; sets quorvet_pid.
start_quorvet() {
  local dir="$work/quorvet-$1-$RANDOM"
  mkdir -p "$dir"
  cp "$work/data-$1.json" "$dir/data.json"
  (cd "$dir" && QUORVET_WORKERS=1 exec taskset -c "$SERVER_CPU" "$BIN" >/dev/null 2>"$dir/stderr") &
  quorvet_pid=$!
  pids+=("$quorvet_pid")
  wait_port 3030
}

# start_peer N: json-server on a copy of the db.json of N entries; sets peer_pid.
start_peer() {
  local dir="$work/peer-$1-$RANDOM"
  mkdir -p "$dir"
  cp "$work/db-$1.json" "$dir/db.json"
  (cd "$dir" && exec taskset -c "$SERVER_CPU" "$PEER_BIN" --quiet --host 127.0.0.1 --port "$PEER_PORT" db.json \
    >/dev/null 2>"$dir/stderr") &
  peer_pid=$!
  pids+=("$peer_pid")
  wait_port "$PEER_PORT"
}

stop() {  # PID: ends a server this script started
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# --- nginx: one process, no logging, unlimited keep-alive, the listings quorvet answers.
start_quorvet 100
curl_get() { node -e '
  const http = require("node:http");
  http.get(process.argv[1], (res) => { res.pipe(process.stdout); });' "$1"; }
curl_get http://127.0.0.1:3030/api/entries > "$work/www/list-100.json"
stop "$quorvet_pid"
start_quorvet 10000
curl_get http://127.0.0.1:3030/api/entries > "$work/www/list-10k.json"
stop "$quorvet_pid"
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log error;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 100000000;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $work/www;
    open_file_cache max=16;
    default_type application/json;
  }
}
CONF
taskset -c "$SERVER_CPU" nginx -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
nginx_pid=$!
pids+=("$nginx_pid")
wait_port "$NGINX_PORT"

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# run SCENARIO SERVER PID URL [LUA]: one wrk run; appends "SCENARIO SERVER req/s p99-ms us-CPU/req".
results="$work/results"
run() {
  local scenario=$1 server=$2 pid=$3 url=$4 script=${5:-} before after out connections=$CONNECTIONS
  [[ $scenario == list-10k ]] && connections=$CONNECTIONS_10K
  local args=(-t1 -c"$connections" -d"${DURATION}s" --timeout 10s --latency)
  [[ -n "$script" ]] && args+=(-s "$script")
  before=$(cpu_ticks "$pid")
  out=$(taskset -c "$WRK_CPU" wrk "${args[@]}" "$url")
  after=$(cpu_ticks "$pid")
  if grep -q "Non-2xx\|Socket errors" <<<"$out"; then
    echo "api-wrk: $scenario on $server: $(grep "Non-2xx\|Socket errors" <<<"$out" | tr -s ' ')" >&2
  fi
  awk -v sc="$scenario" -v sv="$server" -v t=$((after - before)) -v hz="$ticks" '
    function ms(v) {
      if (v ~ /us$/) return v / 1000
      if (v ~ /ms$/) return v + 0
      if (v ~ /m$/) return v * 60000
      return v * 1000
    }
    /requests in/ { q = $1; s = $4; sub(/s,$/, "", s) }
    $1 == "99%" { p99 = ms($2) }
    END { printf "%-9s %-11s %10.1f %9.2f %10.1f\n", sc, sv, q / s, p99, (t / hz) * 1e6 / q }
  ' <<<"$out" | tee -a "$results"
}

# Warm-up of each server's listing path.
start_quorvet 100
taskset -c "$WRK_CPU" wrk -t1 -c"$CONNECTIONS" -d1s http://127.0.0.1:3030/api/entries >/dev/null
stop "$quorvet_pid"
start_peer 100
taskset -c "$WRK_CPU" wrk -t1 -c"$CONNECTIONS" -d1s "http://127.0.0.1:$PEER_PORT/entries" >/dev/null
stop "$peer_pid"

printf "%-9s %-11s %10s %9s %10s\n" scenario server "req/s" "p99 ms" "us CPU/req"
for round in $(seq "$ROUNDS"); do
  echo "round $round"
  for n in 100 10000; do
    label=$([[ $n == 100 ]] && echo list-100 || echo list-10k)
    file=$([[ $n == 100 ]] && echo list-100.json || echo list-10k.json)
    run "$label" nginx "$nginx_pid" "http://127.0.0.1:$NGINX_PORT/$file"
    start_quorvet "$n"
    run "$label" quorvet "$quorvet_pid" http://127.0.0.1:3030/api/entries
    stop "$quorvet_pid"
    start_peer "$n"
    run "$label" json-server "$peer_pid" "http://127.0.0.1:$PEER_PORT/entries"
    stop "$peer_pid"
  done
  start_quorvet 100
  run post-100 quorvet "$quorvet_pid" http://127.0.0.1:3030/api/entries bench/api-post.lua
  stop "$quorvet_pid"
  start_peer 100
  run post-100 json-server "$peer_pid" "http://127.0.0.1:$PEER_PORT/entries" bench/api-post.lua
  stop "$peer_pid"
done

# Medians per scenario and server, then the ratios the goals are about.
echo "median of $ROUNDS rounds"
awk '
  { k = $1 " " $2; i = ++n[k]; rate[k, i] = $3; p99[k, i] = $4; cpu[k, i] = $5 }
  function median(arr, k, m,   i, j, t, v) {
    for (i = 1; i <= m; i++) v[i] = arr[k, i] + 0
    for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    return v[int((m + 1) / 2)]
  }
  END {
    printf "%-9s %-11s %10s %9s %10s\n", "scenario", "server", "req/s", "p99 ms", "us CPU/req"
    split("list-100 list-10k post-100", s, " ")
    split("quorvet json-server nginx", v, " ")
    for (i = 1; i <= 3; i++) for (j = 1; j <= 3; j++) {
      k = s[i] " " v[j]
      if (!(k in n)) continue
      R[k] = median(rate, k, n[k]); C[k] = median(cpu, k, n[k])
      printf "%-9s %-11s %10.1f %9.2f %10.1f\n", s[i], v[j], R[k], median(p99, k, n[k]), C[k]
    }
    print "ratios"
    for (i = 1; i <= 3; i++) {
      q = s[i] " quorvet"; j = s[i] " json-server"; x = s[i] " nginx"
      if ((q in R) && (j in R)) printf "%-9s quorvet/json-server rate %8.1fx\n", s[i], R[q] / R[j]
      if ((q in C) && (x in C)) printf "%-9s quorvet/nginx CPU per request %5.2fx\n", s[i], C[q] / C[x]
    }
  }' "$results"
