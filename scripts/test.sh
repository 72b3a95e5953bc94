#!/usr/bin/env bash
# Installs what is missing, builds the ci preset (AddressSanitizer + UBSan, warnings as errors)
# and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/talmo-ccache}"
cd "$here"
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$(nproc)"
ctest --test-dir build/ci --output-on-failure -j "$(nproc)"
