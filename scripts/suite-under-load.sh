#!/usr/bin/env bash
# Runs the test suite as a busy machine would: ctest -j$(nproc) beside one
# busy loop per core. A test that holds only on a quiet machine fails here;
# one that fails one run in five needs several runs to show, hence --runs.
# With --cores and --jobs it runs more tests at once than it has cores, as
# ./test.sh does on a small CI machine.
#
#   scripts/suite-under-load.sh [options] [BUILD_FOLDER] [ctest arguments...]
#
#   --runs N     run the suite N times in a row, each beside its own busy loops
#   --fresh      test what CI sees: clone HEAD (committed files only) into a
#                temporary folder and build it there first (the busy loops
#                start after the build)
#   --rel        with --fresh: the RelWithDebInfo build of the README instead
#                of ./test.sh's sanitizer build
#   --logs DIR   keep each run's output there (default: a temporary folder,
#                named at the end)
#   --keep       with --fresh: keep the clone and its build
#   --jobs N     ctest -jN (default: one per core it runs on)
#   --cores LIST run on these cores only (taskset -c LIST, e.g. 0-3 or
#                0,2,4,6): the build of --fresh, the suite, and one busy
#                loop pinned to each of them
#
# BUILD_FOLDER defaults to build/test (./test.sh builds it); with --fresh it is
# the clone's, and every argument after the options goes to ctest. At the end it prints each test that failed in any run, with its
# failure lines and how many runs it failed, and exits non-zero if any did.
# The busy loops are this script's own and end with it, whatever way it ends.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/.."
root=$PWD

runs=1
fresh=
rel=
logs=
keep=
jobs=
cpus=
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --fresh) fresh=1; shift ;;
    --rel) rel=1; shift ;;
    --logs) logs=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --jobs) jobs=$2; shift 2 ;;
    --cores) cpus=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
case $runs in
  ''|*[!0-9]*|0) echo "suite-under-load: --runs takes a whole number above 0" >&2; exit 2 ;;
esac
case $jobs in
  '') ;;
  *[!0-9]*|0) echo "suite-under-load: --jobs takes a whole number above 0" >&2; exit 2 ;;
esac
pinned=()
if [ -n "$cpus" ]; then
  command -v taskset >/dev/null || { echo "suite-under-load: --cores needs taskset (util-linux)" >&2; exit 2; }
  # Everything from here on (the build of --fresh, ctest, the tests) stays on
  # these cores; taskset reads the list, so any form it takes works.
  taskset -pc "$cpus" $$ >/dev/null 2>&1 \
    || { echo "suite-under-load: --cores takes a list of this machine's cores, such as 0-3 or 0,2" >&2; exit 2; }
  # The kernel writes the list back as numbers and ranges: one busy loop is
  # pinned to each core of it.
  IFS=, read -ra parts <<<"$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/$$/status)"
  for part in "${parts[@]}"; do
    case $part in
      *-*) for (( core = ${part%-*}; core <= ${part#*-}; core++ )); do pinned+=("$core"); done ;;
      *) pinned+=("$part") ;;
    esac
  done
fi
if [ -n "$rel" ] && [ -z "$fresh" ]; then
  echo "suite-under-load: --rel goes with --fresh (otherwise name the build folder)" >&2
  exit 2
fi

work=
busy=()
suite=
stop_all() {
  local pid
  # The suite runs in a process group of its own: ending it ends the test
  # programs ctest started too.
  if [ -n "$suite" ]; then
    kill -TERM -- "-$suite" 2>/dev/null || true
    wait "$suite" 2>/dev/null || true
    suite=
  fi
  for pid in "${busy[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${busy[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  busy=()
}
finish() {
  stop_all
  if [ -n "$work" ] && [ -z "$keep" ]; then
    rm -rf "$work"
  fi
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -z "$logs" ]; then
  logs=$(mktemp -d "${TMPDIR:-/tmp}/suite-under-load.XXXXXX")
fi
mkdir -p "$logs"
logs=$(cd "$logs" && pwd)

if [ -n "$fresh" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/suite-under-load-clone.XXXXXX")
  git clone -q --no-local "$root" "$work/clone"
  echo "suite-under-load: fresh clone of $(git -C "$work/clone" rev-parse --short HEAD) in $work/clone"
  cd "$work/clone"
  if [ -n "$rel" ]; then
    ./scripts/install-deps.sh
    export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/velmora-ccache}
    export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
    cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=ON \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >"$logs/build.log" 2>&1
    cmake --build build/rel -j "${VELMORA_JOBS:-$(nproc)}" >>"$logs/build.log" 2>&1 \
      || { tail -n 40 "$logs/build.log"; exit 1; }
    build=build/rel
  else
    # ./test.sh builds exactly what CI builds; -N lists the tests without running them.
    ./test.sh -N >"$logs/build.log" 2>&1 || { tail -n 40 "$logs/build.log"; exit 1; }
    build=build/test
  fi
  root=$PWD
else
  build=build/test
  if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    build=$1
    shift
  fi
fi
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "suite-under-load: no test tree in $build (run ./test.sh first)" >&2
  exit 2
fi
build=$(cd "$build" && pwd)
# nproc counts the cores this process may run on: those of --cores.
cores=$(nproc)
jobs=${jobs:-$cores}

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/support/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
for run in $(seq "$runs"); do
  for i in $(seq "$cores"); do
    # A shell loop with no system calls: pure CPU, as a compiler or another
    # suite beside this one would take it.
    if [ ${#pinned[@]} -gt 0 ]; then
      taskset -c "${pinned[$((i - 1))]}" bash -c 'while :; do :; done' &
    else
      bash -c 'while :; do :; done' &
    fi
    busy+=("$!")
  done
  log=$logs/run-$run.log
  echo "suite-under-load: run $run of $runs: $cores busy loops${cpus:+ on cores $cpus}, ctest -j$jobs in $build ($(uptime | sed 's/.*load/load/'))"
  started=$(date +%s)
  cd "$build"
  setsid ctest --output-on-failure -j "$jobs" --timeout 900 "$@" >"$log" 2>&1 &
  suite=$!
  rc=0
  wait "$suite" || rc=$?
  suite=
  cd "$root"
  stop_all
  [ "$rc" -eq 0 ] || status=1
  echo "suite-under-load: run $run: $(grep -E 'tests passed' "$log" | tail -n 1 || echo "no summary (exit $rc)"), $(( $(date +%s) - started )) s"
done

python3 "$here/suite-failures.py" "$logs"/run-*.log || true
echo "suite-under-load: logs in $logs"
exit "$status"
