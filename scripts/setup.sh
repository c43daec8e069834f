#!/usr/bin/env bash
# Installs the Debian packages that both build lanes need, when any is missing.
# Needs root for the install; otherwise it prints the one command to run.
set -euo pipefail

packages=(
  cmake ninja-build g++-multilib lib32asan8 lib32ubsan1
  g++-mingw-w64-i686 wine wine32:i386
  libgtest-dev:i386 libgmock-dev:i386 libbenchmark-dev:i386 googletest
  clang clang-format libclang-rt-14-dev valgrind
  libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev
  zip unzip python3 gdb
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

cmd="dpkg --add-architecture i386 && apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run as root:  sudo sh -c '$cmd'" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
sh -c "$cmd"
