#!/usr/bin/env bash
# Runs a Windows program under Wine (wine-run.sh) on an X server of its own:
# xvfb-wine-run.sh PREFIX PROGRAM [ARGUMENTS...].  The server picks a free
# display; the program has at most SFX_GUI_TIMEOUT seconds (default 240); at
# the end every Wine program of PREFIX is ended and the server stopped, so
# nothing is left waiting for a window.  The exit status is the program's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
work=$(mktemp -d)
xvfb=
cleanup() {
  WINEPREFIX=$prefix timeout 60 wineserver -k 2>/dev/null || true
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
until [[ -s $work/display ]]; do
  kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
export DISPLAY=":$(head -n 1 "$work/display")"
unset SFX_UI
status=0
timeout "${SFX_GUI_TIMEOUT:-240}" "$here/wine-run.sh" "$@" || status=$?
exit "$status"
