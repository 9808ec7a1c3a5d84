#!/usr/bin/env bash
# Makes the seed corpus of the ConfigBlock fuzz target from blocks that mksfx
# writes: each seed is the options' low byte followed by the compressed block,
# cut out of a package built on a stand-in stub.
# Usage: make_corpus.sh MKSFX
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mksfx=$(realpath "$1")
icons=$here/../icon/corpus
out=$here/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"
printf 'x' > "$work/x.txt"
python3 - "$mksfx" "$out" "$work" "$icons" <<'PY'
import os, struct, subprocess, sys
mksfx, out, work, icons = sys.argv[1:5]
record = bytearray(52)
record[0:8] = bytes([ord("K"), ord("D"), ord("R"), 1, ord("s"), ord("f"), ord("x"), 2])
record[42:46] = b"\xff\xff\x02\x00"
stub = os.path.join(work, "fakestub")
with open(stub, "wb") as f:
    f.write(b"\0" * 64 + bytes(record) + b"\0" * 64)
cases = {
    "texts": ["--about", "About the demo", "--command", "setup.sh --quiet",
              "--description", "Installs the demo.\nSecond line."],
    "title": ["--command", "setup.sh", "--description", "d", "--title", "Demo Setup"],
    "empty": [],
    "longest": ["--about", "a" * 515, "--command", "c" * 199, "--description", "d" * 255,
                "--title", "t" * 64],
    "icon4": ["--command", "setup.sh", "--icon", os.path.join(icons, "bits4.ico")],
    "icon8_title": ["--title", "T", "--icon", os.path.join(icons, "bits8.ico")],
    "icon_png": ["--description", "png", "--icon", os.path.join(icons, "png.ico")],
}
for name, args in cases.items():
    package = os.path.join(work, "p.sfx")
    subprocess.run([mksfx, "-o", package, "--stub", stub] + args + ["--", os.path.join(work, "x.txt")],
                   check=True, capture_output=True)
    data = open(package, "rb").read()
    at = data.find(bytes(record[0:8]))
    stub_length, config_offset = struct.unpack_from("<II", data, at + 12)
    options = data[at + 28]
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([options]) + data[config_offset:stub_length])
PY
ls -l "$out"
