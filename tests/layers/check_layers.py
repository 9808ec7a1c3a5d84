#!/usr/bin/env python3
"""Fails when a file of the program includes a header of a layer above its
own, or of a layer beside it (one host's files including the other's), or of
a part of another layer (an indented line: a host's files, the test doubles,
the tools), or a layer's test-control entry that only tests may reach; and
when a file of the program outside the test doubles names a test hook (a
...ForTest function) or, outside an entry's own folder and the test stub, a
test-control entry.  The layers and their order come from layers.txt at
the top of the tree (see its opening lines).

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
# The test doubles' hooks, named ...ForTest, live in the test doubles alone;
# the entries are named ...TestControl.  A name in a comment counts too.
TEST_DOUBLES = "platform/testing/"
TEST_HOOK = re.compile(r"\b\w+ForTest\b")
TEST_CONTROL_NAME = re.compile(r"\b[A-Z]\w*TestControl\b")


def read_layers(root):
    """[(layer, [path, ...], height, owner)] lowest first.  Each line is one
    height; a line that begins with "|" stands beside the line before it, at
    its height.  An indented line is a part of the unindented line above it,
    its owner; an unindented line owns itself."""
    layers = []
    owner = None
    with open(os.path.join(root, "layers.txt")) as f:
        for line in f:
            code = line.split("#", 1)[0]
            text = code.strip()
            beside = text.startswith("|")
            fields = text.lstrip("|").split()
            if not fields:
                continue
            if not layers:
                height = 0
            else:
                height = layers[-1][2] + (0 if beside else 1)
            if not code[:1].isspace() or owner is None:
                owner = fields[0]
            layers.append((fields[0], fields[1:], height, owner))
    return layers


def is_part(layer):
    return layer[0] != layer[3]


def reaches_into_part(relative, own, theirs):
    """A part is reached from outside its owner only by another part (the
    tools build on the platform's parts) or by the test stub (it installs
    the test doubles)."""
    return (is_part(theirs) and theirs[3] != own[3] and not is_part(own) and
            not relative.startswith(TEST_CONTROL_CALLERS))


def layer_of(relative, layers):
    """The index of the layer whose path fits `relative` best, or None."""
    stem = os.path.splitext(relative)[0]
    best, best_length = None, 0
    for index, (_, paths, _, _) in enumerate(layers):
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
    folders = {path.split("/", 1)[0] for _, paths, _, _ in layers for path in paths}
    for folder in sorted(folders):
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def names_out_of_place(root, relative, line):
    """The test hooks and test-control entries a line names where the
    program has no business with them."""
    found = []
    if not relative.startswith(TEST_DOUBLES):
        found += ["names %s, a test hook outside the test doubles" % name
                  for name in TEST_HOOK.findall(line)]
    if not relative.startswith(TEST_CONTROL_CALLERS) and not os.path.isfile(
            os.path.join(root, os.path.dirname(relative), TEST_CONTROL)):
        found += ["names %s, a test-control entry" % name
                  for name in TEST_CONTROL_NAME.findall(line)]
    return found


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
                found += ["%s:%d: %s (%s) %s" % (relative, number, relative, layers[own][0], what)
                          for what in names_out_of_place(root, relative, line)]
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(root, relative, match.group(1))
                theirs = layer_of(target, layers)
                if theirs is not None and reaches_up(layers[own], layers[theirs]):
                    found.append("%s:%d: %s (%s) includes %s (%s)" %
                                 (relative, number, relative, layers[own][0], target,
                                  layers[theirs][0]))
                elif theirs is not None and reaches_into_part(relative, layers[own],
                                                              layers[theirs]):
                    found.append("%s:%d: %s (%s) includes %s (%s), a part of %s" %
                                 (relative, number, relative, layers[own][0], target,
                                  layers[theirs][0], layers[theirs][3]))
                elif reaches_test_control(relative, target):
                    found.append("%s:%d: %s (%s) includes %s, a test-control entry" %
                                 (relative, number, relative, layers[own][0], target))
    print("\n".join(found + ["%d files checked against %d layers, %d out of place" %
                              (checked, len(layers), len(found))]))
    if expected is not None:
        return 0 if expected in found else 1
    return 1 if found or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
