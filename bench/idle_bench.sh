#!/usr/bin/env bash
# Start-up and idleness of the headless release Pelquin (no display, no
# desktop presence): the time from launch to the first answer of
# /api/Version (median of ROUNDS starts), then, once started, its resident
# memory, threads, and how often its threads woke up over 10 s of
# idleness (context switches of every thread: each wake-up of a thread is
# one switch to it).
# With "desktop" as the third argument the service shows its desktop
# presence (enableUI on) on the display DISPLAY names, for instance under
# xvfb-run, and the figures are those of the desktop.
# The clock is the bench's C program `start_clock`; the floor beside is
# the same clock starting the bench's raw responder (`floor_responder`):
# what any program costs to be started and asked on this machine.
# Usage: bench/idle_bench.sh build/release/pelquin [ROUNDS] [desktop]
#   BENCH_FOLDER: where start_clock and floor_responder were built
#   (default: build/release/bench)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
install_dir=$(cd "$1" && pwd)
rounds=${2:-9}
mode=${3:-headless}
bench_dir=${BENCH_FOLDER:-$install_dir/../bench}
for program in start_clock floor_responder; do
  [ -x "$bench_dir/$program" ] || { echo "no $bench_dir/$program: build the release folder first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
source "$here/common.sh"

# The sum of every thread's context switches.
switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n + 0 }'
}

http=$(free_port)
push=$(free_port)
https=$(free_port)
write_config "$work/appdata/Morvenca/config.ini" "$http" "$push" "$https"
if [ "$mode" = desktop ]; then
  sed -i 's/^enableUI: false/enableUI: true/' "$work/appdata/Morvenca/config.ini"
fi
export PELQUIN_SIM_DIR="$work/sim"
"$install_dir/pelquin-sim" reader attach 1001 >/dev/null

# Start to first answer: from just before the launch to the last byte of
# the first complete answer; the clock asks every 0.1 ms.
median_of() { sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] }'; }
starts=()
for _ in $(seq "$rounds"); do
  starts+=("$(cd "$install_dir" && APPDATA="$work/appdata" "$bench_dir/start_clock" "$http" /api/Version ./Pelquin)")
done
floor_starts=()
for _ in $(seq "$rounds"); do
  floor_starts+=("$("$bench_dir/start_clock" "$http" /api/Version "$bench_dir/floor_responder" "$http")")
done
median=$(printf '%s\n' "${starts[@]}" | median_of)
floor_median=$(printf '%s\n' "${floor_starts[@]}" | median_of)

(cd "$install_dir" && exec env APPDATA="$work/appdata" ./Pelquin >/dev/null 2>&1) &
pelquin_pid=$!
wait_port "$http" || { echo "Pelquin did not start (is another instance running?)" >&2; exit 1; }
# Settled: the start-up search and the first answers are over.
node -e "require('http').get('http://127.0.0.1:$http/api/Version', r => r.resume())"
sleep 3
rss=$(awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$pelquin_pid/status")
threads=$(awk '/^Threads:/ { print $2 }' "/proc/$pelquin_pid/status")
before=$(switches "$pelquin_pid")
sleep 10
after=$(switches "$pelquin_pid")

echo "== idle, $mode: start to first answer (median of $rounds) $median ms" \
     "(the floor's $floor_median ms);" \
     "RSS $rss MB; $threads threads; $((after - before)) wake-ups in 10 s"
