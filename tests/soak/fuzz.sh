#!/usr/bin/env bash
# Builds the libFuzzer targets and runs them all at once for SECONDS each (default 600), each on a
# corpus of its own that starts from tests/fuzz/seeds/<name>/. Crashing inputs land in
# build/<dir>/artifacts/<name>/; copy them into the seeds as regression cases once the fault is
# fixed. Prints each target's runs, coverage and findings.
#
#   tests/soak/fuzz.sh [SECONDS] [TARGET...]
#
# Builds with the fuzz preset (clang 16 with libFuzzer, ASan and UBSan) in TARNWICK_FUZZ_BUILD,
# by default build/fuzz.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(json_string hex_color log_lines url_pattern access_check bridge_message url)

build=${TARNWICK_FUZZ_BUILD:-build/fuzz}
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target "${targets[@]/%/_fuzz}"

pids=()
for name in "${targets[@]}"; do
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  "$build/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts" "$corpus" "tests/fuzz/seeds/$name" >"$build/$name.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  if wait "${pids[$i]}"; then verdict="no finding"; else verdict="FINDING (see $build/$name.log)"; status=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$name.log" | grep -o '[0-9]*$' || echo "?")
  cov=$(grep -o 'cov: [0-9]*' "$build/$name.log" | tail -1 | grep -o '[0-9]*' || echo "?")
  printf '%-14s %6ss  %10s runs  cov %5s  corpus %5s  %s\n' "$name" "$seconds" "$runs" "$cov" \
    "$(ls "$build/corpus/$name" | wc -l)" "$verdict"
done
exit $status
