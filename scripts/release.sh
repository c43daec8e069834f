#!/usr/bin/env bash
# Makes the release archive of the module: builds the win32 lane's KVSERIAL.alt (optimised and
# stripped, its debug file beside it), checks its binary contract, and zips it with its debug file
# and INSTALL.txt into build/win32/release/KVSERIAL-<version>-win32.zip. Installs the packages it
# needs first (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target release
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/win32/CMakeCache.txt)
archive=build/win32/release/KVSERIAL-$version-win32.zip
echo "== $archive"
cmake -E tar tf "$archive"
