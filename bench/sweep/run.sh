#!/usr/bin/env bash
# Full local UDP discovery sweep 23000..26000, 500 ms wait, no server: wall time vs the 6.0 s limit (<=1.02x), <=4 threads, <0.1 s CPU
#
# Three measurements in one run:
#   1. the sweep called from a second thread: the sweep machinery alone; the
#      verdict is taken from it (wall ratio, peak threads sampled from /proc,
#      peak sockets, CPU);
#   2. the same sweep called from the main thread, which also wakes every 5 ms to
#      process window messages (raw figures only);
#   3. the CPU cost of 200 bare 5 ms timed waits on this machine, scaled to the
#      1200 waits of a 6 s sweep: the floor that 2 adds to 1.
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR}
bin=$build/bin/bench_sweep
cmake --build "$build" --target bench_sweep >/dev/null

out=$(mktemp)
trap 'rm -f "$out"' EXIT

# Runs the bench in the background, samples its thread count, prints its output
# and "threads_peak_sampled=N".
measure() {
  "$bin" "$@" >"$out" &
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

worker=$(measure worker)
echo "$worker"
main=$(measure main)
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
verdict=$(awk -v r="$ratio" -v t="$threads" -v s="$sockets" -v c="$cpu" \
  'BEGIN { print (r <= 1.02 && t <= 4 && s <= 256 && c < 0.1) ? "ok" : "short" }')
echo "sweep ratio=$ratio target=1.02 $verdict"
