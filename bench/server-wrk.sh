#!/usr/bin/env bash
# Server throughput and CPU cost per request on tiny answers, with nginx measured in the same run.
#
# Scenarios (keep-alive, wrk -t1 -c50):
#   router-404 : GET /api/entries/   (the router's own not-found answer)
#   get-list   : GET /api/entries    (the list handler, empty store: "[]")
#   head-list  : HEAD /api/entries   (the same, body dropped; driven by bench/head_load.cpp, since
#                wrk 4.1 waits for the body a HEAD answer announces and never completes one)
#   nginx-file : GET /tiny.json      (nginx serving a 2-byte file on 127.0.0.1:3031)
# nginx keeps the file open between requests (open_file_cache), the cheapest way it serves a file.
# The servers run on CPU 0 (quorvet with one worker thread, nginx with one process), wrk on CPU 1.
# Server CPU time comes from /proc/PID/stat (utime + stime of all threads) before and after.
#
# Usage: bench/server-wrk.sh [path/to/quorvet]   (default build/quorvet)
# Env: DURATION (s, default 5), ROUNDS (default 3), CONNECTIONS (default 50).
# Port 3030 is fixed; when possible the script runs in a private network namespace so that it
# neither meets nor disturbs other servers on this machine.
set -euo pipefail

cd "$(dirname "$0")/.."
BIN=$(realpath "${1:-${QUORVET_BIN:-build/quorvet}}")
DURATION=${DURATION:-5}
ROUNDS=${ROUNDS:-3}
CONNECTIONS=${CONNECTIONS:-50}
SERVER_CPU=0
WRK_CPU=1
NGINX_PORT=3031

if [[ -z "${QUORVET_BENCH_NETNS:-}" ]] && unshare -n true 2>/dev/null; then
  export QUORVET_BENCH_NETNS=1
  exec unshare -n bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$BIN"
fi

for tool in wrk nginx taskset; do
  command -v "$tool" >/dev/null || { echo "server-wrk: $tool is missing (scripts/install-deps --bench)" >&2; exit 1; }
done
[[ -x "$BIN" ]] || { echo "server-wrk: no server binary at $BIN" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# --- nginx: one process, no logging, unlimited keep-alive, a 2-byte file.
mkdir -p "$work/www" "$work/nginx"
printf '[]' > "$work/www/tiny.json"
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
pids+=($!)
nginx_pid=$!

# --- quorvet: one worker thread, an empty store, in its own directory.
mkdir -p "$work/quorvet"
printf '[]' > "$work/quorvet/data.json"
(cd "$work/quorvet" && QUORVET_WORKERS=1 exec taskset -c "$SERVER_CPU" "$BIN" >/dev/null 2>"$work/quorvet/stderr") &
pids+=($!)
quorvet_pid=$!

wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "server-wrk: nothing listens on port $1" >&2
  exit 1
}
wait_port 3030
wait_port "$NGINX_PORT"

g++ -O2 -o "$work/head_load" bench/head_load.cpp
ticks=$(getconf CLK_TCK)

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

report() {  # NAME REQUESTS SECONDS CPU_TICKS
  awk -v n="$1" -v q="$2" -v s="$3" -v t="$4" -v hz="$ticks" \
    'BEGIN { printf "%-11s %10.0f req/s %8.2f us CPU/request\n", n, q / s, (t / hz) * 1e6 / q }'
}

# run NAME PID URL: wrk against URL; prints "NAME req/s us-per-request"
run() {
  local name=$1 pid=$2 url=$3 before after out requests seconds
  before=$(cpu_ticks "$pid")
  out=$(taskset -c "$WRK_CPU" wrk -t1 -c"$CONNECTIONS" -d"${DURATION}s" "$url")
  after=$(cpu_ticks "$pid")
  requests=$(awk '/requests in/ { print $1 }' <<<"$out")
  seconds=$(awk '/requests in/ { sub(/s,$/, "", $4); print $4 }' <<<"$out")
  if grep -q "Non-2xx" <<<"$out" && [[ "$name" != router-404 ]]; then
    echo "server-wrk: $name got error answers" >&2
  fi
  report "$name" "$requests" "$seconds" $((after - before))
}

# run_head NAME PID PORT PATH: the HEAD load generator instead of wrk
run_head() {
  local name=$1 pid=$2 before after out
  before=$(cpu_ticks "$pid")
  out=$(taskset -c "$WRK_CPU" "$work/head_load" "$3" "$4" "$CONNECTIONS" "$DURATION")
  after=$(cpu_ticks "$pid")
  report "$name" ${out% *} ${out#* } $((after - before))
}

# Warm-up, then rounds that alternate the servers so that background load hits them alike.
taskset -c "$WRK_CPU" wrk -t1 -c"$CONNECTIONS" -d1s http://127.0.0.1:3030/api/entries/ >/dev/null
taskset -c "$WRK_CPU" wrk -t1 -c"$CONNECTIONS" -d1s "http://127.0.0.1:$NGINX_PORT/tiny.json" >/dev/null

results="$work/results"
for round in $(seq "$ROUNDS"); do
  echo "round $round"
  run nginx-file "$nginx_pid" "http://127.0.0.1:$NGINX_PORT/tiny.json" | tee -a "$results"
  run router-404 "$quorvet_pid" http://127.0.0.1:3030/api/entries/ | tee -a "$results"
  run get-list "$quorvet_pid" http://127.0.0.1:3030/api/entries | tee -a "$results"
  run_head head-list "$quorvet_pid" 3030 /api/entries | tee -a "$results"
done

# Median per scenario, and the ratio of server CPU per request against nginx's.
echo "median of $ROUNDS rounds"
awk '
  { k = $1; i = ++n[k]; rate[k, i] = $2; cpu[k, i] = $4 }
  function median(arr, k, m,   i, j, t, v) {
    for (i = 1; i <= m; i++) v[i] = arr[k, i] + 0
    for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    return v[int((m + 1) / 2)]
  }
  END {
    base = median(cpu, "nginx-file", n["nginx-file"])
    for (s in n) {
      c = median(cpu, s, n[s])
      printf "%-11s %10.0f req/s %8.2f us CPU/request  %.2fx nginx\n", s, median(rate, s, n[s]), c, c / base
    }
  }' "$results" | sort
