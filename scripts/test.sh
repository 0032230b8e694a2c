#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, runs
# every test, then runs the tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, runs the unit and end-to-end tests under
# ThreadSanitizer in a clang build that also checks the lock annotations with
# the thread-safety analysis, and last runs every fuzz target for a short while (clang,
# libFuzzer) from its committed corpus.
#
# The tests leave much of the processors idle (they wait on the tools, on
# timers and on the browser): each later build is made beside the test stage
# before it, on the time left over (scripts/beside.sh), and its stage only
# waits for what is left of it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh

jobs=$(nproc)
# Tests that run the real OCR tools are heavy: keep a couple of cores for them.
test_jobs=$(( jobs > 4 ? jobs / 2 : 2 ))

# Each stage says how long it took, and the processor time its programs
# used (what a machine with fewer cores would have to spread).
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $16 + $17 }' /proc/$$/stat; }
stage_start=$(date +%s)
stage_cpu=$(cpu_ticks)
stage() {
  local now cpu
  now=$(date +%s)
  cpu=$(cpu_ticks)
  [ -n "${stage_name:-}" ] && echo "-- $stage_name: $((now - stage_start)) s (processor time $(((cpu - stage_cpu) / ticks)) s)"
  stage_name="$1"
  stage_start=$now
  stage_cpu=$cpu
  if [ -n "$1" ]; then echo "== $1"; fi
}
# Builds made beside a test stage: started by build_beside NAME COMMAND...,
# awaited by build_done NAME, which shows their output.
declare -A beside_pid beside_start
build_beside() {
  local name=$1
  shift
  bash scripts/beside.sh "$@" >"build/beside-$name.log" 2>&1 &
  beside_pid[$name]=$!
  beside_start[$name]=$(date +%s)
}
build_done() {
  local status=0
  wait "${beside_pid[$1]}" || status=$?
  unset "beside_pid[$1]"
  cat "build/beside-$1.log"
  echo "($1: built in $(($(date +%s) - beside_start[$1])) s from its start beside the tests)"
  return "$status"
}
stop_beside() {
  local pid
  for pid in "${beside_pid[@]}"; do
    kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
  done
}
trap 'stop_beside; stage ""' EXIT
mkdir -p build

# The Windows distribution and its installer, which the wine_e2e test
# installs and runs under Wine: its failure fails the run.
stage "Windows distribution (scripts/windows.sh)"
windows_out="$here/build/ci-windows"
rm -rf "$windows_out"
if ! bash scripts/windows.sh --out "$windows_out/ZimbrelOCR" --installer-out "$windows_out"; then
  echo "the Windows distribution failed to build" >&2
  exit 1
fi
setups=("$windows_out"/ZimbrelOCR-*-setup.exe)
if [ ! -f "${setups[0]}" ]; then
  echo "scripts/windows.sh made no installer in $windows_out" >&2
  exit 1
fi

stage "Release build (warnings are errors, the package's hardening flags)"
cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=Release -DZIMBREL_WERROR=ON -DZIMBREL_HARDENING=ON \
  "-DZIMBREL_WINDOWS_INSTALLER=${setups[0]}" >/dev/null
cmake --build build/ci -j "$jobs"

# -O1, as the sanitizers' own documentation advises: reports keep their
# stack traces, and the build takes about a third less time than at -O2.
# Line tables are all the debug information the reports read (-g1): the
# build takes about a sixth less time than with the whole of it.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1")
cmake -S . -B build/asan -G Ninja "${sanitizer_flags[@]}" -DZIMBREL_WERROR=ON \
  -DZIMBREL_SANITIZE=ON -DZIMBREL_BENCH=OFF >/dev/null
build_beside asan cmake --build build/asan -j "$jobs"
stage "Tests"
ctest --test-dir build/ci -j "$test_jobs" --output-on-failure --timeout 900

stage "Sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer), the rest of it"
build_done asan
# One clang build serves both: the libraries and the program are compiled
# with the lock analysis (warnings are errors) as well as with ThreadSanitizer.
CXX=clang++ cmake -S . -B build/tsan -G Ninja "${sanitizer_flags[@]}" -DZIMBREL_WERROR=ON \
  -DZIMBREL_TSAN=ON -DZIMBREL_THREAD_SAFETY=ON -DZIMBREL_BENCH=OFF >/dev/null
build_beside tsan cmake --build build/tsan -j "$jobs"
stage "Tests under the sanitizers"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The browser tests drive the page, which has no native code of ours beyond
# the server they already exercise in the first run.
ctest --test-dir build/asan -j "$test_jobs" --output-on-failure --timeout 1800 -LE browser

unset ASAN_OPTIONS UBSAN_OPTIONS

stage "ThreadSanitizer build, lock annotations checked (clang -Wthread-safety), the rest of it"
build_done tsan
build_beside fuzz env FUZZ_BUILD=build/fuzz FUZZ_BUILD_ONLY=1 bash scripts/fuzz.sh
stage "Tests under ThreadSanitizer"
# Reports go to files, so that those of the program that the end-to-end
# tests start (and often kill) are not lost with its standard error.
tsan_logs="$here/build/tsan/reports"
rm -rf "$tsan_logs" && mkdir -p "$tsan_logs"
export TSAN_OPTIONS="log_path=$tsan_logs/report second_deadlock_stack=1 suppressions=$here/tests/tsan.supp"
# The unit and end-to-end tests: the browser, package, Wine and PDF-reader
# checks run no code of ours that the first run has not already run.
tsan_status=0
ctest --test-dir build/tsan -j "$test_jobs" --output-on-failure --timeout 1800 \
  -LE "browser|package|wine|pdf_readers" || tsan_status=$?
unset TSAN_OPTIONS
if compgen -G "$tsan_logs/report*" >/dev/null; then
  cat "$tsan_logs"/report*
  echo "ThreadSanitizer reported the races above" >&2
  exit 1
fi
[ "$tsan_status" -eq 0 ] || exit "$tsan_status"

stage "Fuzz targets, 30 s each"
build_done fuzz
FUZZ_BUILD=build/fuzz FUZZ_PARALLEL=$(( jobs < 8 ? jobs : 8 )) bash scripts/fuzz.sh 30
