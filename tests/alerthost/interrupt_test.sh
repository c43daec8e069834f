#!/bin/sh
# alerthost forward --count ended by SIGINT: the summary so far and exit status 130.
#   sh interrupt_test.sh COMMAND...   (the program, behind its emulator where it has one)
# Under Wine a SIGINT to the Wine process reaches the program as Ctrl-C, which its C runtime
# raises as SIGINT. The signal is sent once the setting is shown, which is when the run catches
# it; the wait for that is bounded so that a broken program cannot hold the test.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$@" forward --no-reply --count 1000000 >"$out" 2>"$err" &
pid=$!
tries=0
until grep -q "leaves every request without a reply" "$out"; do
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ] || ! kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null
    echo "the setting was never shown"; cat "$out" "$err"; exit 1
  fi
  sleep 0.1
done
kill -INT "$pid"
wait "$pid"
status=$?
tr -d '\r' <"$out" >"$out.lf" && mv "$out.lf" "$out"
tr -d '\r' <"$err" >"$err.lf" && mv "$err.lf" "$err"
cat "$out" "$err"
failed=0
[ "$status" -eq 130 ] || { echo "exit status $status, not 130"; failed=1; }
grep -Eq '^interrupted: after [0-9]+ of 1000000 alerts \(SIGINT\)$' "$out" ||
  { echo "no line says it was interrupted"; failed=1; }
grep -Eq '^alerts: +[0-9]+ in ' "$out" || { echo "no summary"; failed=1; }
grep -Eq '^alerthost: not forwarded: [0-9]+ of [0-9]+ alerts: [0-9]+ SerialBase gave no reply' "$err" ||
  { echo "no reason line"; failed=1; }
exit $failed
