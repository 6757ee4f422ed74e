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
# Goals (100 entries): listing at least 20x json-server's rate with CPU per request within 1.5x of
# nginx's; creating at least 2x json-server's rate. The 10,000-entry listing is shown beside them.
#
# Usage: bench/api-wrk.sh [path/to/quorvet]   (default $QUORVET_BIN, else build/quorvet)
# Env: DURATION (s, default 5), ROUNDS (default 3), CONNECTIONS (default 50), CONNECTIONS_10K
# (default 10).
set -euo pipefail

SELF=$(realpath "$0")
cd "$(dirname "$SELF")/.."
BENCH=api-wrk
BIN=$(realpath "${1:-${QUORVET_BIN:-build/quorvet}}")
source bench/lib.sh
CONNECTIONS_10K=${CONNECTIONS_10K:-10}
NGINX_PORT=3031
NGINX_PORTS=$NGINX_PORT
PEER_PORT=3032

# The peer is installed before the private network namespace is entered, which has no network.
export JSON_SERVER=${JSON_SERVER:-1}
install_json_server
[[ "$JSON_SERVER" == 1 ]] || exit 1

enter_netns "$SELF" "$BIN"
require_tools wrk nginx taskset node
init_work
scratch+=("$QUORVET_BENCH_NODE_DIR")

# --- The stores: the same entries for every server.
mkdir -p "$work/www"
for n in 100 10000; do
  node bench/api-entries.mjs "$n" "$work/data-$n.json" "$work/db-$n.json"
done

# start_store N: quorvet in a fresh directory holding the store of N entries; sets quorvet_pid.
start_store() {
  local dir="$work/quorvet-$1-$RANDOM"
  mkdir -p "$dir"
  cp "$work/data-$1.json" "$dir/data.json"
  start_quorvet "$dir" /dev/null
}

# start_peer N: json-server on a copy of the db.json of N entries; sets json_pid.
start_peer() {
  local dir="$work/peer-$1-$RANDOM"
  mkdir -p "$dir"
  cp "$work/db-$1.json" "$dir/db.json"
  start_json_server "$dir" "$PEER_PORT" db.json
}

# --- nginx: the listings exactly as quorvet answers them, as static files.
fetch() { node -e '
  const http = require("node:http");
  http.get(process.argv[1], (res) => { res.pipe(process.stdout); });' "$1"; }
for n in 100 10000; do
  start_store "$n"
  fetch http://127.0.0.1:3030/api/entries > "$work/www/list-$n.json"
  stop "$quorvet_pid"
done
start_nginx "
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $work/www;
    open_file_cache max=16;
    default_type application/json;
  }"

# Warm-up of each server's listing path.
start_store 100
warm http://127.0.0.1:3030/api/entries
stop "$quorvet_pid"
start_peer 100
warm "http://127.0.0.1:$PEER_PORT/entries"
stop "$json_pid"

for round in $(seq "$ROUNDS"); do
  echo "round $round"
  for n in 100 10000; do
    scenario=list-100
    wrk_args=(--timeout 10s)
    if [[ $n == 10000 ]]; then
      scenario=list-10k
      wrk_args+=(-c"$CONNECTIONS_10K")
    fi
    run "$scenario/nginx" "$nginx_pid" "http://127.0.0.1:$NGINX_PORT/list-$n.json" "${wrk_args[@]}" | tee -a "$results"
    start_store "$n"
    run "$scenario/quorvet" "$quorvet_pid" http://127.0.0.1:3030/api/entries "${wrk_args[@]}" | tee -a "$results"
    stop "$quorvet_pid"
    start_peer "$n"
    run "$scenario/json-server" "$json_pid" "http://127.0.0.1:$PEER_PORT/entries" "${wrk_args[@]}" | tee -a "$results"
    stop "$json_pid"
  done
  start_store 100
  run post-100/quorvet "$quorvet_pid" http://127.0.0.1:3030/api/entries \
    --timeout 10s -s bench/api-post.lua | tee -a "$results"
  stop "$quorvet_pid"
  start_peer 100
  run post-100/json-server "$json_pid" "http://127.0.0.1:$PEER_PORT/entries" \
    --timeout 10s -s bench/api-post.lua | tee -a "$results"
  stop "$json_pid"
done

summarize
echo "goals"
for scenario in list-100 post-100; do
  q_rate=$(median "$scenario/quorvet" 2)
  j_rate=$(median "$scenario/json-server" 2)
  goal=20
  [[ $scenario == post-100 ]] && goal=2
  awk -v s="$scenario" -v q="$q_rate" -v j="$j_rate" -v g="$goal" 'BEGIN {
    printf "  %-8s req/s quorvet/json-server        %6.1fx  (goal >= %sx)    %s\n", s, q / j, g, (q / j >= g ? "met" : "MISSED") }'
  [[ $scenario == post-100 ]] && continue
  q_cpu=$(median "$scenario/quorvet" 4)
  n_cpu=$(median "$scenario/nginx" 4)
  awk -v s="$scenario" -v q="$q_cpu" -v n="$n_cpu" 'BEGIN {
    printf "  %-8s CPU/request quorvet/nginx        %6.2fx  (goal <= 1.5x)   %s\n", s, q / n, (q / n <= 1.5 ? "met" : "MISSED") }'
done
