#!/bin/sh
# Regenerates platform/own_windows/gdi/fonts_bitmap_data.cpp from DejaVu Sans Mono.
set -e
here=$(cd "$(dirname "$0")" && pwd)
face=${1:-/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
c++ -O1 -o "$tmp/gen" "$here/make_bitmap_font.cpp" $(pkg-config --cflags --libs freetype2)
"$tmp/gen" "$face" > "$here/../../platform/own_windows/gdi/fonts_bitmap_data.cpp"
if command -v clang-format >/dev/null; then clang-format -i "$here/../../platform/own_windows/gdi/fonts_bitmap_data.cpp"; fi
