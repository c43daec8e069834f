#!/usr/bin/env bash
# Builds every lane and runs every test: locks32 (clang's lock checks over the IPC client, the
# stand-in services and the node tests: the build is the check), linux32 (ASan+UBSan), win32
# (under Wine), tsan64 (race detector on the IPC client and the stand-in queue), fuzz32 (bounded
# libFuzzer runs), and builds the benchmarks. Checks the formatting first. Installs the packages it
# needs (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check-format.sh
python3 scripts/check-layers.py

# Tests run on every core: the presets set no job count of their own. Tests that run threads of
# their own (stress, soaks) are few and labelled; the rest are single small processes.
jobs=$(nproc)

run_lane() {
  local preset=$1
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
}

run_lane locks32
run_lane linux32
ctest --preset linux32 -j "$jobs"
run_lane win32
ctest --preset win32 -j "$jobs"
run_lane tsan64
ctest --preset tsan64 -j "$jobs"
run_lane fuzz32
ctest --test-dir build/fuzz32 --output-on-failure -j "$jobs"
run_lane bench32
echo "=== every lane built and every test passed"
