#!/usr/bin/env bash
# Regenerates docs/dialog.png: the example package's dialog as the headless
# display draws it, from the release build (the stub's test build, which has
# the headless display; it draws as the shipped stub does).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target sfxstub-test mksfx
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/release/bin/mksfx -o "$work/hello.sfx" --stub build/release/bin/sfxstub-test \
  --title "Hello example" \
  --description $'Hello example\nInstalls a greeting into ~/.local/share/hello-example.' \
  --about "Hello example 1.0" --command "setup.sh" examples/hello/*
mkdir -p "$work/tmp" "$work/home"
SFX_UI=headless TMPDIR="$work/tmp" HOME="$work/home" \
  SFX_HEADLESS_SCRIPT="wait-dialog; snapshot $PWD/docs/dialog.png; close" \
  "$work/hello.sfx"
echo "wrote docs/dialog.png"
