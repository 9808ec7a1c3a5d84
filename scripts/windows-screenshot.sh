#!/usr/bin/env bash
# Regenerates the README's pictures of the Windows build: the dialog of a
# Windows package under Wine, made by the real dialog manager, on a private X
# server (Xvfb), in a private Wine prefix that draws its windows' frames
# itself as Windows does:
#   docs/windows-dialog.png      the package's dialog
#   docs/windows-extracting.png  the same package during its extraction (the
#                                test stub's slow-disk setting makes it last)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" --target sfxstub sfxstub-test probe click_driver
build=build/windows
mksfx=$build/host_tools/mksfx/mksfx
work=$(mktemp -d)
prefix=$work/prefix
pids=()
cleanup() {
  WINEPREFIX=$prefix timeout 60 wineserver -k 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

./scripts/wine-prefix.sh "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Windows drawn by Wine itself, frame and caption, with no window manager.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
# The Wine session started without a display ends before the dialog's starts.
wineserver -w

mkdir -p "$work/pkg"
cp "$build/bin/probe.exe" "$work/pkg/setup.exe"
head -c 3000000 /dev/urandom >"$work/pkg/data.bin"
"$mksfx" -o "$work/tools.exe" --stub "$build/bin/sfxstub-test.exe" --title "Example Tools Setup" \
  --description $'Example Tools 2.1\nClick Setup to install Example Tools on this computer.' \
  --about "Example Tools 2.1" --icon "$build/res/sfxstub.ico" --command "setup.exe report.txt" \
  "$work"/pkg/*

# The server chooses a free display itself and writes its number.
Xvfb -displayfd 3 -screen 0 800x500x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
until [[ -s $work/display ]]; do sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"

shoot() {  # window, picture: the window as PNG
  xwd -silent -id "$1" | xwdtopnm 2>/dev/null | pnmtopng >"$2"
  echo "wrote $2"
}

SFX_TEST_DOS_FAULTS=write-delay=15 timeout 120 wine "$work/tools.exe" >/dev/null 2>&1 &
pids+=($!)
window=$(timeout 60 xdotool search --sync --onlyvisible --name "Example Tools Setup" | head -n 1)
sleep 1
shoot "$window" docs/windows-dialog.png
# "&Setup" pressed by the end-to-end test's driver, as the test does.
wine "$build/bin/click_driver.exe" "Example Tools Setup" 60000 setup >/dev/null
sleep 2
shoot "$window" docs/windows-extracting.png
wait "${pids[-1]}" || true
