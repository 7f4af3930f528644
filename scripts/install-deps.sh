#!/usr/bin/env bash
# Installs everything the build, the tests and the sample run need on Debian 12.
# Idempotent: when every package is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev brotli nlohmann-json3-dev libidn2-dev libsimdjson-dev
  libgtest-dev libgmock-dev
  xvfb xauth dbus-x11 xdotool x11-utils openbox imagemagick
  fonts-noto-cjk
  nodejs
  clang libclang-rt-14-dev
  # The fuzz build: clang 14 cannot compile std::expected from libstdc++ 12, clang 16 can.
  clang-16 libclang-rt-16-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node may come from elsewhere on a developer machine; a working `node` is enough.
if command -v node >/dev/null 2>&1; then
  kept=()
  for p in "${missing[@]}"; do [ "$p" = nodejs ] || kept+=("$p"); done
  missing=("${kept[@]+"${kept[@]}"}")
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}; run this script as root" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
