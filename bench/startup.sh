#!/bin/sh
# Start-up with a large data file: the time from starting the server to the end of the first full
# listing, and its memory then (resident and peak). Run inside a private network namespace, as the
# server binds 127.0.0.1:3030:
#   unshare -n sh -c 'ip link set lo up && bench/startup.sh build-run/quorvet /tmp/dir-with-data.json'
# The data file is made by bench/make-data-file.mjs.
set -eu
binary=$(realpath "$1")
dir=$2
cd "$dir"
start=$(date +%s%N)
QUORVET_WORKERS=1 "$binary" >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null' EXIT
until bytes=$(curl -sf -o /dev/null -w '%{size_download}' http://127.0.0.1:3030/api/entries 2>/dev/null); do
  sleep 0.005
done
end=$(date +%s%N)
rss=$(awk '/^VmRSS/ {print $2}' /proc/$pid/status)
peak=$(awk '/^VmHWM/ {print $2}' /proc/$pid/status)
# Memory files hold their bytes outside the resident set: counted apart.
memfd=0
for fd in /proc/$pid/fd/*; do
  case $(readlink "$fd") in /memfd:*) memfd=$((memfd + $(stat -L -c %s "$fd"))) ;; esac
done
echo "first full listing: $(( (end - start) / 1000000 )) ms, $bytes bytes; RSS $(( rss / 1024 )) MiB," \
  "peak $(( peak / 1024 )) MiB; in memory files $(( memfd / 1048576 )) MiB"
