#!/usr/bin/env bash
# The main job: builds the linux32 lane's module, stand-in queue and services, and runs the host
# simulator on the built module. Installs the packages it needs first (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 --target alerthost KVSERIAL wkvipc32
bin=build/linux32/bin
"$bin/alerthost" describe "$bin/KVSERIAL.alt"
