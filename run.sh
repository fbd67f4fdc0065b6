#!/usr/bin/env bash
# Builds the programs (Release) and starts the chat client. Arguments are
# passed to Velmora5 (for example the profile switches -m/-s/-a/-i/-c).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

build=${VELMORA_RUN_BUILD:-build/release}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/velmora-ccache}
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=true
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DVELMORA_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target Velmora5
exec "$build/bin/Velmora5" "$@"
