#!/usr/bin/env bash
# Fails when a tracked .cpp or .h file is not formatted as the repository's .clang-format says
# (includes sorted and grouped too); names each such file. Fix one with `clang-format -i FILE`.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
if ! command -v clang-format >/dev/null; then
    echo "format-check: clang-format is not installed (scripts/setup.sh installs it)" >&2
    exit 2
fi
report="$(git ls-files -z -- '*.cpp' '*.h' \
    | xargs -0 -n 16 -P 4 clang-format --dry-run --Werror 2>&1 >/dev/null || true)"
bad="$(printf '%s\n' "$report" | sed -n 's/^\([^:]*\.\(cpp\|h\)\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)"
if [ -n "$bad" ]; then
    echo "format-check: $(printf '%s\n' "$bad" | wc -l) file(s) not formatted (clang-format -i FILE):" >&2
    printf '  %s\n' $bad >&2
    exit 1
fi
if printf '%s\n' "$report" | grep -q 'error:'; then
    printf '%s\n' "$report" >&2 # clang-format itself failed (a bad .clang-format)
    exit 2
fi
echo "format-check: every tracked .cpp and .h file is formatted"
