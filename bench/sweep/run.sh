#!/usr/bin/env bash
# Full UDP discovery sweep 23000..26000, 500 ms: local with no server, in a namespace of its own (localsweep, <= 0.25 s); local with one server found in about one wait; broadcast nobody answering vs the 6.0 s limit (broadcast, <= 1.02), <= 4 threads, < 0.1 s CPU, datagrams sent
#
# Measurements in one run:
#   1. local mode, nobody listening, in a network namespace of its own (so that no
#      other program of the machine listens in the range): every port refuses at
#      once, so the sweep ends in a fraction of a wait (target 0.25 s);
#   2. local mode with one kelm-sim on a port of the range: it must be found, and
#      its exchange keeps its 500 ms wait (about 0.5 s in all);
#   3. broadcast mode in a network namespace of its own (no refusals, so every
#      port keeps its wait): the sweep machinery alone, called from a second
#      thread; wall ratio against 12 waves of 500 ms, peak threads sampled from
#      /proc, peak sockets, CPU (needs root for the namespace; skipped otherwise);
#   4. the same broadcast sweep called from the main thread, which also wakes
#      every 5 ms to process window messages (raw figures only);
#   5. the CPU cost of 200 bare 5 ms timed waits on this machine, scaled to the
#      1200 waits of a 6 s sweep: the floor that 4 adds to 3.
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR}
bin=$build/bin/bench_sweep
cmake --build "$build" --target bench_sweep kelm-sim >/dev/null

out=$(mktemp)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  rm -f "$out"
}
trap cleanup EXIT

# Runs a command in the background, samples its thread count, prints its output
# and "threads_peak_sampled=N".
measure() {
  "$@" >"$out" &
  local pid=$! peak=0 t
  while [ -r /proc/$pid/status ]; do
    t=$(awk '/^Threads:/ {print $2}' /proc/$pid/status 2>/dev/null || true)
    if [ -n "$t" ] && [ "$t" -gt "$peak" ]; then peak=$t; fi
    sleep 0.002
  done
  wait $pid
  cat "$out"
  echo "threads_peak_sampled=$peak"
}

field() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p" <<<" $2" | head -1; }

# A private network namespace where broadcasts leave through one end of a veth pair and
# nothing answers or refuses them.
ns=(unshare -n sh -c 'ip link set lo up && ip link add tnb0 type veth peer name tnb1 &&
  ip addr add 10.231.7.1/24 dev tnb0 && ip link set tnb0 up && ip link set tnb1 up &&
  ip route add default dev tnb0 && exec "$@"' sh)

# 1. local, nobody listening (in a namespace of its own where one can be made)
lo=(unshare -n sh -c 'ip link set lo up && exec "$@"' sh)
if [ "$(id -u)" = 0 ] && command -v ip >/dev/null && "${lo[@]}" true 2>/dev/null; then
  none=$("${lo[@]}" "$bin" worker)
else
  echo "no namespace of its own (needs root): the machine's loopback, where other programs may answer"
  none=$("$bin" worker)
fi
echo "$none"
none_ms=$(field wall_ms "$(grep '^wall_ms=' <<<"$none")")

# 2. local, one server on a free port of the range
port=$(/usr/bin/python3 -c '
import random, socket
for _ in range(200):
    p = random.randint(23000, 26000)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.bind(("127.0.0.1", p)); s.close(); print(p); break
    except OSError:
        s.close()')
"$build/bin/kelm-sim" --udp-port "$port" --name bench 2>/dev/null &
pids+=($!)
/usr/bin/python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.settimeout(0.1)
for _ in range(100):
    try:
        s.sendto(b"getPSv3", ("127.0.0.1", int(sys.argv[1]))); s.recvfrom(8192); break
    except OSError:
        time.sleep(0.05)' "$port"
one=$("$bin" worker)
echo "server_port=$port"
echo "$one"
one_line=$(grep '^wall_ms=' <<<"$one")
one_ms=$(field wall_ms "$one_line")
one_found=$(field replies "$one_line")

# 3.-5. broadcast in a namespace of its own
ratio=0 threads=0 sockets=0 cpu=0 machinery=skipped
if [ "$(id -u)" = 0 ] && command -v ip >/dev/null && "${ns[@]}" true 2>/dev/null; then
  worker=$(measure "${ns[@]}" "$bin" worker --broadcast)
  echo "$worker"
  main=$(measure "${ns[@]}" "$bin" main --broadcast)
  echo "$main"
  floor=$("$bin" pump-floor 200)
  echo "$floor"
  echo "pump_floor_1200_cpu_s=$(awk -v c="$(field pump_cpu_s "$floor")" 'BEGIN { printf "%.4f", c * 6 }')"
  line=$(grep '^wall_ms=' <<<"$worker")
  ratio=$(field ratio "$line")
  threads=$(field threads_max "$line")
  sampled=$(field threads_peak_sampled "$(grep '^threads_peak_sampled=' <<<"$worker")")
  sockets=$(field sockets_max "$line")
  cpu=$(field cpu_s "$line")
  [ "$sampled" -gt "$threads" ] && threads=$sampled
  machinery=$(awk -v r="$ratio" -v t="$threads" -v s="$sockets" -v c="$cpu" \
    'BEGIN { print (r <= 1.02 && t <= 4 && s <= 256 && c < 0.1) ? "ok" : "short" }')
fi

datagrams=$(field datagrams "$(grep '^wall_ms=' <<<"${worker:-}" || true)")
echo "local_no_server_ms=$none_ms target=250"
echo "local_one_server_ms=$one_ms found=$one_found"
echo "broadcast datagrams sent: ${datagrams:-none} for 3001 ports (one per port and broadcast-capable interface)"
one_ok=$(awk -v o="$one_ms" -v f="$one_found" 'BEGIN { print (f == 1 && o < 1000) ? "ok" : "short" }')
echo "local sweep with one server: $one_ok"
echo "broadcast ratio=$ratio target=1.02 $machinery"
v=$(awk -v n="$none_ms" -v o="$one_ok" 'BEGIN { print (n <= 250 && o == "ok") ? "ok" : "short" }')
echo "localsweep ratio=$(awk -v n="$none_ms" 'BEGIN { printf "%.3f", n / 1000 }') target=0.25 $v"
