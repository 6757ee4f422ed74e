# Shared parts of the wrk scenarios (bench/*-wrk.sh): sourced, never run on its own.
#
# The caller sets BENCH (its name, for messages) and BIN (the server binary) and runs under
# `set -euo pipefail`. Servers run on CPU $SERVER_CPU, the load generator on $WRK_CPU. Server CPU
# time comes from /proc/PID/stat (utime + stime of all threads) before and after each load run.
#
# Result rows, one per load run, as `run` and `run_head` print them:
#   NAME  REQ/S "req/s"  US "us CPU/request"  P99 "ms p99"     (P99 is "-" when not measured)

DURATION=${DURATION:-5}
ROUNDS=${ROUNDS:-3}
CONNECTIONS=${CONNECTIONS:-50}
SERVER_CPU=${SERVER_CPU:-0}
WRK_CPU=${WRK_CPU:-1}
QUORVET_PORT=3030   # fixed by the server

JSON_SERVER_VERSION=0.17.4

# install_json_server: json-server, a peer some scenarios measure against, installed with npm into a
# temporary folder ($QUORVET_BENCH_NODE_DIR) unless that is already done. Call it before
# enter_netns, since npm needs the network; the namespaced run inherits the folder and should add
# it to $scratch. On failure it says so and sets JSON_SERVER=0.
install_json_server() {
  [[ -n "${QUORVET_BENCH_NODE_DIR:-}" ]] && return 0
  require_tools npm node
  QUORVET_BENCH_NODE_DIR=$(mktemp -d)
  export QUORVET_BENCH_NODE_DIR
  echo "$BENCH: installing json-server $JSON_SERVER_VERSION into $QUORVET_BENCH_NODE_DIR"
  if ! npm install --prefix "$QUORVET_BENCH_NODE_DIR" --no-audit --no-fund --loglevel=error \
         "json-server@$JSON_SERVER_VERSION" >/dev/null; then
    rm -rf "$QUORVET_BENCH_NODE_DIR"
    unset QUORVET_BENCH_NODE_DIR
    echo "$BENCH: npm could not install json-server; measuring without it" >&2
    JSON_SERVER=0
  fi
}

# start_json_server DIR PORT DB [ARGS...]: json-server in DIR on PORT with the database file DB
# (relative to DIR) and any further options, without its request log; sets $json_pid and waits for
# the port.
start_json_server() {
  local dir=$1 port=$2 db=$3
  shift 3
  (cd "$dir" && exec taskset -c "$SERVER_CPU" node \
     "$QUORVET_BENCH_NODE_DIR/node_modules/json-server/lib/cli/bin.js" --quiet \
     --host 127.0.0.1 --port "$port" "$@" "$db" >"$dir/json-server.log" 2>&1) &
  json_pid=$!
  pids+=("$json_pid")
  wait_port "$port" "$dir/json-server.log"
}

# Re-runs the calling script in a private network namespace with loopback up, so that port 3030
# neither meets nor disturbs other servers on this machine. Does nothing when that is not possible
# or already done. Usage: enter_netns "$0" ARGS...
enter_netns() {
  if [[ -z "${QUORVET_BENCH_NETNS:-}" ]] && unshare -n true 2>/dev/null; then
    export QUORVET_BENCH_NETNS=1
    exec unshare -n bash -c 'ip link set lo up && exec "$0" "$@"' "$@"
  fi
}

require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$BENCH: $tool is missing (scripts/install-deps --bench)" >&2; exit 1; }
  done
  [[ -x "$BIN" ]] || { echo "$BENCH: no server binary at $BIN" >&2; exit 1; }
}

# A scratch directory ($work) and the list of started processes ($pids); both go at exit.
# Extra directories to remove may be added to $scratch.
init_work() {
  work=$(mktemp -d)
  pids=()
  scratch=("$work")
  trap cleanup EXIT
  ticks=$(getconf CLK_TCK)
  results="$work/results"
  : > "$results"  # a run that measures only once-per-round rows adds nothing to it
  echo "$BENCH: load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
}

cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "${scratch[@]}"
}

# wait_port PORT [LOG]: waits up to 5 s for a listener; else fails, showing LOG if given.
wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "$BENCH: nothing listens on port $1" >&2
  [[ -n "${2:-}" ]] && head -20 "$2" >&2
  exit 1
}

# start_nginx SERVER_BLOCKS: one nginx process (no master, one worker, no access log, unlimited
# keep-alive) with the given `server { ... }` blocks; sets $nginx_pid and waits for every port
# listed in NGINX_PORTS.
start_nginx() {
  mkdir -p "$work/nginx"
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
$1
}
CONF
  taskset -c "$SERVER_CPU" nginx -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
  nginx_pid=$!
  pids+=("$nginx_pid")
  local port
  for port in ${NGINX_PORTS:?}; do wait_port "$port"; done
}

# start_quorvet DIR STDOUT [env arguments...]: the server with one worker thread in DIR (its
# data.json and static/ live there), standard output to STDOUT, standard error to DIR/stderr; the
# extra arguments go to env(1), options first (-u VAR ... VAR=VALUE ...). Sets $quorvet_pid;
# waits for the port.
start_quorvet() {
  local dir=$1 out=$2
  shift 2
  (cd "$dir" && exec env "$@" QUORVET_WORKERS=1 taskset -c "$SERVER_CPU" "$BIN" >"$out" 2>"$dir/stderr") &
  quorvet_pid=$!
  pids+=("$quorvet_pid")
  wait_port "$QUORVET_PORT" "$dir/stderr"
}

# stop PID: ends a process this script started and forgets it.
stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  local kept=() p
  for p in "${pids[@]}"; do [[ "$p" == "$1" ]] || kept+=("$p"); done
  pids=("${kept[@]}")
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# warm URL: one second of load, results dropped.
warm() { taskset -c "$WRK_CPU" wrk -t1 -c"$CONNECTIONS" -d1s "$1" >/dev/null; }

report() {  # NAME REQUESTS SECONDS CPU_TICKS [P99_MS]
  awk -v n="$1" -v q="$2" -v s="$3" -v t="$4" -v p="${5:--}" -v hz="$ticks" \
    'BEGIN { printf "%-16s %10.0f req/s %8.2f us CPU/request %8s ms p99\n", n, q / s, (t / hz) * 1e6 / q, p }'
}

# run NAME PID URL [WRK_ARGS...]: wrk against URL, charging the CPU time of PID; prints one result
# row. WRK_ARGS go to wrk after the defaults, so they can override them (-c) or add to them (-s).
# Answers other than 2xx and 3xx are reported on standard error unless NAME is in ALLOW_ERRORS.
run() {
  local name=$1 pid=$2 url=$3 before after out requests seconds p99
  shift 3
  before=$(cpu_ticks "$pid")
  out=$(taskset -c "$WRK_CPU" wrk -t1 -c"$CONNECTIONS" -d"${DURATION}s" --latency "$@" "$url")
  after=$(cpu_ticks "$pid")
  requests=$(awk '/requests in/ { print $1 }' <<<"$out")
  seconds=$(awk '/requests in/ { sub(/s,$/, "", $4); print $4 }' <<<"$out")
  # wrk prints latencies with their own unit (us, ms, s); the row has milliseconds.
  p99=$(awk '$1 == "99%" {
      v = $2 + 0
      if ($2 ~ /us$/) v /= 1000; else if ($2 ~ /ms$/) v += 0; else if ($2 ~ /m$/) v *= 60000; else if ($2 ~ /s$/) v *= 1000
      printf "%.2f", v
    }' <<<"$out")
  if grep -q -e "Non-2xx" -e "Socket errors" <<<"$out" && [[ " ${ALLOW_ERRORS:-} " != *" $name "* ]]; then
    echo "$BENCH: $name: $(grep -e "Non-2xx" -e "Socket errors" <<<"$out" | tr -s ' ' | tr '\n' ' ')" >&2
  fi
  report "$name" "$requests" "$seconds" $((after - before)) "$p99"
}

# run_head NAME PID PORT PATH: like run, with bench/head_load.cpp (built as $work/head_load) for
# HEAD requests, which wrk 4.1 cannot measure.
run_head() {
  local name=$1 pid=$2 before after out
  before=$(cpu_ticks "$pid")
  out=$(taskset -c "$WRK_CPU" "$work/head_load" "$3" "$4" "$CONNECTIONS" "$DURATION")
  after=$(cpu_ticks "$pid")
  report "$name" ${out% *} ${out#* } $((after - before))
}

# median NAME COLUMN: the median (the lower one of an even count) of a column of NAME's rows in
# $results; column 2 is req/s, 4 is CPU per request, 7 is p99.
median() {
  awk -v k="$1" -v c="$2" '
    $1 == k { v[++n] = $c + 0 }
    END {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      print n ? v[int((n + 1) / 2)] : 0
    }' "$results"
}

# summarize [BASE]: per scenario, in the order first run, the median req/s with the range of the
# rounds, the median CPU per request and p99; with BASE, each CPU figure against BASE's.
summarize() {
  local base=${1:-}
  echo "median of $ROUNDS rounds (req/s: median [min-max])"
  awk -v base="$base" '
    function med(list, m,   v, i, j, t) {
      for (i = 1; i <= m; i++) v[i] = list[i]
      for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      lo = v[1]; hi = v[m]
      return v[int((m + 1) / 2)]
    }
    {
      k = $1
      if (!(k in n)) order[++names] = k
      i = ++n[k]; rate[k, i] = $2; cpu[k, i] = $4; p99[k, i] = $7
    }
    END {
      for (s = 1; s <= names; s++) {
        k = order[s]; m = n[k]
        for (i = 1; i <= m; i++) { r[i] = rate[k, i]; c[i] = cpu[k, i]; p[i] = p99[k, i] }
        mr = med(r, m); rlo = lo; rhi = hi
        mc = med(c, m); mcpu[k] = mc
        mp = (p99[k, 1] == "-") ? "-" : sprintf("%.2f", med(p, m))
        line[s] = sprintf("%-16s %9.0f req/s [%.0f-%.0f] %8.2f us CPU/request %8s ms p99", k, mr, rlo, rhi, mc, mp)
      }
      for (s = 1; s <= names; s++) {
        k = order[s]
        if (base != "" && (base in mcpu) && mcpu[base] > 0) printf "%s  %.2fx %s\n", line[s], mcpu[k] / mcpu[base], base
        else print line[s]
      }
    }' "$results"
  echo "$BENCH: load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
}
