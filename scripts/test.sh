#!/usr/bin/env bash
# Installs what the machine lacks, builds the debug (ASan + UBSan) and release
# presets, and runs every test of both, then short fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)
status=0
for preset in release debug; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  if ! ctest --preset "$preset" -j "$jobs"; then status=1; fi
done
if ! ./scripts/fuzz.sh "${SFX_FUZZ_SECONDS:-60}"; then status=1; fi
exit $status
