#!/usr/bin/env bash
# Makes the release archive: builds the win32 lane's KVSERIAL.alt (optimised and stripped, its
# debug file beside it) and alerthost.exe, checks the module's binary contract, and zips the
# module, alerthost.exe (stripped), their debug files, SHA256SUMS and INSTALL.txt into
# build/win32/release/KVSERIAL-<version>-win32.zip (release/CMakeLists.txt). Two runs on one
# commit, in any folders, give the same bytes (scripts/check-reproducible.sh). Installs the
# packages it needs first (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target release
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/win32/CMakeCache.txt)
archive=build/win32/release/KVSERIAL-$version-win32.zip
echo "== $archive"
unzip -l "$archive"
echo "== SHA256SUMS"
unzip -p "$archive" "KVSERIAL-$version/SHA256SUMS"
