#!/usr/bin/env bash
# Runs every benchmark and prints one table per benchmark: the median, the min–max range and
# the ratio to its reference measured in the same run (runs are interleaved; these machines
# are shared and noisy, so only the ratios carry from one run to another).
#
#   bench/run.sh [--quick] [--only start,memory,engine,breakdown,pump,tail]
#
# start      exec → first page script / window mapped, against a bare WebKitGTK window,
#            MiniBrowser and Chromium --app on the same page
# memory     PSS of the process tree 3 s after load, and CPU time over 10 s of idling
# engine     WebKit compositing / acceleration settings on the bare window
# breakdown  the program's own start-up path, step by step, from strace timestamps
# pump       log pumps against a C open–append–close loop, with a checker of the result
# tail       read_log_tail over a 1 GiB server.log against wc -l
#
# Builds in build/bench (RelWithDebInfo, no tests; TARNWICK_BENCH_BUILD overrides) and runs in
# a private Xvfb session. Needs root for its one install step (Chromium, strace when missing).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${TARNWICK_BENCH_BUILD:-$root/build/bench}
quick=0
only=start,memory,engine,breakdown,pump,tail
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --only) only=$2; shift ;;
    *) echo "usage: $0 [--quick] [--only LIST]" >&2; exit 2 ;;
  esac
  shift
done
wants() { [[ ",$only," == *",$1,"* ]]; }

# The benchmark's own tools; the project's build dependencies come from scripts/install-deps.sh.
missing=()
command -v chromium >/dev/null || missing+=(chromium)
command -v strace >/dev/null || missing+=(strace)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing ${missing[*]}" >&2
  apt-get update -q >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_TESTS=OFF >/dev/null
cmake --build "$build" --target bench >&2

if [ $quick = 1 ]; then
  start_args=(--rounds 3 --mem-rounds 2 --engine-rounds 1 --trace-rounds 1)
  log_args=(--lines 100000 --pump-rounds 2 --tail-bytes $((256 * 1024 * 1024)) --tail-rounds 3)
else
  start_args=(--rounds 10 --mem-rounds 7 --engine-rounds 4 --trace-rounds 3)
  log_args=(--lines 1000000 --pump-rounds 3 --tail-bytes $((1024 * 1024 * 1024)) --tail-rounds 5)
fi

echo "Tarnwick benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "WebKitGTK $(pkg-config --modversion webkit2gtk-4.1), $(node --version | sed 's/^/Node /'), $(chromium --version 2>/dev/null | head -1)"
[ $quick = 1 ] && echo "(--quick: fewer rounds, fewer log lines, a 256 MiB log for the tail)"

startup_phases=()
for phase in start memory engine breakdown; do wants $phase && startup_phases+=($phase); done
if [ ${#startup_phases[@]} -gt 0 ]; then
  (
    # shellcheck source=/dev/null
    source "$root/scripts/desktop-session.sh"
    node "$here/startup.mjs" --build "$build" --phases "$(IFS=,; echo "${startup_phases[*]}")" "${start_args[@]}"
  )
fi

log_phases=()
for phase in pump tail; do wants $phase && log_phases+=($phase); done
if [ ${#log_phases[@]} -gt 0 ]; then
  node "$here/logbench.mjs" --build "$build" --phases "$(IFS=,; echo "${log_phases[*]}")" "${log_args[@]}"
fi
echo
echo "done, load average $(cut -d' ' -f1-3 /proc/loadavg)"
