#!/usr/bin/env python3
"""Fails when a file of the program includes a header of a layer above its
own, or of a layer beside it (one host's files including the other's), or a
layer's test-control entry that only tests may reach.  The layers and their
order come from layers.txt at the top of the tree (see its opening lines).

  check_layers.py [ROOT] [--expect LINE]

Prints one line per include out of place and exits 1 when there is any.
With --expect (the check's own test) it exits 0 only when such includes were
found and LINE is one of them.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# A layer's one test-control entry, its test_control.h, is for tests: inside
# the layers only the entry's own folder, the test doubles and the test stub
# include it.
TEST_CONTROL = "test_control.h"
TEST_CONTROL_CALLERS = ("platform/testing/", "startup/stub_test_main.cpp")


def read_layers(root):
    """[(layer, [path, ...], height)] lowest first.  Each line is one height;
    a line that begins with "|" stands beside the line before it, at its
    height."""
    layers = []
    with open(os.path.join(root, "layers.txt")) as f:
        for line in f:
            text = line.split("#", 1)[0].strip()
            beside = text.startswith("|")
            fields = text.lstrip("|").split()
            if not fields:
                continue
            if not layers:
                height = 0
            else:
                height = layers[-1][2] + (0 if beside else 1)
            layers.append((fields[0], fields[1:], height))
    return layers


def layer_of(relative, layers):
    """The index of the layer whose path fits `relative` best, or None."""
    stem = os.path.splitext(relative)[0]
    best, best_length = None, 0
    for index, (_, paths, _) in enumerate(layers):
        for path in paths:
            fits = relative.startswith(path) if path.endswith("/") else stem == path
            if fits and len(path) > best_length:
                best, best_length = index, len(path)
    return best


def reaches_up(own, theirs):
    """An include reaches up when it names a higher layer, or another layer
    of its own height (the layers beside it)."""
    return theirs[2] > own[2] or (theirs[2] == own[2] and theirs[0] != own[0])


def reaches_test_control(relative, target):
    return (os.path.basename(target) == TEST_CONTROL and
            os.path.dirname(target) != os.path.dirname(relative) and
            not relative.startswith(TEST_CONTROL_CALLERS))


def sources(root, layers):
    folders = {path.split("/", 1)[0] for _, paths, _ in layers for path in paths}
    for folder in sorted(folders):
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def resolve(root, relative, included):
    """The included file relative to the root: beside the file when it is
    there, else from the root (a generated header lies in the build folder
    under the same path)."""
    beside = os.path.normpath(os.path.join(os.path.dirname(relative), included))
    if os.path.isfile(os.path.join(root, beside)):
        return beside
    return os.path.normpath(included)


def main():
    args = sys.argv[1:]
    expected = None
    if "--expect" in args:
        at = args.index("--expect")
        expected = args[at + 1]
        del args[at:at + 2]
    root = os.path.abspath(args[0] if args else
                           os.path.join(os.path.dirname(__file__), "..", ".."))
    layers = read_layers(root)
    found = []
    checked = 0
    for relative in sources(root, layers):
        own = layer_of(relative, layers)
        if own is None:
            continue
        checked += 1
        with open(os.path.join(root, relative), errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(root, relative, match.group(1))
                theirs = layer_of(target, layers)
                if theirs is not None and reaches_up(layers[own], layers[theirs]):
                    found.append("%s:%d: %s (%s) includes %s (%s)" %
                                 (relative, number, relative, layers[own][0], target,
                                  layers[theirs][0]))
                elif reaches_test_control(relative, target):
                    found.append("%s:%d: %s (%s) includes %s, a test-control entry" %
                                 (relative, number, relative, layers[own][0], target))
    print("\n".join(found + ["%d files checked against %d layers, %d includes out of place" %
                              (checked, len(layers), len(found))]))
    if expected is not None:
        return 0 if expected in found else 1
    return 1 if found or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
