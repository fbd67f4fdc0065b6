#!/usr/bin/env bash
# Runs the test suite as a busy machine would: ctest -j$(nproc) beside one
# busy loop per core. A test that holds only on a quiet machine fails here.
#
#   scripts/suite-under-load.sh [BUILD_FOLDER] [ctest arguments...]
#
# BUILD_FOLDER defaults to build/test (./test.sh builds it). The busy loops
# are this script's own and end with it, whatever way it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/test}
[ $# -gt 0 ] && shift
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "suite-under-load: no test tree in $build (run ./test.sh first)" >&2
  exit 2
fi
cores=$(nproc)

busy=()
stop_busy() {
  local pid
  for pid in "${busy[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${busy[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  busy=()
}
trap stop_busy EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for _ in $(seq "$cores"); do
  # A shell loop with no system calls: pure CPU, as a compiler or another
  # suite beside this one would take it.
  bash -c 'while :; do :; done' &
  busy+=("$!")
done
echo "suite-under-load: $cores busy loops (${busy[*]}), ctest -j$cores in $build"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/support/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
uptime
cd "$build"
status=0
ctest --output-on-failure -j "$cores" --timeout 900 "$@" || status=$?
uptime
exit "$status"
