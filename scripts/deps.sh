#!/usr/bin/env bash
# Installs what the build, the program and the tests need, from Debian's packages.
set -euo pipefail
packages=(build-essential cmake pkg-config
  libimgui-dev libglfw3-dev libgl-dev libgl1-mesa-dri libalglib-dev libhidapi-dev libtinyxml-dev libpoco-dev
  nlohmann-json3-dev liboscpack-dev libutfcpp-dev libgtest-dev libbenchmark-dev fonts-roboto-unhinted
  xvfb xauth xdotool x11-utils imagemagick liblo-tools iproute2 util-linux python3
  clang-14 libclang-rt-14-dev locales)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
# A locale with a decimal comma, for the tests that read and write numbers under one.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  # Warnings about the locale's sources give a non-zero status; the list below tells.
  $SUDO localedef -i de_DE -c -f UTF-8 -A /usr/share/locale/locale.alias de_DE.UTF-8 || true
  locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8' || { echo "deps: could not make the locale de_DE.UTF-8" >&2; exit 1; }
fi
