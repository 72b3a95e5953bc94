#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running TALMO need, only when missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git lld
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev
  libgtest-dev libgmock-dev
  libzip-dev libftdi1-dev libssl-dev libwmf-dev fonts-urw-base35
  python3 python3-dbfread python3-dbf python3-scipy python3-pil clang clang-format unrtf
  xvfb xauth imagemagick poppler-utils fonts-dejavu-core fonts-liberation
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
