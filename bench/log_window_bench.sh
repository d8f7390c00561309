#!/usr/bin/env bash
# The log window under 200,000 lines from four threads, on a virtual display;
# then checks that standard error (the log's other output) got every line of
# every writer, in order, and that nothing was dropped.
# Usage: bench/log_window_bench.sh build/release/pelquin
set -euo pipefail
install_dir=${1:-build/release/pelquin}
program=$(cd "$install_dir/.." && pwd)/bench/log_window_bench
err=$(mktemp)
trap 'rm -f "$err"' EXIT
xvfb-run -a -s "-screen 0 1280x1024x24" "$program" 2>"$err"
python3 - "$err" <<'PY'
import re, sys
seen = {}
bad = 0
lines = 0
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    m = re.search(r"writer (\d+) line (\d+) at", line)
    if not m:
        if "丢弃" in line:
            print("log window: standard error says lines were dropped:", line.strip())
            bad += 1
        continue
    lines += 1
    w, i = int(m.group(1)), int(m.group(2))
    if seen.get(w, -1) + 1 != i:
        bad += 1
    seen[w] = i
print(f"log window: standard error holds {lines} lines, {bad} out of order or dropped")
sys.exit(1 if bad or lines != 200000 else 0)
PY
