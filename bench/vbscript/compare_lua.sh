#!/bin/sh
# Times the 10,000,000-iteration loop in this engine (through vbsrun) and in
# Lua 5.4, in turn (vbsrun, lua, vbsrun, lua, ...), and prints the median of
# each and the median of the pairwise ratios: pairing keeps the ratio
# meaningful on a machine whose speed drifts.
# Usage: compare_lua.sh PATH/TO/vbsrun [PAIRS]  (use a Release build; PAIRS defaults to 5)
set -e
here=$(cd "$(dirname "$0")" && pwd)
vbsrun=${1:?usage: compare_lua.sh PATH/TO/vbsrun [PAIRS]}
pairs=${2:-5}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
now() { date +%s.%N; }
i=0
while [ "$i" -lt "$pairs" ]; do
  t0=$(now); VBSRUN_TIMEOUT_MS=0 "$vbsrun" "$here/loop.vbs" >"$out/vbs"; t1=$(now)
  lua5.4 "$here/loop.lua" >"$out/lua"; t2=$(now)
  if ! cmp -s "$out/vbs" "$out/lua"; then
    echo "results differ: vbscript '$(cat "$out/vbs")', lua5.4 '$(cat "$out/lua")'" >&2
    exit 1
  fi
  echo "$t0 $t1 $t2" >>"$out/times"
  i=$((i + 1))
done
awk '
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { n++; v[n] = $2 - $1; l[n] = $3 - $2; r[n] = v[n] / l[n]
    printf "pair %d: vbscript %.2f s, lua5.4 %.2f s, ratio %.2f\n", n, v[n], l[n], r[n] }
  END { printf "median of %d pairs: vbscript %.2f s, lua5.4 %.2f s, ratio %.2f\n", n, median(v, n), median(l, n), median(r, n) }
' "$out/times"
