#!/usr/bin/env bash
# Builds the program and passes every test: the debug build (warnings as errors) and the
# AddressSanitizer + UndefinedBehaviorSanitizer build, each with unit and end-to-end tests
# under a private X server with a window manager and a D-Bus session bus.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
source scripts/desktop-session.sh

jobs=$(nproc)
for preset in debug asan; do
  echo "==> $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "==> $preset: test"
  ctest --preset "$preset" -j "$jobs"
done
