#!/usr/bin/env bash
# Builds the RTF reader's fuzz target (the fuzz preset: clang's libFuzzer) and runs it from its
# seed files for a fixed number of inputs and a fixed random seed, so a run tries the same
# inputs every time: any bytes are read, written, read and written again, and the two readings
# and the two writings must agree. A failing input is kept under build/fuzz/ and named.
# usage: scripts/fuzz.sh [RUNS]   (RUNS: 60000 unless given, about a minute and a half)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-60000}"
cd "$here"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target rtf_fuzzer
corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
cp tests/data/rtf_seeds/* "$corpus/"
export QT_QPA_PLATFORM=offscreen
if ! build/fuzz/tests/platform/rtf/rtf_fuzzer -seed=1 -runs="$runs" -timeout=30 -rss_limit_mb=4096 \
    -artifact_prefix=build/fuzz/ -print_final_stats=1 "$corpus" 2>build/fuzz/rtf_fuzzer.log; then
    tail -n 40 build/fuzz/rtf_fuzzer.log
    echo "fuzz: rtf_fuzzer failed; the input is in build/fuzz/ (see build/fuzz/rtf_fuzzer.log)" >&2
    exit 1
fi
grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" build/fuzz/rtf_fuzzer.log || true
echo "fuzz: rtf_fuzzer ran $runs inputs clean"
