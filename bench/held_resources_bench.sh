#!/usr/bin/env bash
# Each attack on what a caller can hold, against a fresh Pelquin: resident
# memory, descriptors and threads before, at the peak and after, and the
# time /api/Version takes meanwhile (bench/held_resources_attack.cpp).
# Run with `ulimit -n 1024` to see the service as a default desktop runs it.
# Usage: bench/held_resources_bench.sh build/release/pelquin build/release/bench
set -euo pipefail
install_dir=$(cd "$1" && pwd)
attack_bin=$(cd "${2:-$1/../bench}" && pwd)/held_resources_attack
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

source "$(dirname "$0")/common.sh"

echo "| attack | RSS before / peak / after | descriptors before / peak / after | threads before / peak / after | Version p50 / max during | note |"
echo "|---|---|---|---|---|---|"
for attack in h2-window0 h2-files h2-bodies setport-leavers facematch-leavers; do
  rm -rf "$work/appdata" "$work/sim"
  http_port=$(free_port)
  https_port=$(free_port)
  data="$work/appdata/Morvenca"
  write_config "$data/config.ini" "$http_port" "$(free_port)" "$https_port"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=localhost \
    -keyout "$data/server.key" -out "$data/server.crt" 2>/dev/null
  export PELQUIN_SIM_DIR="$work/sim"
  "$install_dir/pelquin-sim" reader attach 1001 >/dev/null
  (cd "$install_dir" && APPDATA="$work/appdata" exec ./Pelquin >/dev/null 2>&1) &
  pelquin_pid=$!
  wait_port "$https_port" || { echo "Pelquin did not start (is another instance running?)" >&2; exit 1; }
  sleep 1
  "$attack_bin" "$attack" "$http_port" "$https_port" "$pelquin_pid"
  kill "$pelquin_pid"
  wait "$pelquin_pid" 2>/dev/null || true
done
