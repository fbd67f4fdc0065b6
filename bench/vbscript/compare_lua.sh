#!/bin/sh
# Times the 10,000,000-iteration loop in this engine (through vbsrun) and in
# Lua 5.4. Usage: compare_lua.sh PATH/TO/vbsrun  (use a Release build).
set -e
here=$(cd "$(dirname "$0")" && pwd)
vbsrun=${1:?usage: compare_lua.sh PATH/TO/vbsrun}
now() { date +%s.%N; }
t0=$(now); VBSRUN_TIMEOUT_MS=0 "$vbsrun" "$here/loop.vbs"; t1=$(now)
lua5.4 "$here/loop.lua"; t2=$(now)
awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN {
  v = b - a; l = c - b;
  printf "vbscript %.2f s, lua5.4 %.2f s, ratio %.2f\n", v, l, v / l }'
