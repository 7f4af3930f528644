#!/usr/bin/env bash
# The reliability soak runs, each for minutes with --full (seconds without):
#
#   tests/soak/run.sh <cycles|kill|flood|disks|ports|concurrent|all> [--full]
#   tests/soak/run.sh fuzz [SECONDS]        every fuzz target at once (see tests/soak/fuzz.sh)
#
# Runs under a private X server with a window manager. The program is $TARNWICK_BIN, by default
# build/debug/bin/tarnwick (build it first).
set -euo pipefail
cd "$(dirname "$0")/../.."

scenario=${1:-all}
shift || true
if [ "$scenario" = fuzz ]; then
  exec tests/soak/fuzz.sh "$@"
fi

# A network namespace of its own, when we may make one: the back-end ports are then ours alone,
# and other test runs on the machine cannot take one between the program's test and the back
# end's listen. TARNWICK_SOAK_SHARED_NET=1 keeps the machine's network.
if [ -z "${TARNWICK_SOAK_IN_NETNS:-}" ] && [ -z "${TARNWICK_SOAK_SHARED_NET:-}" ] &&
   unshare -n true 2>/dev/null; then
  exec env TARNWICK_SOAK_IN_NETNS=1 unshare -n bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$scenario" "$@"
fi

export TARNWICK_BIN=${TARNWICK_BIN:-$PWD/build/debug/bin/tarnwick}
if [ ! -x "$TARNWICK_BIN" ]; then
  echo "soak: no program at $TARNWICK_BIN; build it or set TARNWICK_BIN" >&2
  exit 2
fi
export TARNWICK_SOURCE_DIR=$PWD
source scripts/desktop-session.sh
node tests/soak/scenarios.mjs "$scenario" "$@"
