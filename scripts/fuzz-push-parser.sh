#!/usr/bin/env bash
# Builds the push-channel parser fuzz target with clang (libFuzzer, ASan,
# UBSan) and runs it from the seed corpus for SECONDS (default 600).
# Usage: scripts/fuzz-push-parser.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DPELQUIN_FUZZ=ON >/dev/null
cmake --build "$build" --target push_parser_fuzz
# New inputs go to a working corpus beside the build; the seeds stay as committed.
mkdir -p "$build/corpus"
"$build/src/webapi/push/push_parser_fuzz" -max_total_time="$seconds" -max_len=16384 \
  -timeout=10 -rss_limit_mb=4096 "$build/corpus" src/webapi/push/fuzz_seeds
