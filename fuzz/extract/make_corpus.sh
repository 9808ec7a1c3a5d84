#!/usr/bin/env bash
# Makes the seed corpus of the extraction fuzz target: small archives written
# by real zip tools (Info-ZIP zip, Python's zipfile, bsdtar, 7z) over one small
# tree, plus the same archives rewritten by mksfx for the sequential walk.
# Usage: make_corpus.sh [MKSFX]   (without MKSFX the rewritten ones are left out)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/corpus
mksfx=${1:-}
[[ -z "$mksfx" ]] || mksfx=$(realpath "$mksfx")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C

tree=$work/tree
mkdir -p "$tree/docs/deep" "$tree/bin"
printf 'Read me first.\nSecond line.\n' > "$tree/readme.txt"
printf '#!/bin/sh\necho installing\n' > "$tree/setup.sh"
chmod 755 "$tree/setup.sh"
: > "$tree/empty.txt"
for i in $(seq 1 40); do printf 'line %d of the guide, repeated text repeated text\n' "$i"; done \
  > "$tree/docs/guide.txt"
printf 'x' > "$tree/docs/deep/one.txt"
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 37 + 11) % 256 for i in range(600)))' \
  > "$tree/bin/data.bin"
find "$tree" -exec touch -h -d '2024-03-05 06:07:08' {} +

rm -rf "$out"
mkdir -p "$out"
cd "$tree"
for level in 0 1 6 9; do zip -q -X -r -"$level" "$out/zip_level$level.zip" .; done
printf 'from standard input\n' | zip -q -X "$out/zip_stdin.zip" -
zip -q -X -r -D "$out/zip_no_folders.zip" readme.txt docs
bsdtar --format zip -cf "$out/bsdtar.zip" readme.txt setup.sh empty.txt docs
bsdtar --format zip --options zip:compression=store -cf "$out/bsdtar_store.zip" readme.txt docs
7z a -tzip -bd -bso0 "$out/7z.zip" readme.txt setup.sh empty.txt docs > /dev/null
7z a -tzip -mx=0 -bd -bso0 "$out/7z_store.zip" readme.txt docs/guide.txt > /dev/null

python3 - "$out" <<'EOF'
import io, sys, zipfile
out = sys.argv[1]
files = {"readme.txt": b"Read me first.\nSecond line.\n", "a/b/c.txt": b"nested " * 30,
         "empty.txt": b"", "a/": b""}
for name, method in (("py_stored.zip", zipfile.ZIP_STORED), ("py_deflated.zip", zipfile.ZIP_DEFLATED)):
    with zipfile.ZipFile(f"{out}/{name}", "w", method) as z:
        for n, data in files.items():
            z.writestr(zipfile.ZipInfo(n, (2024, 3, 5, 6, 7, 8)), data, compress_type=method)

class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)

# Written to a stream: data descriptors with their signature.
with open(f"{out}/py_stream.zip", "wb") as f:
    with zipfile.ZipFile(Unseekable(f), "w", zipfile.ZIP_DEFLATED) as z:
        for n, data in files.items():
            if not n.endswith("/"):
                z.writestr(zipfile.ZipInfo(n, (2024, 3, 5, 6, 7, 8)), data, compress_type=zipfile.ZIP_DEFLATED)
# An archive with a comment, and one with nothing in it.
with zipfile.ZipFile(f"{out}/py_comment.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.comment = b"an archive comment"
    z.writestr(zipfile.ZipInfo("x.txt", (2024, 3, 5, 6, 7, 8)), b"x" * 100, compress_type=zipfile.ZIP_DEFLATED)
zipfile.ZipFile(f"{out}/py_empty.zip", "w").close()
EOF

# The rewritten form: what mksfx --zip puts behind the stub, cut back out.
if [[ -n "$mksfx" ]]; then
  python3 - "$mksfx" "$out" "$work" <<'EOF'
import os, struct, subprocess, sys
mksfx, out, work = sys.argv[1:4]
stub = os.path.join(work, "fakestub")
record = bytearray(52)
record[0:8] = bytes([ord("K"), ord("D"), ord("R"), 1, ord("s"), ord("f"), ord("x"), 2])
record[42:46] = b"\xff\xff\x02\x00"
with open(stub, "wb") as f:
    f.write(b"\0" * 64 + bytes(record) + b"\0" * 64)
for name in ("zip_stdin.zip", "py_stream.zip", "7z.zip", "bsdtar.zip"):
    package = os.path.join(work, "p.sfx")
    subprocess.run([mksfx, "-o", package, "--stub", stub, "--zip", os.path.join(out, name)],
                   check=True, capture_output=True)
    data = open(package, "rb").read()
    at = data.find(bytes(record[0:8]))
    stub_length = struct.unpack_from("<I", data, at + 12)[0]
    with open(os.path.join(out, "mksfx_" + name), "wb") as f:
        f.write(data[stub_length:])
EOF
fi
ls -l "$out"
