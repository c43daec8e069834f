#!/usr/bin/env bash
# Shows that under Wine the standard error of the first program of a session stays open after
# that program has exited, for as long as the session lasts: the wineserver and the prefix's
# system processes (services.exe, explorer.exe, winedevice.exe, ...) that its start launched
# inherit it. Nothing but Wine's own programs runs here. A reader of the program's output (ctest,
# a shell pipe) then waits for the end of the whole session, not of the program.
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-$(mktemp -d)/prefix} WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY
[ -e "$WINEPREFIX/system.reg" ] || wine wineboot -i >/dev/null 2>&1
wineserver -w  # no session runs now
start=$(date +%s.%N)
elapsed() { printf '%.1f' "$(echo "$(date +%s.%N) - $start" | bc)"; }
# The first program of the session: it ends at once.
{ wine cmd /c echo first program; echo "first program exited after $(elapsed) s" >&2; } 2>&1 |
  { cat; echo "its output ended after $(elapsed) s"; } &
sleep 1
# A second program keeps the session going for about five seconds.
wine cmd /c ping -n 6 127.0.0.1 >/dev/null 2>&1
echo "second program exited after $(elapsed) s"
wait
