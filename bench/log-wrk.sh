#!/usr/bin/env bash
# The cost of the console log: requests per second of GET /api/entries (empty store, "[]") with
# the log filter at its default, with QUORVET_LOG=off, and with QUORVET_LOG=debug and standard
# output going to a file, all in the same run.
#
# Port 3030 is fixed, so the three configurations take turns: each round starts the server once
# per configuration (one worker thread, CPU 0), warms it for a second and measures it with wrk
# (-t1 -c50, CPU 1). The order of the configurations rotates from round to round, and the figures
# are compared round by round, so that drift of the machine's background load cancels out.
# Goals: the default filter costs nothing measurable against off (the spread of the round-by-round
# ratio includes 1), and debug keeps at least 75% of off's rate.
#
# Usage: bench/log-wrk.sh [path/to/quorvet]   (default $QUORVET_BIN, else build/quorvet)
# Env: DURATION (s, default 5), ROUNDS (default 5), CONNECTIONS (default 50).
set -euo pipefail

SELF=$(realpath "$0")
cd "$(dirname "$SELF")/.."
BENCH=log-wrk
BIN=$(realpath "${1:-${QUORVET_BIN:-build/quorvet}}")
ROUNDS=${ROUNDS:-5}
source bench/lib.sh

enter_netns "$SELF" "$BIN"
require_tools wrk taskset
init_work

site="$work/quorvet"
mkdir -p "$site"
printf '[]' > "$site/data.json"
log_file="$work/debug.log"
URL=http://127.0.0.1:3030/api/entries

# measure CONFIG: one server start, warm-up and measured run under that configuration.
# Colours stay at their default (on), as a user running the server would have them.
measure() {
  local config=$1 out=/dev/null
  local env_args=(-u NO_COLOR)
  case $config in
    default) env_args+=(-u QUORVET_LOG) ;;
    off) env_args+=(QUORVET_LOG=off) ;;
    debug) env_args+=(QUORVET_LOG=debug); out=$log_file ;;
  esac
  rm -f "$log_file"
  start_quorvet "$site" "$out" "${env_args[@]}"
  warm "$URL"
  local row bytes_before
  bytes_before=$(stat -c %s "$out" 2>/dev/null || echo 0)
  row=$(run "$config" "$quorvet_pid" "$URL")
  stop "$quorvet_pid"
  echo "$row" | tee -a "$results"
  if [[ $config == debug ]]; then
    # What debug writes per request, from the measured run (the warm-up's lines excluded).
    local requests
    requests=$(awk '{ print $2 * '"$DURATION"' }' <<<"$row")
    awk -v b=$(( $(stat -c %s "$log_file") - bytes_before )) -v q="$requests" \
      'BEGIN { printf "  debug log: %.0f bytes per request\n", b / q }'
    [[ -s "$site/stderr" ]] && { echo "$BENCH: the server complained:" >&2; head -5 "$site/stderr" >&2; }
  fi
  rm -f "$log_file"
}

configs=(default off debug)
for round in $(seq "$ROUNDS"); do
  echo "round $round"
  for i in 0 1 2; do
    measure "${configs[$(( (i + round) % 3 ))]}"
  done
done

summarize off
# Round-by-round ratios against off's figure in the same round: median [min-max]. The rate is what
# the goals name; CPU per request is the same comparison without the share of CPU 0 that other
# processes took (at saturation the rate is its inverse).
echo "goals (against off in the same round: median [min-max])"
awk '
  { i = ++n[$1]; rate[$1, i] = $2; cpu[$1, i] = $4 }
  function ratios(arr, k, inverse,   i, j, t, m, v) {
    m = n[k]
    for (i = 1; i <= m; i++) v[i] = inverse ? arr["off", i] / arr[k, i] : arr[k, i] / arr["off", i]
    for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    lo = v[1]; hi = v[m]
    return v[int((m + 1) / 2)]
  }
  END {
    r = ratios(rate, "default", 0)
    printf "  default/off req/s              %.3f [%.3f-%.3f]  (goal: within noise, range includes 1)  %s\n",
      r, lo, hi, ((lo <= 1 && hi >= 1) || lo > 1 ? "met" : "MISSED")
    r = ratios(cpu, "default", 1)
    printf "  default/off 1/(CPU per request) %.3f [%.3f-%.3f]\n", r, lo, hi
    r = ratios(rate, "debug", 0)
    printf "  debug/off   req/s              %.3f [%.3f-%.3f]  (goal >= 0.75)  %s\n", r, lo, hi, (r >= 0.75 ? "met" : "MISSED")
    r = ratios(cpu, "debug", 1)
    printf "  debug/off   1/(CPU per request) %.3f [%.3f-%.3f]\n", r, lo, hi
  }' "$results"
