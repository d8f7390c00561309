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
# Usage: bench/idle_bench.sh build/release/pelquin [ROUNDS] [desktop]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
install_dir=$(cd "$1" && pwd)
rounds=${2:-9}
mode=${3:-headless}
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

# Start to first answer: the clock runs from just before the launch to the
# first complete answer; a client polls every millisecond.
starts=()
for _ in $(seq "$rounds"); do
  ms=$(cd "$install_dir" && APPDATA="$work/appdata" node -e '
    const { spawn } = require("child_process");
    const http = require("http");
    const start = process.hrtime.bigint();
    const child = spawn("./Pelquin", [], { stdio: "ignore", env: process.env });
    const ask = () => http.get({ host: "127.0.0.1", port: Number(process.argv[1]), path: "/api/Version" }, (r) => {
      r.resume();
      r.on("end", () => {
        console.log(Number(process.hrtime.bigint() - start) / 1e6);
        child.on("exit", () => process.exit(0));
        child.kill("SIGTERM");
      });
    }).on("error", () => setTimeout(ask, 1));
    ask();
  ' "$http")
  starts+=("$ms")
done
median=$(printf '%s\n' "${starts[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] }')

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

echo "== idle, $mode: start to first answer (median of $rounds) $median ms;" \
     "RSS $rss MB; $threads threads; $((after - before)) wake-ups in 10 s"
