#!/usr/bin/env bash
# Writes src/app/Velmora5.order: the functions of Velmora5 that a start runs,
# from exec to the main window drawn, one linker symbol a line. The linker
# puts them side by side at the front of the program's code, so a start maps
# those pages and not the rest of the program. Run it on a Release or
# RelWithDebInfo Velmora5 after the start-up changes:
#
#   ORDER_DISPLAY=:99 scripts/startup-order.sh build/rel/bin/Velmora5
#
# Needs valgrind and Xvfb (Debian packages). A stale list costs nothing but
# pages: names the program no longer has are skipped by the linker, and new
# start-up code lands in the rest of the program.
set -euo pipefail
program=$(realpath "$1")
out=$(realpath "$(dirname "$0")/../src/app")/Velmora5.order
# An X server of your own: ORDER_DISPLAY names it (started when none
# answers there).
display=${ORDER_DISPLAY:?ORDER_DISPLAY must name an X display of your own, for example :99}
work=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
if ! xdpyinfo -display "$display" >/dev/null 2>&1; then
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
fi
cp "$program" "$work/Velmora5"
printf '[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=6667\nNickname=order\nAutoStartup=0\n' >"$work/servers.ini"
printf '[Main Settings]\nCheckBeforeClose=0\n' >"$work/velmora.ini"
(cd "$work" && HOME=$work XDG_CONFIG_HOME=$work XDG_DATA_HOME=$work XDG_CACHE_HOME=$work DISPLAY=$display \
  exec valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/cg.out" ./Velmora5 >/dev/null 2>&1) &
run=$!
# The load writes StartupLog=1 at its end; the first drawing follows in the
# event loop. Under valgrind a start takes tens of seconds.
for _ in $(seq 600); do
  grep -q 'StartupLog=1' "$work/velmora.ini" 2>/dev/null && break
  sleep 0.5
done
sleep 15
callgrind_control -d "$run" >/dev/null
sleep 2
kill -KILL "$run" 2>/dev/null || true
wait "$run" 2>/dev/null || true
dump=$(ls "$work"/cg.out.* | head -1)
# The functions whose object is the program, by their linker names; a
# recursion marker ('2) is callgrind's own.
awk -v prog="$work/Velmora5" '
  /^c?ob=/ { split($0, kv, "="); id = kv[2]; name = id; sub(/^\([0-9]+\) ?/, "", name); sub(/ .*/, "", id)
             if (name != "") obs[id] = name
             if (kv[1] == "ob") cur = obs[id]
             next }
  /^(c?fn)=/ { split($0, kv, "="); id = kv[2]; name = id; sub(/^\([0-9]+\) ?/, "", name); sub(/ .*/, "", id)
               if (name != "") fns[id] = name
               if (kv[1] == "fn" && cur == prog) { n = fns[id]; sub(/'"'"'[0-9]+$/, "", n); used[n] = 1 } }
  END { for (n in used) if (n ~ /^_Z|^main$|^[A-Za-z_][A-Za-z0-9_.]*$/) print n }
' "$dump" | LC_ALL=C sort >"$out"
echo "$(wc -l <"$out") functions in $out"
