#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time each and prints the coverage
# each reached. Each target starts from its committed seeds (tests/fuzz/corpus/<target>) plus
# whatever earlier runs in this build directory grew (<build>/fuzz-corpus/<target>); new inputs
# are kept only in the build directory.
set -euo pipefail
build=${1:-build/fuzz}
seconds=${2:-20}
seeds_root=$(cd "$(dirname "$0")/.." && pwd)/tests/fuzz/corpus
status=0
summary=()
for target in "$build"/tests/fuzz/vt2_fuzz_*; do
    [[ -x "$target" ]] || continue
    name=$(basename "$target")
    name=${name#vt2_fuzz_}
    echo "fuzzing $name for ${seconds}s"
    grown="$build/fuzz-corpus/$name"
    mkdir -p "$grown"
    corpora=("$grown")
    [[ -d "$seeds_root/$name" ]] && corpora+=("$seeds_root/$name")
    log=$(mktemp)
    if ! "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 \
        "${corpora[@]}" >"$log" 2>&1; then
        tail -n 40 "$log"
        status=1
    fi
    # libFuzzer's last status line holds the coverage points and features reached.
    final=$(grep -E '^#[0-9]+.*cov: [0-9]+' "$log" | tail -n 1 || true)
    cov=$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$final")
    ft=$(sed -nE 's/.*ft: ([0-9]+).*/\1/p' <<<"$final")
    summary+=("$(printf '%-22s cov %6s  ft %6s' "$name" "${cov:-?}" "${ft:-?}")")
    rm -f "$log"
done
echo "final coverage per target:"
printf '  %s\n' "${summary[@]}"
exit $status
