#!/usr/bin/env bash
# Builds the release preset, packages examples/hello with mksfx and runs the
# package: in a window when a display is available ($DISPLAY set), else
# unattended in batch mode.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target sfxstub mksfx
out=build/release/hello-demo.sfx
build/release/bin/mksfx -o "$out" \
  --title "Hello example" \
  --description $'Hello example\nInstalls a greeting into ~/.local/share/hello-example.' \
  --about "Hello example 1.0" \
  --command "setup.sh" \
  examples/hello/*
echo "Built $out"
if [ -n "${DISPLAY:-}" ]; then
  echo "Running it in a window: press Setup."
  "$out"
else
  echo "No display: running it in batch mode."
  SFX_UI=batch "$out"
fi
echo "Done (exit code $?)."
