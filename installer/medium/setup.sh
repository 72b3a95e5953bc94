#!/bin/sh
# Installs TALMO from this folder of the installation medium: the Debian run-time packages it
# needs that are missing (packages.list, one a line, made with the medium), then the program
# under the prefix, replacing an earlier install. Needs the administrator: unless already root
# it elevates itself through pkexec; without pkexec, or when the password is refused, it fails
# and changes nothing.
#   TALMO_PREFIX   where the program goes (default /opt/talmo)
# Run as "sh TALMO/setup.sh" in a terminal where no desktop is at hand.
set -u

here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd -P) || exit 1
self="$here/$(basename -- "$0")"
prefix=${TALMO_PREFIX:-/opt/talmo}
case $prefix in /*) ;; *) echo "setup: TALMO_PREFIX must be an absolute path" >&2; exit 1 ;; esac

if [ "$(id -u)" -ne 0 ]; then
    if [ "${TALMO_ELEVATED:-}" = 1 ]; then
        echo "setup: not running as the administrator" >&2
        exit 1
    fi
    if ! command -v pkexec >/dev/null 2>&1; then
        echo "setup: needs the administrator, and pkexec is not installed" >&2
        exit 1
    fi
    exec pkexec /usr/bin/env TALMO_ELEVATED=1 "TALMO_PREFIX=$prefix" /bin/sh "$self"
fi

for file in TALMO packages.list; do
    if [ ! -f "$here/$file" ]; then
        echo "setup: $here/$file is missing from the medium" >&2
        exit 1
    fi
done

missing=
while IFS= read -r package || [ -n "$package" ]; do
    case $package in '' | '#'*) continue ;; esac
    case $package in *[!a-z0-9.+-]*)
        echo "setup: bad package name in packages.list: $package" >&2
        exit 1 ;;
    esac
    status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null)
    case $status in ii*) ;; *) missing="$missing $package" ;; esac
done <"$here/packages.list"
if [ -n "$missing" ]; then
    echo "setup: installing$missing"
    # shellcheck disable=SC2086 # one word per package
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing \
        || { apt-get update && DEBIAN_FRONTEND=noninteractive \
            apt-get install -y --no-install-recommends $missing; } || exit 1
fi

mkdir -p -- "$prefix" || exit 1
tmp="$prefix/.TALMO.$$"
if ! cp -- "$here/TALMO" "$tmp" || ! chmod 0755 "$tmp" || ! mv -f -- "$tmp" "$prefix/TALMO"; then
    rm -f -- "$tmp"
    echo "setup: cannot install $prefix/TALMO" >&2
    exit 1
fi
echo "setup: TALMO installed as $prefix/TALMO"
exit 0
