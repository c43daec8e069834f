#!/usr/bin/env bash
# Builds the release of one commit twice, from two fresh clones in folders of different names and
# depths, and compares what ships byte for byte: KVSERIAL.alt, KVSERIAL.alt.debug, alerthost.exe
# and its debug file as packed, and the archive itself. Exit status 0 when every file is the
# same, 1 when any differs.
#
# Usage: scripts/check-reproducible.sh [COMMIT]   (default: HEAD of this checkout; what is not
#        committed is not built). KV_KEEP_CLONES=1 keeps the clones for a look afterwards.
# Not part of CI: it makes two whole release builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$root" rev-parse --verify "${1:-HEAD}^{commit}")
work=$(mktemp -d)
if [ "${KV_KEEP_CLONES:-0}" != 1 ]; then trap 'rm -rf "$work"' EXIT; fi
first=$work/a/kvserial
second=$work/second-build/nested/kvserial-copy

for clone in "$first" "$second"; do
  echo "== building $commit in $clone"
  git clone -q --no-checkout "$root" "$clone"
  git -C "$clone" checkout -q --detach "$commit"
  (cd "$clone" && bash scripts/release.sh >"$clone.log" 2>&1) ||
    { echo "release build failed in $clone (log: $clone.log)"; tail -20 "$clone.log"; exit 1; }
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$first/build/win32/CMakeCache.txt")
packed=build/win32/release/stage/KVSERIAL-$version
files="build/win32/bin/KVSERIAL.alt build/win32/bin/KVSERIAL.alt.debug build/win32/bin/alerthost.exe
$packed/alerthost.exe $packed/alerthost.exe.debug build/win32/release/KVSERIAL-$version-win32.zip"
differ=0
echo "== commit $commit, builds in $first and $second"
for file in $files; do
  sum=$(sha256sum <"$first/$file" | cut -c1-16)
  size=$(wc -c <"$first/$file")
  if cmp -s "$first/$file" "$second/$file"; then
    printf 'identical  %-56s %10s bytes  sha256 %s...\n' "$file" "$size" "$sum"
  else
    printf 'DIFFERENT  %-56s (%s)\n' "$file" "$(cmp "$first/$file" "$second/$file" 2>&1 | head -1)"
    differ=1
  fi
done
if [ $differ -eq 0 ]; then echo "== every file is the same in both builds"; else echo "== the builds differ"; fi
exit $differ
