#!/usr/bin/env bash
# Runs every benchmark against the release build's installed folder.
# Usage: bench/run.sh build/release/pelquin
set -euo pipefail
here=$(dirname "$0")
install_dir=${1:-build/release/pelquin}
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(date -u +%Y-%m-%d)"
bash "$here/version_bench.sh" "$install_dir"
"$install_dir/../bench/device_hop_bench"
bash "$here/request_cost_bench.sh" "$install_dir"
bash "$here/idle_bench.sh" "$install_dir"
bash "$here/read_msg_bench.sh" "$install_dir"
bash "$here/push_bench.sh" "$install_dir"
bash "$here/h2_bench.sh" "$install_dir"
bash "$here/fp_match_bench.sh" "$install_dir"
bash "$here/log_window_bench.sh" "$install_dir"
bash "$here/held_resources_bench.sh" "$install_dir" "$install_dir/../bench"
