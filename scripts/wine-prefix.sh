#!/usr/bin/env bash
# Makes the private Wine prefix PREFIX that the Windows build's tests run in
# (once; later calls find it made), so that no test depends on the user's own.
set -euo pipefail
prefix=$1
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if [[ ! -f "$prefix/.made" ]]; then
  rm -rf "$prefix"
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY
  timeout 240 wineboot --init >/dev/null 2>&1
  timeout 60 wineserver --wait || true
  # Wine draws the frame's caption buttons with the Marlett font, which
  # Debian ships beside Wine's own fonts rather than on its font path.
  for font in /usr/share/wine/fonts/marlett.ttf; do
    if [[ -f $font ]]; then cp "$font" "$prefix/drive_c/windows/Fonts/"; fi
  done
  touch "$prefix/.made"
fi
