#!/usr/bin/env bash
# Builds the Debug tree with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test. Usage: ./test.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

build=${VELMORA_TEST_BUILD:-build/test}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/velmora-ccache}
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
export CCACHE_BASEDIR=$PWD
# Debug info would put the build folder into every hash; CI builds in a fresh clone.
export CCACHE_NOHASHDIR=true

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DVELMORA_SANITIZE=ON -DVELMORA_WERROR=ON -DVELMORA_TESTS=ON -DVELMORA_BENCH=ON
jobs=${VELMORA_JOBS:-$(nproc)}
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
costs=$build/Testing/Temporary/CTestCostData.txt
# A fresh tree starts the longest tests first, as a tree that has run them
# does: in the order they are defined, the integration shards came last and
# ran on alone at the end. tests/ctest-costs.txt holds the times of a run (copy
# a tree's Testing/Temporary/CTestCostData.txt there when they shift).
if [ ! -e "$costs" ]; then
  mkdir -p "$(dirname "$costs")"
  cp tests/ctest-costs.txt "$costs"
fi
# Most tests wait on the servers and programs they start, not on the CPU: on a
# small machine three run per core; past 8 at once, one per core.
test_jobs=${VELMORA_TEST_JOBS:-$(( jobs * 3 < 8 ? jobs * 3 : (jobs > 8 ? jobs : 8) ))}
cd "$build"
ctest --output-on-failure -j "$test_jobs" --timeout 600 "$@"
