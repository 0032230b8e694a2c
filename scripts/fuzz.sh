#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a set time,
# starting from the committed corpus (fuzz/corpus/<name>/). New inputs go to
# a scratch corpus beside the build, never into the committed one; crashes,
# leaks and sanitizer reports fail the run and leave their input in
# <scratch>/artifacts/.
#
#   scripts/fuzz.sh [seconds per target] [target...]
#
# FUZZ_BUILD   build folder (default build/fuzz)
# FUZZ_SCRATCH scratch corpus and logs (default $FUZZ_BUILD/runs)
# FUZZ_PARALLEL targets run at once (default 1)
# FUZZ_BUILD_ONLY=1 builds the targets and runs none
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

seconds="${1:-30}"
shift || true
build="${FUZZ_BUILD:-build/fuzz}"
scratch="${FUZZ_SCRATCH:-$build/runs}"
parallel="${FUZZ_PARALLEL:-1}"

# Line tables are all the debug information a finding's stack trace reads.
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DZIMBREL_FUZZ=ON -DZIMBREL_TESTS=OFF -DZIMBREL_BENCH=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(cd fuzz/corpus && ls)
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"
[ "${FUZZ_BUILD_ONLY:-}" = 1 ] && exit 0

# The targets write scratch files (the saved state, Word documents, uploads)
# and sync them to disk; a memory file system keeps that from setting the pace.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
export ASAN_OPTIONS="abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# One target: prints its last status and its execution count; fails on any finding.
run_one() {
  local name="$1"
  local corpus="$scratch/$name" log="$scratch/$name.log"
  mkdir -p "$corpus" "$scratch/artifacts"
  local status=0
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -print_final_stats=1 -close_fd_mask=3 -artifact_prefix="$scratch/artifacts/$name-" \
    "$corpus" "fuzz/corpus/$name" >"$log" 2>&1 || status=$?
  local execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$status" -ne 0 ]; then
    echo "FAIL $name (exit $status, ${execs:-?} executions); see $log"
    grep -m 5 -E "ERROR|SUMMARY|check failed|runtime error" "$log" || true
    return 1
  fi
  echo "ok   $name: ${execs:-?} executions in ${seconds}s"
}

failed=0
pids=()
names=()
for name in "${targets[@]}"; do
  run_one "$name" &
  pids+=($!)
  names+=("$name")
  if [ ${#pids[@]} -ge "$parallel" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
exit "$failed"
