#!/bin/sh
# Memory for one large request body of small values: `details` holding [0,0,...] to a body of
# 2 MiB. Prints the server's peak resident memory while the body is read and decoded, and its
# resident memory once the entry is stored, each above what it held before, as a multiple of
# the body's size. Run inside a private network namespace, as the server binds 127.0.0.1:3030:
#   unshare -n sh -c 'ip link set lo up && bench/body-memory.sh build-run/quorvet'
set -eu
binary=$(realpath "$1")
dir=$(mktemp -d)
trap 'kill $pid 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
QUORVET_WORKERS=1 "$binary" >/dev/null 2>&1 &
pid=$!
until curl -sf -o /dev/null http://127.0.0.1:3030/api/entries; do sleep 0.01; done
limit=$((2 * 1024 * 1024))
head='{"template_type":"t","title":"x","details":['
tail=']}'
count=$(( (limit - ${#head} - ${#tail} + 1) / 2 ))
{
  printf '%s' "$head"
  yes '0,' | head -n $((count - 1)) | tr -d '\n'
  printf '0%s' "$tail"
} > body.json
size=$(stat -c %s body.json)
kib() { awk -v k="$1" "/^$2/ {print \$2}" /proc/$pid/status; }
before=$(kib x VmRSS)
echo 5 > /proc/$pid/clear_refs
status=$(curl -s -o /dev/null -w '%{http_code}' -H 'content-type: application/json' --data-binary @body.json \
  http://127.0.0.1:3030/api/entries)
peak=$(kib x VmHWM)
after=$(kib x VmRSS)
awk -v s="$size" -v b="$before" -v p="$peak" -v a="$after" -v st="$status" 'BEGIN {
  printf "body %d bytes, answer %s; RSS before %.1f MiB; peak +%.1f MiB (%.2fx); stored +%.1f MiB (%.2fx)\n",
    s, st, b / 1024, (p - b) / 1024, (p - b) * 1024 / s, (a - b) / 1024, (a - b) * 1024 / s }'
