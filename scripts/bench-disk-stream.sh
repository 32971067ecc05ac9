#!/usr/bin/env bash
# Throughput benchmark of the proxy's disk streams (run by hand, as root; not a test).
#
# On ONE disk file of SIZE bytes (1 GiB by default), served to the proxy by the VDDK stand-in
# as "[LocalDS_0] DC0_H0_VM0/disk1.vmdk" of the vSphere simulator, it measures in the same run:
#   (a) the plain file: sequential read and write with dd, 1 MiB blocks, page cache as it is
#       (the machine's limit);
#   (b) the NBD path: nbdkit's file plugin on a Unix socket with nbdcopy, default settings
#       (read: nbdcopy "$uri" null:; write: nbdcopy PATTERN "$uri"; up to 4 connections), and
#       for context the same over TCP 127.0.0.1 with one connection and 1 MiB x 16 requests in
#       flight, the shape of one gRPC stream;
#   (c) the proxy: gRead and gWrite through the built daemon with disk_stream_bench (1 MiB
#       ranges, WINDOW ranges in flight on one stream), with the client's gRPC defaults; then
#       with a caller-side HTTP/2 stream window of 64 MiB (lookahead, no BDP probe), on one
#       stream and on STREAMS streams (as many connections, each a consecutive part of the
#       disk).
# Each round runs every case once, in that order; the table shows the median of the rounds
# (and min-max). Before every write the disk is zeroed and synced, after it synced and compared
# with the pattern (untimed), so every writer is checked and starts from the same state.
# Every timed write ends with its data on stable storage, as a restore stream's does (the VDDK
# stand-in flushes a written disk when it is closed, before gWrite answers): dd with
# conv=fsync, nbdcopy with --flush.
# Rates are MB/s, 1 MB = 10^6 bytes. Nothing leaves 127.0.0.1.
# CPU: the serving process's own user+system seconds per GiB moved (from /proc/<pid>/stat,
# all its threads), for the daemon in each proxy case and for nbdkit in the one-connection TCP
# case (started on its own there, so that nbdcopy's CPU is not counted). Memory: the daemon's
# RSS when idle before the first stream, at its peak, and 2 s after the last stream ended.
#
# Usage: scripts/bench-disk-stream.sh [--size BYTES] [--rounds N] [--window N] [--streams N]
#            [--daemon-env NAME=VALUE]... [--client-arg ARG]...
#   --size        disk size in bytes, a multiple of 1 MiB (1073741824)
#   --rounds      rounds of all cases (5)
#   --window      ranges in flight on a gRPC stream (16)
#   --streams     streams of the parallel proxy case (4)
#   --daemon-env  extra environment of the daemon, e.g.
#                 GLIBC_TUNABLES=glibc.malloc.trim_threshold=1073741824 (repeatable)
#   --client-arg  extra argument of disk_stream_bench, e.g. --channel-arg=NAME=INT (repeatable)
# Environment: BUILD_DIR (build/bench), the Release build used for the daemon and the client.
#
# It installs what it needs (scripts/install-deps.sh, nbdkit, libnbd-bin), builds, starts the
# simulator and the daemon, and on exit stops both and removes everything it made (its folder
# under /tmp, the daemon's log folder under /var/log). The build folder stays.
set -euo pipefail
cd "$(dirname "$0")/.."

SIZE=$((1 << 30))
ROUNDS=5
WINDOW=16
STREAMS=4
DAEMON_ENV=()
CLIENT_ARGS=()
while (($#)); do
  case "$1" in
    --size) SIZE=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    --window) WINDOW=$2; shift 2 ;;
    --streams) STREAMS=$2; shift 2 ;;
    --daemon-env) DAEMON_ENV+=("$2"); shift 2 ;;
    --client-arg) CLIENT_ARGS+=("$2"); shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
MIB=$((1 << 20))
if ((SIZE <= 0 || SIZE % MIB != 0)); then
  echo "bench: --size must be a positive multiple of $MIB" >&2
  exit 2
fi
if ((ROUNDS < 1 || WINDOW < 1 || STREAMS < 1)); then
  echo "bench: --rounds, --window and --streams must be at least 1" >&2
  exit 2
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "bench: run as root (installs packages, writes under /var/log)" >&2
  exit 2
fi

log() { printf 'bench: %s\n' "$*" >&2; }

# ---------------------------------------------------------------------------------------------
# What it needs
bash scripts/install-deps.sh >&2
need=()
command -v nbdkit >/dev/null 2>&1 || need+=(nbdkit)
command -v nbdcopy >/dev/null 2>&1 || need+=(libnbd-bin)
if ((${#need[@]})); then
  log "installing ${need[*]}"
  apt-get update >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >&2
fi

# ---------------------------------------------------------------------------------------------
# Build: the daemon (Release), the client, the simulator harness
BUILD_DIR=$(realpath -m "${BUILD_DIR:-build/bench}")
log "building in $BUILD_DIR"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >&2
cmake --build "$BUILD_DIR" --target vmware_proxy --parallel "$(nproc)" >&2
DAEMON_EXE=$BUILD_DIR/product/vm/vmware/src/proxy/client/vmware_proxy
if grep -Eq '^[[:space:]]*add_subdirectory\([[:space:]]*bench[[:space:]]*\)' CMakeLists.txt; then
  cmake --build "$BUILD_DIR" --target disk_stream_bench --parallel "$(nproc)" >&2
  CLIENT_EXE=$BUILD_DIR/bench/disk_stream_bench
else
  # Not hooked into the top-level project (yet): the client builds on its own.
  cmake -S bench -B "$BUILD_DIR/bench-client" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
  cmake --build "$BUILD_DIR/bench-client" --parallel "$(nproc)" >&2
  CLIENT_EXE=$BUILD_DIR/bench-client/disk_stream_bench
fi
# The harness, built as tests/fixtures/vcsim/vcsim.cmake does (Debian's govmomi, no network).
GO=$(command -v go || echo /usr/lib/go/bin/go)
HARNESS_EXE=$BUILD_DIR/bench-tools/vcsim_harness
mkdir -p "$BUILD_DIR/bench-tools"
(cd tests/fixtures/vcsim &&
  env GOPATH=/usr/share/gocode GO111MODULE=off GOFLAGS= GOPROXY=off CGO_ENABLED=0 \
    GOCACHE="$BUILD_DIR/bench-tools/go-cache" \
    "$GO" build -trimpath -o "$HARNESS_EXE" .) >&2
DAEMON_EXE=$(readlink -f "$DAEMON_EXE")
CLIENT_EXE=$(readlink -f "$CLIENT_EXE")

# ---------------------------------------------------------------------------------------------
# Work folder, processes and their clean-up. The name holds no "opt": the daemon takes the
# text after the first "opt" of its own path as its log folder's name.
UNIQ=dsbench-$$-$(date +%s%N)
WORK=/tmp/$UNIQ
LOG_ROOT=/var/log/$UNIQ
HARNESS_PID=
DAEMON_PID=
NBDKIT_PID=

stop_pid() { # PID: SIGTERM, up to 10 s, then SIGKILL
  local pid=$1 i
  [[ -n "$pid" ]] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 100; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  local rc=$?
  stop_pid "$NBDKIT_PID"
  stop_pid "$DAEMON_PID"
  stop_pid "$HARNESS_PID"
  rm -rf "$WORK" "$LOG_ROOT"
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir "$WORK"

# ---------------------------------------------------------------------------------------------
# The vSphere simulator, with TLS material the daemon trusts
bash tests/fixtures/gen_test_certs.sh "$WORK/certs"
mkdir -p "$WORK/ds"
"$HARNESS_EXE" -cert "$WORK/certs/server.pem" -key "$WORK/certs/server.key" \
  -datastore-dir "$WORK/ds" >"$WORK/harness.json" 2>"$WORK/harness.log" &
HARNESS_PID=$!
for ((i = 0; i < 300; i++)); do
  [[ -s "$WORK/harness.json" ]] && break
  kill -0 "$HARNESS_PID" 2>/dev/null || break
  sleep 0.1
done
INFO=$(head -n 1 "$WORK/harness.json" 2>/dev/null || true)
if [[ -z "$INFO" ]]; then
  log "the simulator did not start:"
  cat "$WORK/harness.log" >&2
  exit 1
fi
json_str() { grep -o "\"$1\":\"[^\"]*\"" <<<"$INFO" | head -n 1 | cut -d'"' -f4; }
VS_HOST=$(json_str host)
VS_PORT=$(grep -o '"port":[0-9]*' <<<"$INFO" | head -n 1 | cut -d: -f2)
VS_USER=$(json_str user)
VS_PASS=$(json_str password)
DS_DIR=$(json_str LocalDS_0)
VM_UUID=$(grep -o '"name":"DC0_H0_VM0","moref":"[^"]*","uuid":"[^"]*"' <<<"$INFO" |
  sed 's/.*"uuid":"\([^"]*\)"/\1/')
DISK_PATH="[LocalDS_0] DC0_H0_VM0/disk1.vmdk"
DISK=$DS_DIR/DC0_H0_VM0/disk1.vmdk
if [[ -z "$VS_PORT" || -z "$DS_DIR" || -z "$VM_UUID" || ! -f "$DISK" ]]; then
  log "unexpected simulator inventory (no LocalDS_0, DC0_H0_VM0 or its disk1.vmdk): $INFO"
  exit 1
fi

# ---------------------------------------------------------------------------------------------
# The disk: SIZE bytes of random data, fully allocated (no holes for NBD extents to skip);
# the same bytes are the writers' source.
PATTERN=$WORK/pattern.bin
log "preparing a $SIZE-byte disk file and pattern"
head -c "$SIZE" /dev/urandom >"$PATTERN"
truncate -s "$SIZE" "$DISK"
dd if="$PATTERN" of="$DISK" bs=1M conv=notrunc status=none
sync

# ---------------------------------------------------------------------------------------------
# The daemon: a copy under $WORK/opt/$UNIQ/ so that its logs go to /var/log/$UNIQ/
mkdir -p "$WORK/opt/$UNIQ"
cp "$DAEMON_EXE" "$WORK/opt/$UNIQ/vmware_proxy"
# The stand-in serves the simulator's disks under the address and port the client names it by.
printf 'standin.server = %s:%s\nstandin.datastore.LocalDS_0 = %s\n' "$VS_HOST" "$VS_PORT" "$DS_DIR" \
  >"$WORK/vddk.conf"
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_port() { # a loopback port nothing listens on right now
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    port_in_use "$p" || break
  done
  echo "$p"
}
PROXY_PORT=
attempt=0
while [[ -z "$PROXY_PORT" ]] && ((attempt++ < 5)); do
  port=$(free_port)
  env VMWARE_PROXY_PORT="$port" VDDK_STANDIN_CONFIG="$WORK/vddk.conf" \
    SSL_CERT_FILE="$WORK/certs/ca.pem" ${DAEMON_ENV[@]+"${DAEMON_ENV[@]}"} \
    "$WORK/opt/$UNIQ/vmware_proxy" >>"$WORK/daemon.log" 2>&1 &
  DAEMON_PID=$!
  for ((i = 0; i < 100; i++)); do
    if port_in_use "$port"; then PROXY_PORT=$port; break; fi
    kill -0 "$DAEMON_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z "$PROXY_PORT" ]]; then
    stop_pid "$DAEMON_PID"
    DAEMON_PID=
  fi
done
if [[ -z "$PROXY_PORT" ]]; then
  log "the daemon did not come up:"
  tail -n 30 "$WORK/daemon.log" >&2
  exit 1
fi
log "daemon pid $DAEMON_PID on port $PROXY_PORT, simulator on $VS_HOST:$VS_PORT"

# ---------------------------------------------------------------------------------------------
# What the serving processes use
TICKS=$(getconf CLK_TCK)
cpu_ticks() { # PID: user+system clock ticks of the process so far (all threads)
  local stat
  stat=$(<"/proc/$1/stat")
  stat=${stat##*) } # the name may hold spaces: the fields after it are plain
  awk '{ print $12 + $13 }' <<<"$stat"
}
cpu_per_gib() { # TICKS_USED: seconds of CPU per GiB of the SIZE bytes moved
  awk -v t="$1" -v hz="$TICKS" -v b="$SIZE" 'BEGIN { printf "%.3f", t / hz / (b / 1073741824) }'
}
rss_mib() { # PID [FIELD]: the process's VmRSS (or FIELD, e.g. VmHWM) in MiB
  awk -v f="${2:-VmRSS}:" '$1 == f { printf "%.1f", $2 / 1024 }' "/proc/$1/status"
}
sleep 1
RSS_IDLE=$(rss_mib "$DAEMON_PID")

# ---------------------------------------------------------------------------------------------
# The cases. Each prints one rate (MB/s) on stdout; failures stop the run.
now_ns() { date +%s%N; }
rate() { awk -v b="$SIZE" -v ns="$1" 'BEGIN { printf "%.1f", b * 1000 / ns }'; }
COUNT=$((SIZE / MIB))

client() {
  "$CLIENT_EXE" --target "127.0.0.1:$PROXY_PORT" --uuid "$VM_UUID" --disk "$DISK_PATH" \
    --size "$SIZE" --vs-host "$VS_HOST" --vs-port "$VS_PORT" --vs-user "$VS_USER" \
    --vs-pass "$VS_PASS" --window "$WINDOW" ${CLIENT_ARGS[@]+"${CLIENT_ARGS[@]}"} "$@"
}
client_result() { # ARGS...: runs the client, prints "<MB/s incl. open> <MB/s streaming only>"
  local out line
  if ! out=$(client "$@" 2>"$WORK/client.err"); then
    log "disk_stream_bench failed:"
    cat "$WORK/client.err" >&2
    tail -n 20 "$WORK/daemon.log" >&2
    exit 1
  fi
  line=$(grep '^RESULT' <<<"$out" | tail -n 1)
  echo "$(grep -o 'mbps_total=[0-9.]*' <<<"$line" | cut -d= -f2)" \
    "$(grep -o 'mbps_stream=[0-9.]*' <<<"$line" | cut -d= -f2)"
}
timed() { # CMD...: runs it, prints the rate of SIZE bytes over its wall time
  local t0 t1
  t0=$(now_ns)
  "$@" >/dev/null 2>"$WORK/cmd.err" || {
    log "failed: $*"
    cat "$WORK/cmd.err" >&2
    exit 1
  }
  t1=$(now_ns)
  rate $((t1 - t0))
}
before_write() {
  dd if=/dev/zero of="$DISK" bs=1M count="$COUNT" conv=notrunc status=none
  sync
}
after_write() { # NAME
  sync
  if ! cmp -s "$DISK" "$PATTERN"; then
    log "$1 left the disk different from the pattern"
    exit 1
  fi
}

dd_read() { dd if="$DISK" of=/dev/null bs=1M count="$COUNT" status=none; }
dd_write() { dd if="$PATTERN" of="$DISK" bs=1M count="$COUNT" conv=notrunc,fsync status=none; }
nbd_read() { nbdkit -U - file "$DISK" --run 'nbdcopy "$uri" null:'; }
nbd_write() { nbdkit -U - file "$DISK" --run "nbdcopy --flush '$PATTERN' \"\$uri\""; }
NBD1=(--connections=1 --request-size=$MIB --requests=16 --queue-size=$((16 * MIB)))
NBDKIT_URI=
nbdkit_start() { # serves DISK on a free loopback port in the background (NBDKIT_PID, _URI)
  local port i
  port=$(free_port)
  rm -f "$WORK/nbdkit.pid"
  nbdkit -f -i 127.0.0.1 -p "$port" -P "$WORK/nbdkit.pid" file "$DISK" 2>>"$WORK/nbdkit.log" &
  NBDKIT_PID=$!
  for ((i = 0; i < 100; i++)); do
    [[ -s "$WORK/nbdkit.pid" ]] && port_in_use "$port" && break
    sleep 0.05
  done
  NBDKIT_URI="nbd://127.0.0.1:$port"
}
nbdkit_stop() {
  stop_pid "$NBDKIT_PID"
  NBDKIT_PID=
}
nbd1_read() { nbdcopy "${NBD1[@]}" "$NBDKIT_URI" null:; }
nbd1_write() { nbdcopy --flush "${NBD1[@]}" "$PATTERN" "$NBDKIT_URI"; }

# The caller-side tuning of the last two proxy cases: a 64 MiB stream window from the start.
BIG_WINDOW="--channel-arg=grpc.http2.lookahead_bytes=$((64 * MIB)) --channel-arg=grpc.http2.bdp_probe=0"
declare -A R # case -> space-separated rates (or CPU seconds per GiB for the c_* cases)
add() { R[$1]="${R[$1]:-} $2"; }

measure() { # CASE CMD...: one timed run of CMD, its rate added to CASE
  local v
  v=$(timed "${@:2}")
  add "$1" "$v"
}
measure_nbdkit() { # CASE CMD...: as measure, against the nbdkit of nbdkit_start, its CPU in c_CASE
  local t0 v
  nbdkit_start
  t0=$(cpu_ticks "$NBDKIT_PID")
  v=$(timed "${@:2}")
  add "c_$1" "$(cpu_per_gib $(($(cpu_ticks "$NBDKIT_PID") - t0)))"
  nbdkit_stop
  add "$1" "$v"
}
measure_client() { # CASE CASE_STREAMING CLIENT_ARGS...: also the daemon's CPU in c_CASE
  local v total stream t0
  t0=$(cpu_ticks "$DAEMON_PID")
  v=$(client_result "${@:3}")
  add "c_$1" "$(cpu_per_gib $(($(cpu_ticks "$DAEMON_PID") - t0)))"
  read -r total stream <<<"$v"
  add "$1" "$total"
  add "$2" "$stream"
}

for ((round = 1; round <= ROUNDS; round++)); do
  log "round $round of $ROUNDS"
  sync
  measure dd_r dd_read
  sync
  measure nbd_r nbd_read
  sync
  measure_nbdkit nbd1_r nbd1_read
  sync
  measure_client g_r gs_r --mode read
  sync
  measure_client gw_r gws_r --mode read $BIG_WINDOW
  sync
  measure_client gp_r gps_r --mode read --streams "$STREAMS" $BIG_WINDOW

  before_write
  measure dd_w dd_write
  after_write "dd"
  before_write
  measure nbd_w nbd_write
  after_write "nbdcopy"
  before_write
  measure_nbdkit nbd1_w nbd1_write
  after_write "nbdcopy (1 connection)"
  before_write
  measure_client g_w gs_w --mode write --source "$PATTERN"
  after_write "gWrite"
  before_write
  measure_client gw_w gws_w --mode write --source "$PATTERN" $BIG_WINDOW
  after_write "gWrite"
  before_write
  measure_client gp_w gps_w --mode write --source "$PATTERN" --streams "$STREAMS" $BIG_WINDOW
  after_write "gWrite ($STREAMS streams)"
done
# One untimed gRead that checks samples of every range against the pattern.
client --mode read --verify "$PATTERN" >/dev/null 2>"$WORK/client.err" || {
  log "gRead returned bytes that differ from the disk:"
  cat "$WORK/client.err" >&2
  exit 1
}
sleep 2 # the streams' threads and buffers wind down
RSS_AFTER=$(rss_mib "$DAEMON_PID")
RSS_PEAK=$(rss_mib "$DAEMON_PID" VmHWM)

# ---------------------------------------------------------------------------------------------
# The table
median() { # VALUES [FORMAT]
  tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk -v f="${2:-%.1f}" '{ v[NR] = $1 } END {
  m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf f, m }'; }
span() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 }
  END { printf "%.0f-%.0f", lo, hi }'; }
cell() { printf '%9s (%s)' "$(median "${R[$1]}")" "$(span "${R[$1]}")"; }
cpu_cell() { printf '%9s (%s)' "$(median "${R[$1]}" %.3f)" "$(tr ' ' '\n' <<<"${R[$1]}" |
  sed '/^$/d' | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }')"; }
ratio() { awk -v a="$(median "${R[$1]}" %.4f)" -v b="$(median "${R[$2]}" %.4f)" \
  'BEGIN { printf "%.2f", a / b }'; }

echo
echo "Disk stream throughput: $SIZE bytes, 1 MiB blocks/ranges, $WINDOW ranges in flight per gRPC"
echo "stream, $ROUNDS rounds. MB/s (10^6 bytes/s), median (min-max); $(nproc) cores, $(uname -r)"
if ((${#DAEMON_ENV[@]})); then echo "daemon environment: ${DAEMON_ENV[*]}"; fi
if ((${#CLIENT_ARGS[@]})); then echo "client arguments: ${CLIENT_ARGS[*]}"; fi
printf '%-46s %-26s %-26s\n' "" "read" "write"
printf '%-46s %-26s %-26s\n' "plain file, dd bs=1M (write: conv=fsync)" "$(cell dd_r)" "$(cell dd_w)"
printf '%-46s %-26s %-26s\n' "nbdkit file + nbdcopy (defaults)" "$(cell nbd_r)" "$(cell nbd_w)"
printf '%-46s %-26s %-26s\n' "nbdkit file + nbdcopy, TCP, 1 conn, 1 MiB x 16" "$(cell nbd1_r)" "$(cell nbd1_w)"
printf '%-46s %-26s %-26s\n' "proxy gRead / gWrite (incl. disk open)" "$(cell g_r)" "$(cell g_w)"
printf '%-46s %-26s %-26s\n' "proxy gRead / gWrite (streaming only)" "$(cell gs_r)" "$(cell gs_w)"
printf '%-46s %-26s %-26s\n' "proxy, caller window 64 MiB" "$(cell gw_r)" "$(cell gw_w)"
printf '%-46s %-26s %-26s\n' "proxy, caller window 64 MiB, $STREAMS streams" "$(cell gp_r)" "$(cell gp_w)"
echo
printf '%-46s %-26s %-26s\n' "CPU s/GiB of the serving process" "read" "write"
printf '%-46s %-26s %-26s\n' "nbdkit, TCP, 1 conn (as above)" "$(cpu_cell c_nbd1_r)" "$(cpu_cell c_nbd1_w)"
printf '%-46s %-26s %-26s\n' "daemon, gRead / gWrite, 1 stream" "$(cpu_cell c_g_r)" "$(cpu_cell c_g_w)"
printf '%-46s %-26s %-26s\n' "daemon, caller window 64 MiB" "$(cpu_cell c_gw_r)" "$(cpu_cell c_gw_w)"
printf '%-46s %-26s %-26s\n' "daemon, caller window 64 MiB, $STREAMS streams" "$(cpu_cell c_gp_r)" "$(cpu_cell c_gp_w)"
echo "daemon RSS: ${RSS_IDLE} MiB idle, ${RSS_PEAK} MiB peak, ${RSS_AFTER} MiB 2 s after the last stream"
echo
echo "gRead  / nbdcopy TCP 1 conn read : $(ratio g_r nbd1_r)  (target >= 1.00)"
echo "gRead  window 64 MiB x$STREAMS streams / nbdcopy read : $(ratio gp_r nbd_r)  (target >= 1.30)"
echo "gWrite / nbdcopy write: $(ratio g_w nbd_w)  (target >= 1.50)"
echo "daemon CPU / nbdkit CPU, 1 connection, read : $(ratio c_g_r c_nbd1_r)  (target <= 1.10)"
echo "daemon CPU / nbdkit CPU, 1 connection, write: $(ratio c_g_w c_nbd1_w)  (target <= 1.10)"
echo "gRead  / nbdcopy read : $(ratio g_r nbd_r)"
echo "gWrite / nbdcopy TCP 1 conn write: $(ratio g_w nbd1_w)"
echo "gRead  window 64 MiB / nbdcopy read : $(ratio gw_r nbd_r)"
echo "gWrite window 64 MiB / nbdcopy write: $(ratio gw_w nbd_w)"
echo "gWrite window 64 MiB x$STREAMS streams / nbdcopy write: $(ratio gp_w nbd_w)"
echo "(all proxy rows include the disk open except 'streaming only', where gRead excludes the"
echo " measured open and gWrite subtracts the open time of a gRead probe, an estimate. The"
echo " nbdkit TCP rows time nbdcopy against an nbdkit already listening."
echo " gRead data were checked against the pattern, and every writer left the disk equal to it.)"
