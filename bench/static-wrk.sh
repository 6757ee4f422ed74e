#!/usr/bin/env bash
# Static files: throughput, p99 latency and server CPU per request for a small and a large file,
# served by quorvet from its static/ directory, by nginx and by json-server 0.17.4 from the same
# directory, all measured in the same run.
#
# Scenarios (keep-alive, wrk -t1 -c50, GET):
#   */small : /small.css, 2048 bytes
#   */large : /large.bin, 1 MiB
# Servers:
#   quorvet       : one worker thread (QUORVET_WORKERS=1), its blocking pool as it comes
#   nginx         : one process with the file settings of Debian's stock nginx.conf: sendfile and
#                   tcp_nopush on, no open-file cache (127.0.0.1:3031). Like quorvet, it opens the file
#                   for every request; the goals are measured against this one
#   nginx-cached  : the same process with an open-file cache as well (127.0.0.1:3032), which keeps
#                   descriptors open between requests, something quorvet never does (it sees every
#                   change to the directory at once); shown to tell what opening costs
#   json-server   : json-server 0.17.4 --static (127.0.0.1:3033), installed with npm into a
#                   temporary folder for the run (needs the npm registry) and removed afterwards
# Every server runs on CPU 0, wrk on CPU 1.
# Goals: quorvet's CPU per request within 1.25x of nginx's for both sizes, and at least 10x
# json-server's rate.
#
# Usage: bench/static-wrk.sh [path/to/quorvet]   (default $QUORVET_BIN, else build/quorvet)
# Env: DURATION (s, default 5), ROUNDS (default 3), CONNECTIONS (default 50),
#      JSON_SERVER=0 to leave json-server out (no network needed then).
set -euo pipefail

SELF=$(realpath "$0")
cd "$(dirname "$SELF")/.."
BENCH=static-wrk
BIN=$(realpath "${1:-${QUORVET_BIN:-build/quorvet}}")
source bench/lib.sh
NGINX_PORT=3031
NGINX_CACHED_PORT=3032
NGINX_PORTS="$NGINX_PORT $NGINX_CACHED_PORT"
JSON_SERVER_PORT=3033
export JSON_SERVER=${JSON_SERVER:-1}

# json-server is installed before the private network namespace is entered, which has no network.
[[ "$JSON_SERVER" == 1 ]] && install_json_server

enter_netns "$SELF" "$BIN"
require_tools wrk nginx taskset
init_work
[[ -n "${QUORVET_BENCH_NODE_DIR:-}" ]] && scratch+=("$QUORVET_BENCH_NODE_DIR")

# --- the files, in quorvet's static/ directory, which the others serve too.
site="$work/quorvet"
mkdir -p "$site/static"
printf '[]' > "$site/data.json"
awk 'BEGIN { for (i = 0; i < 64; i++) printf ".rule-%02d { margin: 0 auto; padding: 4px 8px; } \n", i }' |
  head -c 2048 > "$site/static/small.css"
head -c $((1 << 20)) /dev/urandom > "$site/static/large.bin"

start_nginx "
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $site/static;
    sendfile on;
    tcp_nopush on;
  }
  server {
    listen 127.0.0.1:$NGINX_CACHED_PORT;
    root $site/static;
    sendfile on;
    tcp_nopush on;
    open_file_cache max=16;
  }"
start_quorvet "$site" /dev/null

if [[ "$JSON_SERVER" == 1 ]]; then
  printf '{"entries": []}\n' > "$work/db.json"
  # Its static folder is named relative to the directory it starts in; otherwise its defaults.
  start_json_server "$site" "$JSON_SERVER_PORT" "$work/db.json" --static static
fi

# Every file as each server answers it, against the bytes on disk, before anything is timed.
if command -v curl >/dev/null; then
  for f in small.css large.bin; do
    for port in "$QUORVET_PORT" "$NGINX_PORT" "$NGINX_CACHED_PORT" $([[ "$JSON_SERVER" == 1 ]] && echo "$JSON_SERVER_PORT"); do
      if ! curl -sf --max-time 10 "http://127.0.0.1:$port/$f" | cmp -s - "$site/static/$f"; then
        echo "$BENCH: port $port does not serve /$f as it is on disk" >&2
        exit 1
      fi
    done
  done
fi

url() { echo "http://127.0.0.1:$1/$2"; }
servers=(quorvet nginx nginx-cached)
[[ "$JSON_SERVER" == 1 ]] && servers+=(json-server)
pid_of() {
  case $1 in
    quorvet) echo "$quorvet_pid" ;;
    nginx | nginx-cached) echo "$nginx_pid" ;;
    json-server) echo "$json_pid" ;;
  esac
}
port_of() {
  case $1 in
    quorvet) echo "$QUORVET_PORT" ;;
    nginx) echo "$NGINX_PORT" ;;
    nginx-cached) echo "$NGINX_CACHED_PORT" ;;
    json-server) echo "$JSON_SERVER_PORT" ;;
  esac
}

for s in "${servers[@]}"; do
  warm "$(url "$(port_of "$s")" small.css)"
  warm "$(url "$(port_of "$s")" large.bin)"
done

# Rounds alternate the servers so that background load hits them alike.
for round in $(seq "$ROUNDS"); do
  echo "round $round"
  for size in small large; do
    file=small.css
    [[ $size == large ]] && file=large.bin
    for s in "${servers[@]}"; do
      run "$s/$size" "$(pid_of "$s")" "$(url "$(port_of "$s")" "$file")" | tee -a "$results"
    done
  done
done

summarize
echo "goals"
for size in small large; do
  q_cpu=$(median "quorvet/$size" 4)
  n_cpu=$(median "nginx/$size" 4)
  awk -v s="$size" -v q="$q_cpu" -v n="$n_cpu" 'BEGIN {
    printf "  %-5s CPU/request quorvet/nginx     %6.2fx  (goal <= 1.25x)  %s\n", s, q / n, (q / n <= 1.25 ? "met" : "MISSED") }'
  if [[ "$JSON_SERVER" == 1 ]]; then
    q_rate=$(median "quorvet/$size" 2)
    j_rate=$(median "json-server/$size" 2)
    awk -v s="$size" -v q="$q_rate" -v j="$j_rate" 'BEGIN {
      printf "  %-5s req/s quorvet/json-server     %6.1fx  (goal >= 10x)    %s\n", s, q / j, (q / j >= 10 ? "met" : "MISSED") }'
  fi
done
