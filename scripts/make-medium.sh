#!/usr/bin/env bash
# Builds the release preset and lays out an installation medium in DIR: lorvex, usb-setup.sh with
# the device's udev rule, README.TXT, and TALMO/ with setup.sh, the program and the list of the
# Debian packages that hold the libraries the program names (readelf -d).
#   scripts/make-medium.sh DIR      (JOBS: parallel build jobs, default all cores)
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: scripts/make-medium.sh DIR" >&2
    exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
medium=$1
"$here/scripts/setup.sh"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/talmo-ccache}"
cd "$here"
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-$(nproc)}" --target talmo lorvex

program="$here/build/release/app/TALMO"
mkdir -p "$medium/TALMO"
install -m 0755 "$here/build/release/installer/lorvex" "$medium/lorvex"
install -m 0755 "$here/installer/medium/usb-setup.sh" "$medium/usb-setup.sh"
install -m 0644 "$here/platform/d2xx/99-talmo-ftdi.rules" "$medium/99-talmo-ftdi.rules"
install -m 0644 "$here/installer/medium/README.TXT" "$medium/README.TXT"
install -m 0755 "$here/installer/medium/setup.sh" "$medium/TALMO/setup.sh"
install -m 0755 "$program" "$medium/TALMO/TALMO"

# The package of each library the program names directly (its dependencies come along).
packages=()
while read -r soname; do
    path=$(ldd "$program" | awk -v n="$soname" '$1 == n && $2 == "=>" { print $3; exit }')
    if [ -z "$path" ]; then
        echo "make-medium: $soname not found" >&2
        exit 1
    fi
    owner=""
    for candidate in "$path" "$(realpath "$path")" "/usr$path" "${path#/usr}"; do
        owner=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1) && [ -n "$owner" ] && break
    done
    if [ -z "$owner" ]; then
        echo "make-medium: no Debian package holds $path" >&2
        exit 1
    fi
    packages+=("$owner")
done < <(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
# libwmf draws no metafile without the standard PostScript fonts, which no library names.
if printf '%s\n' "${packages[@]}" | grep -q '^libwmf'; then
    packages+=(fonts-urw-base35)
fi
# Qt's own dialogs in the program's languages: the translations no library names.
packages+=(qt6-translations-l10n)
printf '%s\n' "${packages[@]}" | sort -u >"$medium/TALMO/packages.list"
echo "make-medium: medium in $medium ($(wc -l <"$medium/TALMO/packages.list") packages for TALMO)"
