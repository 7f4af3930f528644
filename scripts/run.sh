#!/usr/bin/env bash
# Builds the program and runs it on the sample back end (staged beside the binary).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
exec build/release/bin/tarnwick
