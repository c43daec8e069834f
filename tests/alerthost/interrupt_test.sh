#!/bin/sh
# alerthost forward and Ctrl-C, under Wine, as a person at a console sees it:
#   sh interrupt_test.sh CASE COMMAND...   (the program, behind its emulator where it has one)
# CASE count: SIGINT during a --count run ends it with the summary so far, exit status 130.
# CASE held:  SIGINT while the alert is held says at once how long it is waited for; a second
#             SIGINT ends the program at once, 130, without the summary.
# CASE one:   SIGINT during the one alert of a run without --count: the summary, 130.
# Under Wine a SIGINT to the Wine process reaches the program as Ctrl-C, which its C runtime
# raises as SIGINT. The signal is sent once the setting is shown (count), which is when the run
# catches it, or once the trace shows the alert in progress; every wait here is bounded so that
# a broken program cannot hold the test. With the queue's services on the stand-in queue, which
# has none, the alert is held for the module's 10 s time-out.
case=$1
shift
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
case $case in
  count) set -- "$@" forward --no-reply --count 1000000; shown="leaves every request without a reply" ;;
  held) set -- "$@" forward --queue-services; shown="^queue unknown-receiver PagerAction -> SvcMgr" ;;
  one) set -- "$@" forward --queue-services; shown="^queue unknown-receiver PagerAction -> SvcMgr" ;;
  *) echo "unknown case $case"; exit 2 ;;
esac
"$@" >"$out" 2>"$err" &
pid=$!
# Waits up to 60 s for a line of the file; false when it never came or the program ended.
await() {
  tries=0
  until tr -d '\r' <"$2" | grep -q "$1"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ] || ! kill -0 "$pid" 2>/dev/null; then return 1; fi
    sleep 0.1
  done
}
if ! await "$shown" "$out"; then
  kill -KILL "$pid" 2>/dev/null
  echo "the setting was never shown"; cat "$out" "$err"; exit 1
fi
kill -INT "$pid"
failed=0
note='^alerthost: Ctrl-C: waiting for the alert in progress \(at most [0-9]+ ms\), then the summary; Ctrl-C again ends alerthost at once$'
if [ "$case" = held ]; then
  if ! await "Ctrl-C: waiting" "$err"; then echo "no note while the alert was held"; failed=1; fi
  kill -INT "$pid"
fi
wait "$pid"
status=$?
tr -d '\r' <"$out" >"$out.lf" && mv "$out.lf" "$out"
tr -d '\r' <"$err" >"$err.lf" && mv "$err.lf" "$err"
cat "$out" "$err"
[ "$status" -eq 130 ] || { echo "exit status $status, not 130"; failed=1; }
case $case in
  count)
    grep -Eq '^interrupted: after [0-9]+ of 1000000 alerts \(SIGINT\)$' "$out" ||
      { echo "no line says it was interrupted"; failed=1; }
    grep -Eq '^alerts: +[0-9]+ in ' "$out" || { echo "no summary"; failed=1; }
    grep -Eq '^alerthost: not forwarded: [0-9]+ of [0-9]+ alerts: [0-9]+ SerialBase gave no reply' "$err" ||
      { echo "no reason line"; failed=1; } ;;
  held)
    grep -Eq "$note" "$err" || { echo "no note"; failed=1; }
    grep -q '^alerthost: Ctrl-C again: ended at once, without the summary$' "$err" ||
      { echo "the second Ctrl-C did not end it at once"; failed=1; }
    ! grep -q '^result:' "$out" || { echo "a summary after the second Ctrl-C"; failed=1; } ;;
  one)
    grep -Eq "$note" "$err" || { echo "no note"; failed=1; }
    grep -Eq '^result: +0 ' "$out" || { echo "no result"; failed=1; }
    grep -q '^interrupted: the alert in progress was waited for (SIGINT)$' "$out" ||
      { echo "no line says it was interrupted"; failed=1; } ;;
esac
exit $failed
