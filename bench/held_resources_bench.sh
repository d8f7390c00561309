#!/usr/bin/env bash
# Each attack on what a caller can hold, against a fresh Pelquin: resident
# memory, descriptors and threads before, at the peak and after, and the
# time /api/Version takes meanwhile (bench/held_resources_attack.cpp), then
# whether the service still reads a card and ends when asked.
# Run with `ulimit -n 1024` to see the service as a default desktop runs it.
# Usage: bench/held_resources_bench.sh build/release/pelquin build/release/bench [ATTACK...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
install_dir=$(cd "$1" && pwd)
attack_bin=$(cd "${2:-$1/../bench}" && pwd)/held_resources_attack
shift 2 || shift $#
attacks=("$@")
if [ ${#attacks[@]} -eq 0 ]; then
  attacks=(multipart-semicolons face-searches h2-window0 h2-files h2-bodies setport-leavers
           facematch-leavers push-outbox push-pings push-links push-links-2 form-pairs feature-list
           json-nesting xml-elements answered-closers half-closers tls-leavers h2-long-target
           expect-continue big-cookie bare-lf te-gzip body-share file-share chunk-ext)
fi
size=$((16 * 1024 * 1024 - 1024))
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

source "$here/common.sh"

echo "| attack | RSS before / peak / after | descriptors before / peak / after | threads before / peak / after | Version p50 / max during | note | then |"
echo "|---|---|---|---|---|---|---|"
for attack in "${attacks[@]}"; do
  rm -rf "$work/appdata" "$work/sim"
  http_port=$(free_port)
  push_port=$(free_port)
  https_port=$(free_port)
  data="$work/appdata/Morvenca"
  mkdir -p "$data"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=localhost \
    -keyout "$data/server.key" -out "$data/server.crt" 2>/dev/null
  pelquin_stdout=/dev/null
  if [ "$attack" = face-searches ]; then
    # Standard output a pipe that this script holds open and never reads.
    rm -f "$work/stdout.fifo"
    mkfifo "$work/stdout.fifo"
    exec 3<>"$work/stdout.fifo"
    pelquin_stdout="$work/stdout.fifo"
  fi
  start_pelquin "$install_dir" "$work" "$http_port" "$push_port" "$https_port"
  wait_port "$https_port"
  wait_port "$push_port"
  "$install_dir/pelquin-sim" card place "$here/../sim/fixtures/resident.json" >/dev/null
  sleep 1
  case "$attack" in
    h2-*|*-leavers|answered-closers|half-closers|expect-continue|big-cookie|bare-lf|te-gzip|*-share|chunk-ext|push-pings|push-links*)
      row=$(PUSH_PORT=$push_port "$attack_bin" "$attack" "$http_port" "$https_port" "$pelquin_pid") ;;
    *) row=$(HOSTILE_BENCH_NOTE=1 "$attack_bin" "$attack" "$http_port" "$https_port" "$pelquin_pid" \
               "$(command -v node)" "$here/hostile_bodies_bench.js" "$http_port" "$push_port" "$attack" "$size") ;;
  esac
  # Afterwards: a card read, then the end the tray's quit or SIGTERM asks for.
  read=$(node -e "require('http').get('http://127.0.0.1:$http_port/api/ReadMsg',
    r => { let t = ''; r.on('data', d => t += d); r.on('end', () => console.log(JSON.parse(t).code === '0' ? 'read ok' : 'read: ' + t.slice(0, 40))); })
    .on('error', e => console.log('read: ' + e.message))")
  start=$(date +%s%N)
  kill "$pelquin_pid"
  ended="did not end in 10 s"
  for _ in $(seq 100); do
    if ! kill -0 "$pelquin_pid" 2>/dev/null; then
      ended="ended in $(( ($(date +%s%N) - start) / 1000000 )) ms"
      break
    fi
    sleep 0.1
  done
  kill -9 "$pelquin_pid" 2>/dev/null || true
  wait "$pelquin_pid" 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  echo "${row%|} $read, $ended |"
done
