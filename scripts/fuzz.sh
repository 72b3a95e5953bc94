#!/usr/bin/env bash
# Builds the RTF reader's fuzz target (the fuzz preset: clang's libFuzzer, the reader built with
# coverage instrumentation, AddressSanitizer and UBSan) and runs it from its seed files for a fixed
# number of inputs and a fixed random seed, so a run tries the same inputs every time: any bytes
# are read, written, read and written again, and the two readings and the two writings must agree.
# A crash, a leak (Qt's own suppressed as cmake/lsan.supp lists them), a sanitizer report or an
# input that takes longer than the timeout fails the run; the failing input is kept under
# build/fuzz/ and named. The run's final coverage ("cov:") is printed: a reader built without its
# instrumentation shows a few dozen edges, and fails.
# usage: scripts/fuzz.sh [RUNS [SECONDS]]   (RUNS: 40000 unless given, two to three minutes;
#        SECONDS: a free run of that long from a random seed instead, RUNS ignored)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-40000}"
seconds="${2:-}"
min_cov=1000
cd "$here"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target rtf_fuzzer
corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
cp tests/data/rtf_seeds/* "$corpus/"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$here/cmake/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if [[ -n "$seconds" ]]; then
    limit=(-max_total_time="$seconds")
else
    limit=(-seed=1 -runs="$runs")
fi
log=build/fuzz/rtf_fuzzer.log
status=0
build/fuzz/tests/platform/rtf/rtf_fuzzer "${limit[@]}" -timeout=30 -rss_limit_mb=4096 \
    -error_exitcode=77 -timeout_exitcode=78 -artifact_prefix=build/fuzz/ -print_final_stats=1 \
    "$corpus" 2>"$log" || status=$?
# A report the sanitizers print without ending the run fails it too.
if [[ $status -ne 0 ]] || grep -qE "^(==[0-9]+==)?ERROR: |runtime error: |^SUMMARY: " "$log"; then
    tail -n 40 "$log"
    echo "fuzz: rtf_fuzzer failed (exit $status); the input is in build/fuzz/ (see $log)" >&2
    exit 1
fi
cov="$(grep -oE "cov: [0-9]+" "$log" | tail -n 1 | grep -oE "[0-9]+" || echo 0)"
grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$log" || true
echo "fuzz: final cov: $cov"
if [[ "$cov" -lt "$min_cov" ]]; then
    echo "fuzz: cov $cov is below $min_cov: the reader is not built with its coverage" >&2
    exit 1
fi
if [[ -n "$seconds" ]]; then
    echo "fuzz: rtf_fuzzer ran clean for $seconds s"
else
    echo "fuzz: rtf_fuzzer ran $runs inputs clean"
fi
