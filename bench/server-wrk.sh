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
# Usage: bench/server-wrk.sh [path/to/quorvet]   (default $QUORVET_BIN, else build/quorvet)
# Env: DURATION (s, default 5), ROUNDS (default 3), CONNECTIONS (default 50).
# Port 3030 is fixed; when possible the script runs in a private network namespace so that it
# neither meets nor disturbs other servers on this machine.
set -euo pipefail

SELF=$(realpath "$0")
cd "$(dirname "$SELF")/.."
BENCH=server-wrk
BIN=$(realpath "${1:-${QUORVET_BIN:-build/quorvet}}")
source bench/lib.sh
NGINX_PORTS=3031

enter_netns "$SELF" "$BIN"
require_tools wrk nginx taskset g++
init_work

# --- nginx: a 2-byte file.
mkdir -p "$work/www"
printf '[]' > "$work/www/tiny.json"
start_nginx "
  server {
    listen 127.0.0.1:$NGINX_PORTS;
    root $work/www;
    open_file_cache max=16;
    default_type application/json;
  }"

# --- quorvet: an empty store, in its own directory.
mkdir -p "$work/quorvet"
printf '[]' > "$work/quorvet/data.json"
start_quorvet "$work/quorvet" /dev/null

g++ -O2 -o "$work/head_load" bench/head_load.cpp

# Warm-up, then rounds that alternate the servers so that background load hits them alike.
warm http://127.0.0.1:3030/api/entries/
warm "http://127.0.0.1:$NGINX_PORTS/tiny.json"

ALLOW_ERRORS=router-404
for round in $(seq "$ROUNDS"); do
  echo "round $round"
  run nginx-file "$nginx_pid" "http://127.0.0.1:$NGINX_PORTS/tiny.json" | tee -a "$results"
  run router-404 "$quorvet_pid" http://127.0.0.1:3030/api/entries/ | tee -a "$results"
  run get-list "$quorvet_pid" http://127.0.0.1:3030/api/entries | tee -a "$results"
  run_head head-list "$quorvet_pid" 3030 /api/entries | tee -a "$results"
done

# Median per scenario, and the ratio of server CPU per request against nginx's.
summarize nginx-file
