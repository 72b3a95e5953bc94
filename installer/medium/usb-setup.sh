#!/bin/sh
# Installs the udev rule of the TALMO acquisition device from the installation medium and
# reloads udev, so the device is open to the user at the console. Nothing is done when the
# same rule is already installed. Needs the administrator: unless already root it elevates
# itself through pkexec; without pkexec, or when the password is refused, it fails and changes
# nothing.
#   TALMO_UDEV_RULES_DIR   where the rule goes (default /etc/udev/rules.d)
# Run as "sh usb-setup.sh" (a medium may keep no exec bits).
set -u

rule=99-talmo-ftdi.rules
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd -P) || exit 1
self="$here/$(basename -- "$0")"
rules_dir=${TALMO_UDEV_RULES_DIR:-/etc/udev/rules.d}
case $rules_dir in /*) ;; *) echo "usb-setup: TALMO_UDEV_RULES_DIR must be an absolute path" >&2; exit 1 ;; esac

if [ "$(id -u)" -ne 0 ]; then
    if [ "${TALMO_ELEVATED:-}" = 1 ]; then
        echo "usb-setup: not running as the administrator" >&2
        exit 1
    fi
    if ! command -v pkexec >/dev/null 2>&1; then
        echo "usb-setup: needs the administrator, and pkexec is not installed" >&2
        exit 1
    fi
    # pkexec gives the script a clean environment: the target goes along explicitly.
    exec pkexec /usr/bin/env TALMO_ELEVATED=1 "TALMO_UDEV_RULES_DIR=$rules_dir" /bin/sh "$self"
fi

if [ ! -f "$here/$rule" ]; then
    echo "usb-setup: $here/$rule is missing from the medium" >&2
    exit 1
fi
if [ -f "$rules_dir/$rule" ] && cmp -s "$here/$rule" "$rules_dir/$rule"; then
    echo "usb-setup: the rule is already installed in $rules_dir"
    exit 0
fi
mkdir -p -- "$rules_dir" || exit 1
tmp="$rules_dir/.$rule.$$"
if ! cp -- "$here/$rule" "$tmp" || ! chmod 0644 "$tmp" || ! mv -f -- "$tmp" "$rules_dir/$rule"
then
    rm -f -- "$tmp"
    echo "usb-setup: cannot install $rules_dir/$rule" >&2
    exit 1
fi
echo "usb-setup: installed $rules_dir/$rule"

if command -v udevadm >/dev/null 2>&1 && [ -d /run/udev ]; then
    udevadm control --reload-rules && udevadm trigger --subsystem-match=usb \
        --attr-match=idVendor=0403 || exit 1
    echo "usb-setup: udev reloaded; plug the device in again"
else
    echo "usb-setup: udev is not running here: the reload was skipped"
fi
exit 0
