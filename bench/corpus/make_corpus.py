#!/usr/bin/env python3
"""Makes the benchmark corpora, deterministically from files every Debian
machine of this kind has:

  mixed/  a tree of a few thousand text and binary files, some tens of MB
  large/  one file of a few hundred MB (text and binary pieces interleaved)

Usage: make_corpus.py OUTDIR [--files N] [--large-mb M]
"""
import argparse
import hashlib
import os
import sys

TEXT_ROOTS = ["/usr/share/doc", "/usr/share/man", "/usr/include", "/usr/share/perl"]
BINARY_ROOTS = ["/usr/lib/x86_64-linux-gnu", "/usr/bin", "/usr/lib/gcc"]


def candidates(roots, limit_bytes):
    """Regular files under roots, in a fixed order, up to limit_bytes each."""
    for root in roots:
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames.sort()
            for name in sorted(filenames):
                path = os.path.join(dirpath, name)
                try:
                    st = os.lstat(path)
                except OSError:
                    continue
                if not os.path.isfile(path) or os.path.islink(path):
                    continue
                if 0 < st.st_size <= limit_bytes:
                    yield path


def pick(roots, count, limit_bytes):
    """Every k-th candidate so that the pick spreads over the roots."""
    all_files = list(candidates(roots, limit_bytes))
    if not all_files:
        sys.exit("no input files under " + ", ".join(roots))
    step = max(1, len(all_files) // count)
    return all_files[::step][:count]


def make_mixed(out, files):
    texts = pick(TEXT_ROOTS, files * 3 // 4, 256 << 10)
    binaries = pick(BINARY_ROOTS, files - len(texts), 512 << 10)
    total = 0
    for i, src in enumerate(texts + binaries):
        digest = hashlib.sha1(src.encode()).hexdigest()
        rel = os.path.join("d%02d" % (int(digest[:2], 16) % 40), "s%d" % (int(digest[2:4], 16) % 8),
                           "%05d_%s" % (i, os.path.basename(src)))
        dst = os.path.join(out, rel)
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        with open(src, "rb") as f, open(dst, "wb") as g:
            data = f.read()
            g.write(data)
            total += len(data)
    return len(texts) + len(binaries), total


def make_large(out, megabytes):
    pieces = pick(TEXT_ROOTS, 400, 1 << 20) + pick(BINARY_ROOTS, 200, 4 << 20)
    os.makedirs(out, exist_ok=True)
    want = megabytes << 20
    written = 0
    with open(os.path.join(out, "large.bin"), "wb") as g:
        while written < want:
            for src in pieces:
                with open(src, "rb") as f:
                    data = f.read()[: want - written]
                g.write(data)
                written += len(data)
                if written >= want:
                    break
    return written


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("--files", type=int, default=4700)
    ap.add_argument("--large-mb", type=int, default=300)
    args = ap.parse_args()
    mixed = os.path.join(args.outdir, "mixed")
    large = os.path.join(args.outdir, "large")
    if not os.path.isdir(mixed):
        n, size = make_mixed(mixed, args.files)
        print("mixed: %d files, %.1f MB" % (n, size / 1e6))
    if not os.path.isdir(large):
        size = make_large(large, args.large_mb)
        print("large: %.1f MB" % (size / 1e6))


if __name__ == "__main__":
    main()
