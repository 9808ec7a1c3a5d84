#!/usr/bin/env bash
# Regenerates the README's pictures from the release build, on a private X
# server (Xvfb) with a real window manager (openbox):
#   docs/dialog.png      the example package's dialog
#   docs/dialog-2x.png   the same dialog on a desktop at twice the scale (Xft.dpi 192)
#   docs/extracting.png  the same package during its extraction
#   docs/terminal.png    the terminal front end in an xterm, mid-extraction
# The extraction is made to last by the test stub's slow-disk setting.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh >/dev/null
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
bin=build/release/bin
stub=$bin/sfxstub
[[ -x $bin/sfxstub-test ]] && stub=$bin/sfxstub-test
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The example with a file large enough for the extraction to be seen.
mkdir -p "$work/pkg" "$work/tmp" "$work/home"
cp -r examples/hello/. "$work/pkg/"
head -c 600000 /dev/urandom >"$work/pkg/data.bin"
"$bin/mksfx" -o "$work/hello.sfx" --stub "$stub" \
  --description $'Hello example\nInstalls a greeting into ~/.local/share/hello-example.' \
  --about "Hello example 1.0" --command "setup.sh" "$work"/pkg/*

# A private X server of the given size with openbox, the desktop's DPI set
# (Xft.dpi) before the window manager starts when one is given.  The server
# chooses a free display itself and writes its number; it keeps the setting
# between clients.
start_desktop() {  # size [dpi]
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "$1"x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
  pids+=($!)
  until [[ -s $work/display ]]; do sleep 0.1; done
  export DISPLAY=":$(head -n 1 "$work/display")"
  if [[ -n ${2:-} ]]; then
    xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$2"
  fi
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
}
start_desktop 800x500

run_env=(env TMPDIR="$work/tmp" HOME="$work/home" SFX_TEST_DOS_FAULTS=write-delay=15)
# The window manager's frame round a window: its ancestor just below the root.
frame_of() {
  local window=$1 parent root
  root=$(xwininfo -root | awk '/Window id:/ {print $4}')
  while parent=$(xwininfo -tree -id "$window" | awk '/Parent window id:/ {print $4}') &&
    [[ -n $parent && $parent != "$root" ]]; do
    window=$parent
  done
  echo "$window"
}
shoot() {  # window, picture: the window with its frame, as PNG
  xwd -silent -id "$(frame_of "$1")" | xwdtopnm 2>/dev/null | pnmtopng >"$2"
  echo "wrote $2"
}

"${run_env[@]}" "$work/hello.sfx" &
pids+=($!)
window=$(xdotool search --sync --onlyvisible --name "Corvane Self-Extractor" | head -n 1)
sleep 1
shoot "$window" docs/dialog.png
# "&Setup" lies at (240, 13) of the dialog's 271 x 70 units.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH * 240 / 271)) $((HEIGHT * 13 / 70)) click 1
sleep 1.5
shoot "$window" docs/extracting.png
wait "${pids[-1]}" || true

# The dialog at twice the scale, as on a HiDPI laptop.
start_desktop 1600x1000 192
"${run_env[@]}" "$work/hello.sfx" &
pids+=($!)
window=$(xdotool search --sync --onlyvisible --name "Corvane Self-Extractor" | head -n 1)
sleep 1
shoot "$window" docs/dialog-2x.png
kill "${pids[-1]}"
wait "${pids[-1]}" || true
start_desktop 800x500

xterm -geometry 92x9 -fa "DejaVu Sans Mono" -fs 11 -T terminal \
  -e "${run_env[@]}" sh -c "unset DISPLAY; '$work/hello.sfx'; sleep 30" &
pids+=($!)
window=$(xdotool search --sync --onlyvisible --name "^terminal$" | head -n 1)
sleep 1.5
xdotool type --window "$window" s
sleep 1.5
shoot "$window" docs/terminal.png
