#!/usr/bin/env bash
# Installs what is missing, builds and starts TALMO on the simulated device, on the data root
# $TALMO_ROOT (default $HOME/ZUV_ECG_DIGITAL) as it is: an empty one gets its tables at the first
# start. Arguments go to the program (a stretch file).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/talmo-ccache}"
cd "$here"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target talmo
export TALMO_DEVICE="${TALMO_DEVICE:-sim}"
export TALMO_ROOT="${TALMO_ROOT:-$HOME/ZUV_ECG_DIGITAL}"
exec "$here/build/dev/app/TALMO" "$@"
