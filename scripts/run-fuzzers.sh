#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time each.
set -euo pipefail
build=${1:-build/fuzz}
seconds=${2:-20}
status=0
for target in "$build"/tests/fuzz/vt2_fuzz_*; do
    [[ -x "$target" ]] || continue
    echo "fuzzing $(basename "$target") for ${seconds}s"
    corpus=$(mktemp -d)
    if ! "$target" -max_total_time="$seconds" -rss_limit_mb=2048 "$corpus" >"$corpus.log" 2>&1; then
        tail -n 40 "$corpus.log"
        status=1
    fi
    rm -rf "$corpus" "$corpus.log"
done
exit $status
