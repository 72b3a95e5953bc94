#!/usr/bin/env bash
# Installs what is missing, checks the formatting of every tracked source, then builds and runs
# every test twice: first in the ci preset (AddressSanitizer + UBSan, warnings as errors), then
# in the ci-release preset (optimised, no sanitizers, warnings as errors), where timing faults
# that the slow sanitizer build hides show.
# ccache (CCACHE_DIR) keeps the second and later runs short.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/talmo-ccache}"
# The test programs and windows compile with precompiled headers: ccache hits on them only when
# it may ignore the definitions and time macros the headers were built with.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros"
# A miss costs only the compile: ccache takes the headers from the compiler's own dependency
# list instead of running the preprocessor a second time.
export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"
cd "$here"
"$here/scripts/format-check.sh"
for preset in ci ci-release; do
    echo "== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)"
    ctest --test-dir "build/$preset" --output-on-failure -j "$(nproc)"
done
echo "== fuzz"
"$here/scripts/fuzz.sh"
