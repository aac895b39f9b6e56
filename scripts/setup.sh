#!/usr/bin/env bash
# Installs the Debian packages Kestrov needs (only those missing), then configures and builds.
# Usage: scripts/setup.sh [build-folder] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libfontconfig-dev libgtest-dev libgmock-dev
          libbenchmark-dev xvfb xauth imagemagick fonts-dejavu-core fonts-liberation poppler-utils
          libserialport-dev libqcustomplot-dev python3-pandas desktop-file-utils dpkg-dev x11-utils systemd
          clang-14 libclang-rt-14-dev lld
          libmosquitto-dev prometheus-cpp-dev qtkeychain-qt6-dev qt6-multimedia-dev mosquitto mosquitto-clients prometheus curl openssl
          python3 man-db bash-completion zsh appstream lintian)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

build=${1:-build}
shift || true
# Warnings are errors for us (KESTROV_WERROR); a later -DKESTROV_WERROR=OFF among the arguments wins.
cmake -S . -B "$build" -G Ninja -DKESTROV_WERROR=ON "$@" >/dev/null
# KESTROV_TARGETS: build only these targets (the sanitizer passes that run a part of the suite).
# shellcheck disable=SC2086
ninja -C "$build" ${KESTROV_TARGETS:-}
