#!/bin/sh
# A command whose output cannot be written fails, and says so: its stdout on a full device.
#   sh full_output_test.sh COMMAND...   (the program and its arguments, behind its emulator)
err=$(mktemp)
trap 'rm -f "$err"' EXIT
"$@" >/dev/full 2>"$err"
status=$?
tr -d '\r' <"$err"
failed=0
[ "$status" -eq 8 ] || { echo "exit status $status, not 8"; failed=1; }
tr -d '\r' <"$err" | grep -q '^alerthost: cannot write the output on stdout: ' ||
  { echo "no line says the output was not written"; failed=1; }
exit $failed
