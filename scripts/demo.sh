#!/usr/bin/env bash
# The main job: builds the linux32 lane's module, stand-in queue and services, host simulator and
# remote end, and sends one alert through the built module down a serial line: serialremote
# makes a pseudo-terminal pair and reads its master side, a connections file names the slave
# side as the connection "COM-Demo", and alerthost forwards the alert through KVSERIAL.alt to
# the stand-in SerialBase, which writes it to that line as a framed record. Installs the packages
# it needs first (scripts/setup.sh). KV_DEMO_BUILD picks another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${KV_DEMO_BUILD:-build/linux32}
cmake --preset linux32 -B "$build" >/dev/null
cmake --build "$build" --target alerthost KVSERIAL wkvipc32 serialremote
bin=$build/bin
module=$bin/KVSERIAL.alt

work=$(mktemp -d "${TMPDIR:-/tmp}/kvserial-demo.XXXXXX")
remote_pid=
cleanup() {
  if [ -n "$remote_pid" ] && kill -0 "$remote_pid" 2>/dev/null; then
    kill "$remote_pid" 2>/dev/null || true
    wait "$remote_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== alerthost describe"
"$bin/alerthost" --module "$module" describe

echo
echo "== serialremote --open-pty: the remote end, on a pseudo-terminal of its own"
"$bin/serialremote" --open-pty --count 1 --time-limit 10000 >"$work/remote.out" 2>"$work/remote.err" &
remote_pid=$!
device=
for _ in $(seq 100); do
  device=$(head -n 1 "$work/remote.out" 2>/dev/null || true)
  [ -n "$device" ] && break
  kill -0 "$remote_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$device" ]; then
  echo "demo: serialremote did not open a pseudo-terminal" >&2
  cat "$work/remote.err" >&2
  exit 1
fi
echo "line: $device"

{
  echo "# name     device        speed  bits parity stop flow   write-ms"
  printf '%-10s %-13s %-6s %-4s %-6s %-4s %-6s %s\n' COM-Demo "$device" 9600 8 none 1 none 2000
} >"$work/connections.txt"
echo "connections file:"
sed 's/^/  /' "$work/connections.txt"

echo
echo "== alerthost forward --connections"
forward_status=0
"$bin/alerthost" --module "$module" forward --connections "$work/connections.txt" \
  --connection COM-Demo --route "pager1::desk" --payload "Disk C: 95% full on host7" ||
  forward_status=$?
# A forwarding that failed sends nothing for the remote end to wait for.
[ "$forward_status" -eq 0 ] || kill "$remote_pid" 2>/dev/null || true

remote_status=0
wait "$remote_pid" || remote_status=$?
remote_pid=
echo
echo "== what serialremote read on the other side of the line"
tail -n +2 "$work/remote.out"
cat "$work/remote.err"

if [ "$forward_status" -ne 0 ] || [ "$remote_status" -ne 0 ]; then
  echo "demo: the alert did not arrive (alerthost $forward_status, serialremote $remote_status)" >&2
  exit 1
fi
echo
echo "demo: the alert went through KVSERIAL.alt and came out of the serial line"
